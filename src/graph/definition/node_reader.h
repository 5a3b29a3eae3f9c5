#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/object_factory.h"
#include "core/report.h"
#include "graph/definition/enum_names.h"
#include "graph/definition/json_value.h"
#include "graph/definition/node_parser_registry.h"
#include "graph/graph.h"

namespace Brackenwold {

/// When a parser reads the node's name, and what a missing one does.
enum class NameRead : uint8_t {
    /// Where the parser asks for it; without one, nothing is made.
    InPlace,
    /// Before anything else; without one, nothing more is read.
    First,
    /// Where the parser asks for it; a missing one is logged, and the factory's own check then refuses the node.
    LeftToFactory,
};

/// How a parser words its refusals, and when it reads the name. In these, and in every message given to a `NodeReader`,
/// {node}, {graph}, {key} and {value} stand for the node's name, the graph's name, the member's key and the member's
/// text.
struct NodeWording {
    const char* MissingParameters = "Missing 'Parameters'";
    const char* Required = "Missing / Invalid '{key}'";
    const char* Optional = "Invalid '{key}'";
    const char* NodeNotFound = "Could not find input '{value}'";
    /// Without it, a line is the parser's name, " - " and the message.
    bool LineNumbers = true;
    NameRead Name = NameRead::InPlace;
};

/// Reads the typed members of a node's "Parameters". The first refusal is logged under the calling parser's name; from
/// then on every read is silent and gives a placeholder, so a parser reads straight through:
///
///     NodeReader reader(graph, entry);
///     NeuronLayerCInfo info{reader.Head()};
///     info.Input = reader.RequiredNode("Input");
///     info.NeuronCount = reader.Required<int32_t>("NeuronCount");
///     return reader.Create<NeuronLayer>(info);
///
/// A `message` replaces that of the wording for one read. Nodes are given without a reference: the graph holds them.
class NodeReader {
public:
    /// Refuses an entry whose "Parameters" is not an object, after its name when that is read first.
    NodeReader(Graph& graph, JsonValue entry, const NodeWording& wording = {}, SourceLocation where = {});

    /// The node's name and the graph's context. Refuses a name that is not a string, unless that is left to the
    /// factory.
    GraphNodeCInfo Head();

    /// A member of exactly that type; see `JsonValue::As`.
    template <class T>
    T Required(const char* key, const char* message = nullptr, SourceLocation where = {}) {
        return Accept(parameters_[key].As<T>(), key, message ? message : wording_.Required, where);
    }

    template <class T>
    T Optional(const char* key, T fallback, const char* message = nullptr, SourceLocation where = {}) {
        return Has(key) ? Required<T>(key, message ? message : wording_.Optional, where) : fallback;
    }

    /// A member of any type that converts; see `JsonValue::To`.
    template <class T>
    T Converted(const char* key, T fallback = {}, SourceLocation where = {}) {
        return Has(key) ? Accept(parameters_[key].To<T>(), key, wording_.Optional, where) : fallback;
    }

    /// Refuses the node unless the member is there, with whatever type.
    void Expect(const char* key, const char* message, SourceLocation where = {});

    /// A string that is one of `names`. With a null `unknown` message, any other gives `kUnknownEnumValue`.
    template <class Enum>
    Enum RequiredEnum(const char* key, EnumNames names, const char* unknown, SourceLocation where = {}) {
        return static_cast<Enum>(Match(Required<const char*>(key, nullptr, where), key, names, unknown, where));
    }

    template <class Enum>
    Enum OptionalEnum(const char* key, Enum fallback, EnumNames names, const char* unknown, SourceLocation where = {}) {
        const char* name = Optional<const char*>(key, nullptr, nullptr, where);
        return name ? static_cast<Enum>(Match(name, key, names, unknown, where)) : fallback;
    }

    /// The node, which must be a `T`, that a string member names.
    template <class T = IGraphNode>
    T* RequiredNode(const char* key, const char* notFound = nullptr, SourceLocation where = {}) {
        Required<const char*>(key, nullptr, where);
        return NodeNamed<T>(parameters_[key], notFound, where);
    }

    /// The node, which must be a `T`, that the text of any value names: a member or an element of one.
    template <class T = IGraphNode>
    T* NodeNamed(JsonValue name, const char* notFound = nullptr, SourceLocation where = {}) {
        T* node = Cast<T>(FindNode(name, where));
        if (!node) {
            Refuse(notFound ? notFound : wording_.NodeNotFound, "", name, where);
        }
        return node;
    }

    /// `NodeNamed` for a parser that leaves a missing node to the validator: null is no refusal.
    IGraphNode* FindNode(JsonValue name, SourceLocation where = {});

    JsonValue operator[](const char* key) const { return parameters_[key]; }
    bool Has(const char* key) const { return parameters_[key].IsPresent(); }

    /// Logs a message of the parser's own. `Complain` lets the node be made all the same.
    void Refuse(std::string_view message, const char* key = "", JsonValue value = {}, SourceLocation where = {});
    void Complain(std::string_view message, const char* key = "", JsonValue value = {}, SourceLocation where = {});
    bool Failed() const { return failed_; }

    /// `ObjectFactory::CreateObject`, or null after a refusal.
    template <class Node, class Info, class... Args>
    ObjectPtr<IGraphNode> Create(const Info& info, Args&&... args) const {
        return failed_ ? nullptr : ObjectFactory::CreateObject<Node>(info, std::forward<Args>(args)...);
    }

private:
    template <class T>
    T Accept(std::optional<T> value, const char* key, const char* message, SourceLocation where) {
        if (!value) {
            Refuse(message, key, parameters_[key], where);
        }
        return std::move(value).value_or(T{});
    }

    uint8_t Match(const char* name, const char* key, EnumNames names, const char* unknown, SourceLocation where);

    Graph& graph_;
    JsonValue entry_;
    JsonValue parameters_;
    NodeWording wording_;
    GraphNodeCInfo head_;
    bool failed_ = false;
};

/// Fills the head of a node's creation info from the graph and the entry; false, after logging, without a name.
bool ParseGraphNodeProperties(GraphNodeCInfo& info, Graph& graph, JsonValue entry);

}  // namespace Brackenwold
