#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brackenwold/export.h"

namespace Brackenwold {

/// Names an interface or a class in casts: the MurmurHash2 of its name without namespaces or template arguments.
using ClassId = uint32_t;

/// The MurmurHash2 (seed 0) of `text`, or 0 for a null or empty one. Node names and agent names are keyed by it.
BRACKENWOLD_API uint32_t HashString(const char* text);

namespace Detail {

constexpr uint32_t MurmurHash2(std::string_view text) {
    constexpr uint32_t kMultiplier = 0x5bd1e995;
    const auto littleEndian = [](std::string_view bytes) {
        uint32_t word = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            word |= uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
        }
        return word;
    };

    auto hash = static_cast<uint32_t>(text.size());
    for (; text.size() >= 4; text.remove_prefix(4)) {
        const uint32_t word = littleEndian(text.substr(0, 4)) * kMultiplier;
        hash = (hash * kMultiplier) ^ ((word ^ (word >> 24)) * kMultiplier);
    }
    if (!text.empty()) {
        hash = (hash ^ littleEndian(text)) * kMultiplier;
    }
    hash = (hash ^ (hash >> 13)) * kMultiplier;
    return hash ^ (hash >> 15);
}

/// The name of `T` without namespaces or template arguments, cut from "... [with T = Some::Name<...>; ...]".
template <class T>
constexpr std::string_view PlainName() {
    std::string_view name = __PRETTY_FUNCTION__;
    name.remove_prefix(name.find("T = ") + 4);
    name = name.substr(0, name.find_first_of("<;]"));
    return name.substr(name.rfind(':') + 1);
}

template <class T>
inline constexpr ClassId kClassIdOf = MurmurHash2(PlainName<T>());

}  // namespace Detail
}  // namespace Brackenwold
