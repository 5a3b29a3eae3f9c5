#include "graph/definition/node_reader.h"

#include <algorithm>
#include <iterator>

namespace Brackenwold {
namespace {

std::string TextOf(JsonValue value) {
    const std::optional<std::string> text = value.To<std::string>();
    return text ? *text : value.Print();
}

}  // namespace

bool ParseGraphNodeProperties(GraphNodeCInfo& info, Graph& graph, JsonValue entry) {
    info.Context = graph.GetContext().Get();
    info.Name = entry["Name"].As<const char*>().value_or(nullptr);
    if (!info.Name) {
        ReportError() << "Missing 'Name'";
    }
    return info.Name != nullptr;
}

NodeReader::NodeReader(Graph& graph, JsonValue entry, const NodeWording& wording, SourceLocation where)
    : graph_(graph), entry_(entry), parameters_(entry["Parameters"]), wording_(wording) {
    if (wording_.Name == NameRead::First) {
        failed_ = !ParseGraphNodeProperties(head_, graph_, entry_);
    }
    if (!parameters_.IsObject()) {
        Refuse(wording_.MissingParameters, "Parameters", parameters_, where);
    }
}

GraphNodeCInfo NodeReader::Head() {
    if (wording_.Name == NameRead::First) {
        return head_;
    }
    GraphNodeCInfo head;
    if (!failed_) {
        const bool isNamed = ParseGraphNodeProperties(head, graph_, entry_);
        failed_ = !isNamed && wording_.Name == NameRead::InPlace;
    }
    return head;
}

void NodeReader::Expect(const char* key, const char* message, SourceLocation where) {
    if (!Has(key)) {
        Refuse(message, key, {}, where);
    }
}

IGraphNode* NodeReader::FindNode(JsonValue name, SourceLocation where) {
    const std::optional<std::string> text = name.To<std::string>();
    if (!text) {
        Refuse("{node} - Expected the name of a node, got {value}", "", name, where);
    }
    return failed_ ? nullptr : graph_.GetNode(text->c_str()).Get();
}

uint8_t NodeReader::Match(const char* name, const char* key, EnumNames names, const char* unknown,
                          SourceLocation where) {
    const uint8_t value = MatchEnumName(name ? name : "", names);
    if (value == kUnknownEnumValue && unknown) {
        Refuse(unknown, key, parameters_[key], where);
    }
    return value;
}

void NodeReader::Refuse(std::string_view message, const char* key, JsonValue value, SourceLocation where) {
    Complain(message, key, value, where);
    failed_ = true;
}

void NodeReader::Complain(std::string_view message, const char* key, JsonValue value, SourceLocation where) {
    if (failed_) {
        return;
    }
    const std::pair<std::string_view, std::string> fields[] = {
        {"{node}", TextOf(entry_["Name"])}, {"{graph}", graph_.GetName()}, {"{key}", key}, {"{value}", TextOf(value)}};
    std::string text;
    while (!message.empty()) {
        const auto startsMessage = [&](const auto& field) { return message.starts_with(field.first); };
        const auto* field = std::find_if(std::begin(fields), std::end(fields), startsMessage);
        const bool isField = field != std::end(fields);
        text += isField ? std::string_view(field->second) : message.substr(0, 1);
        message.remove_prefix(isField ? field->first.size() : 1);
    }
    if (wording_.LineNumbers) {
        ReportError(where) << text;
    } else {
        Report(LogLevel::Error) << where.Tag << " - " << text;
    }
}

}  // namespace Brackenwold
