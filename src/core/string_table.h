#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Brackenwold {

/// Interns names under their `HashString`. Of two names with one hash, the first stays.
class StringTable {
public:
    /// The name's id; 0, storing nothing, for a null or empty name.
    uint32_t Add(const char* text);
    /// The stored name, which lives as long as the table, or an empty string.
    const char* Find(uint32_t id) const;

private:
    std::unordered_map<uint32_t, std::string> strings_;
};

}  // namespace Brackenwold
