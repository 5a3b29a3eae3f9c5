/*
 * Changes fuzz inputs as JSON rather than as bytes: the definitions are split, parsed, edited in
 * place and written back as compact text. MutateDefinitions hands the parsed roots to a
 * DefinitionMutator, which picks a graph, then a node in it, then one edit. The edits share one
 * random generator, so equal input and seed give an equal result. Names for references come from a
 * list that must be rebuilt for the chosen node before a value is changed.
 */
#include "definition_mutator.h"

#include <json/writer.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "definition_target.h"
#include "support/definitions.h"

namespace Brackenwold::Testing {
namespace {

/// A node of each type, and the settings that the documented examples lack.
const Json::Value& ModelNodes() {
    static const Json::Value nodes = [] {
        std::vector<std::string> definitions = DocumentedDefinitions();
        // Rewire overwrites each '?' with a node name when the whole node is inserted into a
        // graph.
        definitions.push_back(DefinitionOf({
            LayerEntry("Shared", "?", 2, "Linear", "'StaticInstance': true"),
            NodeEntry("Strided", "Conv2DLayer",
                      "'Input': '?', 'Type': 'Conv2DTransposeWithBias', 'InputWidth': 1, 'InputHeight': 1, "
                      "'InputChannels': 3, 'StrideWidth': 2, 'StrideHeight': 3, 'OutputChannels': 2"),
            NodeEntry("Mean", "PoolingLayer", "'Input': '?', 'Type': 'Average', 'InputWidth': 3, 'InputHeight': 1"),
            NodeEntry("Best", "Choice", "'Input': '?', 'Type': 'Max', 'Axis': 0"),
            NodeEntry("Drawn", "Multiplexer", "'Selector': '?', 'Inputs': ['?', '?'], 'SelectionMethod': 'Random'"),
        }));
        Json::Value all;
        for (const std::string& definition : definitions) {
            const Json::Value root = ParseDefinition(definition);
            for (const Json::Value& node : root["Nodes"]) {
                all.append(node);
            }
        }
        return all;
    }();
    return nodes;
}

// Values at and just past the limits of number types, next to values of the wrong kind. For
// example, 2147483648 is one more than a signed 32-bit integer holds, and 4294967297 becomes 1
// when cut to 32 bits.
const Json::Value& EdgeValues() {
    static const Json::Value values = ParseDefinition(JsonText(
        "[0, -1, -2, 0.5, 1e-40, 1e38, -1e38, 1e300, 1073741824, 2147483647, -2147483648, 2147483648, 4294967297, "
        "9223372036854775807, -9223372036854775808, 18446744073709551615, null, true, false, '', ':', [], {}, [[]]]"));
    return values;
}

const Json::Value& ListedNames() {
    static const Json::Value names = ParseDefinition(
        JsonText("['None', 'Sigmoid', 'Tanh', 'Relu', 'Relu6', 'LeakyRelu', 'Elu', 'Selu', 'Softplus', 'Softmax', "
                 "'Normalize', 'NormalizeAllowSmallLengths', 'Linear', 'LinearNoBias', 'LSTM', 'Conv2D', "
                 "'Conv2DWithBias', 'Conv2DTranspose', 'Conv2DTransposeWithBias', 'Max', 'Average', 'Random']"));
    return names;
}

// Guards what MutateGraph indexes without checks. The kind is tested before a member is looked up,
// since jsoncpp refuses a key on an array, a number or a string. A single malformed node rejects
// the whole graph.
bool HasNodes(const Json::Value& root) {
    const auto isNode = [](const Json::Value& node) {
        return node.isObject() && node["Name"].isString() && node["Parameters"].isObject();
    };
    return root.isObject() && root["Nodes"].isArray() && !root["Nodes"].empty() &&
           std::all_of(root["Nodes"].begin(), root["Nodes"].end(), isNode);
}

class DefinitionMutator {
public:
    DefinitionMutator(std::vector<Json::Value>& roots, uint32_t seed) : roots_(roots), random_(seed) {}

    void Mutate() {
        do {
            // The first graph is the one that gets run, and it is drawn more often: with three
            // roots, 1/2 + 1/2 * 1/3 = 2/3 of the time.
            Json::Value& root = roots_[OneIn(2) ? 0 : Below(roots_.size())];
            // Checked anew in each round, because an earlier round may have removed the last node
            // or replaced the node list by a number.
            if (HasNodes(root)) {
                MutateGraph(root);
            }
        } while (OneIn(2));
    }

private:
    unsigned Below(size_t count) { return static_cast<unsigned>(random_() % count); }
    bool OneIn(size_t count) { return Below(count) == 0; }

    /// An element or a member; there must be one.
    template <class Value>
    Value& AnyOf(Value& values) {
        return *std::next(values.begin(), Below(values.size()));
    }

    void MutateGraph(Json::Value& root) {
        Json::Value& nodes = root["Nodes"];
        const unsigned index = Below(nodes.size());
        Json::Value& parameters = nodes[index]["Parameters"];
        earlier_ = Json::arrayValue;
        // Includes the chosen node's own name: a node inserted behind it may use it, and a change
        // to its own parameters can make it refer to itself.
        for (unsigned i = 0; i <= index; ++i) {
            earlier_.append(nodes[i]["Name"]);
        }

        // Of 16 draws, 4 insert a node, 1 removes one, 1 copies in a parameter, 1 changes the
        // graph or the node as a whole, and 9 change the parameters.
        const unsigned choice = Below(16);
        if (choice < 4) {
            Json::Value node = OneIn(4) ? AnyOf(nodes) : AnyOf(ModelNodes());
            node["Name"] = "N" + std::to_string(Below(100));
            Rewire(node["Parameters"], "");
            nodes.insert(index + 1, node);
        } else if (choice == 4) {
            Json::Value removed;
            nodes.removeIndex(OneIn(2) ? index : nodes.size() - 1, &removed);
        } else if (choice == 5) {
            const Json::Value& model = AnyOf(ModelNodes())["Parameters"];
            const std::string key = model.getMemberNames()[Below(model.size())];
            // The model may be of another type and its value is copied as it stands, so the key
            // can be foreign to this node and a reference can name a node that the graph lacks.
            parameters[key] = model[key];
        } else if (choice == 6) {
            MutateValue(OneIn(2) ? root : nodes[index]);
        } else {
            MutateValue(parameters);
        }
    }

    /// Mostly a recent node, which makes long chains, and at times one inside it.
    std::string AnyEarlierNode() {
        std::string name = (OneIn(2) ? earlier_[earlier_.size() - 1] : AnyOf(earlier_)).asString();
        if (const Json::Value& inner = roots_[Below(roots_.size())]; OneIn(8) && HasNodes(inner)) {
            name += ":" + AnyOf(inner["Nodes"])["Name"].asString();
        }
        return name;
    }

    /// Points a model node's references at nodes that this graph has.
    void Rewire(Json::Value& value, const std::string& key) {
        // Strings under these keys are not references to nodes, so they stay. Array elements have
        // an empty key, so the strings in a list such as 'Inputs' are replaced one by one.
        const auto keeps = {"Type", "ActivationType", "SelectionMethod", "GraphResource", "OutputNode", "InputName"};
        if (value.isString() && std::find(keeps.begin(), keeps.end(), key) == keeps.end()) {
            value = AnyEarlierNode();
        }
        for (auto part = value.begin(); part != value.end(); ++part) {
            Rewire(*part, part.name());
        }
    }

    void MutateValue(Json::Value& value) {
        if (value.isArray() && !value.empty() && OneIn(3)) {
            value.append(Json::Value(AnyOf(value)));
        } else if (value.size() > 0 && !OneIn(20)) {
            // Numbers and strings have size 0 and end the descent. A filled container is itself
            // replaced 1 time in 20.
            MutateValue(AnyOf(value));
        } else if (OneIn(value.isNumeric() ? 3 : 10)) {
            value = AnyOf(EdgeValues());
        } else if (value.isString()) {
            value = AnyName(value);
        } else {
            value = 1 + Below(OneIn(2) ? 4 : 18);
        }
    }

    Json::Value AnyName(const Json::Value& old) {
        if (std::find(ListedNames().begin(), ListedNames().end(), old) != ListedNames().end()) {
            return AnyOf(ListedNames());
        }
        if (const Json::Value& root = roots_[Below(roots_.size())]; OneIn(3) && HasNodes(root)) {
            // May name a node that comes later or belongs to another graph. A graph without a name
            // gives null.
            return OneIn(3) ? root["Name"] : AnyOf(root["Nodes"])["Name"];
        }
        return AnyEarlierNode();
    }

    std::vector<Json::Value>& roots_;
    std::minstd_rand random_;
    Json::Value earlier_;  // The names of the nodes up to the one that is being changed.
};

}  // namespace

std::optional<Bytes> MutateDefinitions(const Bytes& input, uint32_t seed) {
    std::vector<std::string> definitions = SplitDefinitions(input);
    std::vector<Json::Value> roots;
    std::transform(definitions.begin(), definitions.end(), std::back_inserter(roots), ParseDefinition);
    if (!HasNodes(roots[0])) {
        return std::nullopt;
    }
    DefinitionMutator(roots, seed).Mutate();

    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    for (size_t i = 0; i < roots.size(); ++i) {
        definitions[i] = Json::writeString(writer, roots[i]);
    }
    return JoinDefinitions(definitions);
}

}  // namespace Brackenwold::Testing
