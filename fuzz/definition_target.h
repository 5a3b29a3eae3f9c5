#pragma once

// An input is up to three graph definitions, with a zero byte between them. Each is stored as an asset under its own
// name, where components find it, and the first is loaded and run.

#include <json/value.h>

#include <string>
#include <vector>

#include "support/bytes.h"

namespace Brackenwold::Testing {

bool FeedDefinitions(const Bytes& input);
/// Between them they have every type of node.
std::vector<Bytes> MakeDefinitions();

/// At least one.
std::vector<std::string> SplitDefinitions(const Bytes& input);
Bytes JoinDefinitions(const std::vector<std::string>& definitions);
/// Null when the text is no JSON.
Json::Value ParseDefinition(const std::string& text);

}  // namespace Brackenwold::Testing
