#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Brackenwold {

/// Nothing when the file cannot be opened or read to its end.
std::optional<std::string> ReadWholeFile(const std::string& path);

/// Replaces the file in one step: whatever fails or whenever the process dies, it holds the old content or the new.
bool ReplaceWholeFile(const std::string& path, std::string_view content);

}  // namespace Brackenwold
