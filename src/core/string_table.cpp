/*
 * Stores names under their hash and finds them again by it.
 */
#include "core/string_table.h"

#include "brackenwold/class_id.h"

namespace Brackenwold {

uint32_t StringTable::Add(const char* text) {
    if (!text || !*text) {
        return 0;
    }
    // `try_emplace` keeps an existing entry, so adding a name twice gives the same id and one
    // copy.
    return strings_.try_emplace(HashString(text), text).first->first;
}

const char* StringTable::Find(uint32_t id) const {
    const auto found = strings_.find(id);
    return found != strings_.end() ? found->second.c_str() : "";
}

}  // namespace Brackenwold
