#include "graph/definition/node_parser_registry.h"

#include <map>
#include <utility>

#include "core/never_destroyed.h"

namespace Brackenwold {
namespace {

/// Written only while the library loads.
std::map<std::string, NodeParser>& GetNodeParserRegistry() {
    static NeverDestroyed<std::map<std::string, NodeParser>> registry;
    return *registry;
}

}  // namespace

bool RegisterNodeParser(std::string typeName, NodeParser parser) {
    GetNodeParserRegistry().insert_or_assign(std::move(typeName), parser);
    return true;
}

NodeParser FindNodeParser(const std::string& typeName) {
    const auto found = GetNodeParserRegistry().find(typeName);
    return found != GetNodeParserRegistry().end() ? found->second : nullptr;
}

std::vector<std::string> GetNodeTypeNames() {
    std::vector<std::string> names;
    for (const auto& entry : GetNodeParserRegistry()) {
        names.push_back(entry.first);
    }
    return names;
}

}  // namespace Brackenwold
