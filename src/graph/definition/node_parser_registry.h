#pragma once

#include <string>
#include <vector>

#include "brackenwold/graph_node.h"
#include "graph/definition/json_value.h"

namespace Brackenwold {

class Graph;

/// Makes the node that an entry of "Nodes" describes, or logs why not and gives null. `graph` holds the earlier nodes.
using NodeParser = ObjectPtr<IGraphNode> (*)(Graph& graph, JsonValue entry);

/// For the initialiser of a constant beside the parser, so that the registry is complete once the library is loaded:
///
///     const bool kLengthRegistered = RegisterNodeParser("Length", ParseLengthNode);
bool RegisterNodeParser(std::string typeName, NodeParser parser);

/// Null for a type that is not registered. Letter case matters.
NodeParser FindNodeParser(const std::string& typeName);

/// Every registered type, sorted.
std::vector<std::string> GetNodeTypeNames();

}  // namespace Brackenwold
