// Builds a graph from its JSON definition; see docs/graph-definitions.md.

#include <json/reader.h>

#include <cstring>
#include <memory>

#include "core/exception_barrier.h"
#include "core/report.h"
#include "graph/definition/json_value.h"
#include "graph/definition/node_parser_registry.h"
#include "graph/graph.h"

namespace Brackenwold {
namespace {

bool ParseJson(const char* text, Json::Value& root, std::string& errors) {
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    try {
        return reader->parse(text, text + std::strlen(text), &root, &errors);
    } catch (const Json::Exception& nestedTooDeeply) {
        errors = nestedTooDeeply.what();
        return false;
    }
}

}  // namespace

bool Graph::LoadFromString(const char* definition) {
    return Guard([&] {
        Json::Value root;
        std::string errors;
        if (!ParseJson(definition ? definition : "", root, errors)) {
            ReportError(this, "LoadFromString")
                << "Error parsing graph definition for resource '" << GetResourceName() << "': " << errors;
            return false;
        }
        return ParseGraphDefinition(JsonValue(root));
    });
}

bool Graph::ParseGraphDefinition(JsonValue root) {
    Clear();
    const auto name = root["Name"].As<const char*>();
    if (!name) {
        ReportError(this) << "Missing 'Name' member on graph root";
        return false;
    }
    name_ = *name;

    const JsonValue sequenceLength = root["SequenceLength"];
    if (const auto length = sequenceLength.As<int32_t>()) {
        SetSequenceLength(*length);
    } else if (sequenceLength.IsPresent()) {
        ReportError(this) << name_ << " - 'SequenceLength' must be an integer type";
        return false;
    }

    if (!root["Nodes"].IsArray()) {
        ReportError(this) << "Missing 'Nodes' array member on graph root";
        return false;
    }
    for (const JsonValue entry : root["Nodes"].Elements()) {
        if (!ParseNode(entry)) {
            return false;
        }
    }

    if (RequiresStepping() && !sequenceLength.IsPresent()) {
        ReportWarning(this) << name_
                            << " - It is highly recommended to specify a SequenceLength value when using nodes that "
                               "require stepping (such as an LSTM)";
    }
    return true;
}

bool Graph::ParseNode(JsonValue entry) {
    const std::string name = entry["Name"].To<std::string>().value_or("");
    if (name.empty()) {
        ReportError(this) << "Node is missing name";
        return false;
    }
    if (!VerifyValidGraphNodeName(name)) {
        return false;
    }
    const std::string type = entry["Type"].To<std::string>().value_or("");
    const NodeParser parse = FindNodeParser(type);
    if (!parse) {
        ReportError(this) << "Unknown node type '" << type << "' for node '" << name << "'";
        return false;
    }
    const ObjectPtr<IGraphNode> node = parse(*this, entry);
    if (!node) {
        ReportError(this) << "Error parsing node '" << name << "'";
        return false;
    }
    AddNode(node.Get());
    return true;
}

}  // namespace Brackenwold
