#pragma once

#include <map>
#include <string>

#include "support/bytes.h"

namespace Brackenwold::Testing {

/// Serves the asset store from memory for as long as it lives. One at a time.
class MemoryAssets {
public:
    MemoryAssets();
    MemoryAssets(const MemoryAssets&) = delete;
    ~MemoryAssets();

    void AddJson(const std::string& name, const std::string& text);

    /// Each asset as its buffer holds it.
    std::map<std::string, Bytes> Assets;
    bool FailSaves = false;
};

}  // namespace Brackenwold::Testing
