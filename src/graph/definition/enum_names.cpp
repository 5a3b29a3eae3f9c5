#include "graph/definition/enum_names.h"

#include <algorithm>

namespace Brackenwold {

uint8_t MatchEnumName(std::string_view name, EnumNames names) {
    // Not std::tolower, which follows the host's locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    const auto sameLetter = [&](char a, char b) { return lower(a) == lower(b); };
    for (size_t i = 0; i < names.size(); ++i) {
        if (std::equal(name.begin(), name.end(), names[i].begin(), names[i].end(), sameLetter)) {
            return static_cast<uint8_t>(i);
        }
    }
    return kUnknownEnumValue;
}

}  // namespace Brackenwold
