/*
 * Builds the nodes that select among values, from JSON or from an info struct, and turns them into
 * graph operations. A parser, reached through its registered type name, resolves input names to
 * nodes, fills the info struct and hands it to `Create`. `ValidateParameters` checks such a
 * struct, and the constructors depend on that, since they make no checks of their own. The order
 * of the `AddInput` calls in a constructor is the order in which `DeepCopy` and `OnAddOperations`
 * index their inputs, so the three must change together.
 */
#include "graph/nodes/selection_nodes.h"

#include <string>

#include "graph/definition/node_reader.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {
namespace {

// Position is all that ties a name to its `ChoiceType`, as the array holds no values, so the order
// must follow the enum. Both parsers below match against it.
constexpr std::string_view kChoiceTypeNames[] = {"Random", "Max"};

ObjectPtr<IGraphNode> ParseChoiceNode(Graph& graph, JsonValue entry) {
    NodeReader reader(
        graph, entry,
        {.MissingParameters = "Missing Parameters", .LineNumbers = false, .Name = NameRead::LeftToFactory});
    IGraphNode* input = reader.FindNode(reader["Input"]);
    ChoiceNodeCInfo info{reader.Head(), input};
    reader.Expect("Type", "Missing Type parameter");
    info.Type = ChoiceType{MatchEnumName(reader.Converted<std::string>("Type"), kChoiceTypeNames)};
    info.Axis = reader.Converted("Axis", info.Axis);
    return reader.Create<ChoiceNode>(info);
}

ObjectPtr<IGraphNode> ParseMultiplexerNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry,
                      {.MissingParameters = "Missing Parameters",
                       .Optional = "{node} - '{key}' parameter expected to be a string.",
                       .NodeNotFound = "Could not find input '{value}' in graph '{graph}'",
                       .Name = NameRead::LeftToFactory});
    IGraphNode* selector = reader.NodeNamed(reader["Selector"], "Could not find selector '{value}' in graph '{graph}'");
    std::vector<IGraphNode*> inputs;
    // Each element adds one entry, whatever `NodeNamed` returns, so an index in `inputs` is also
    // the index in the JSON array.
    for (const JsonValue name : reader["Inputs"].Elements()) {
        inputs.push_back(reader.NodeNamed(name));
    }
    if (inputs.empty()) {
        reader.Refuse("Must have at least one input");
    }
    // `info` only points into `inputs`, so the vector must stay alive and unchanged until `Create`
    // has returned.
    MultiplexerNodeCInfo info{reader.Head(), selector, inputs.data(), static_cast<int32_t>(inputs.size())};
    info.SelectionMethod = reader.OptionalEnum("SelectionMethod", info.SelectionMethod, kChoiceTypeNames, nullptr);
    return reader.Create<MultiplexerNode>(info);
}

// Initialising these constants is what runs the registration. The parsers have internal linkage,
// so other files reach them through the registered name.
const bool kChoiceRegistered = RegisterNodeParser("Choice", ParseChoiceNode);
const bool kMultiplexerRegistered = RegisterNodeParser("Multiplexer", ParseMultiplexerNode);

}  // namespace

bool ChoiceNode::ValidateParameters(const ChoiceNodeCInfo& info) {
    return GraphNode::ValidateParameters(info) && Require(IsLibraryNode(info.Input), "Invalid input") &&
           Require(info.Axis == 0 || info.Axis == 1, "Axis must be 0 (by row) or 1 (by column)");
}

// A type other than `Max` is stored as `Random`, so `type_` holds one of the two whatever was cast
// into the enum. The output dimension is 1 however wide the input is.
ChoiceNode::ChoiceNode(const ChoiceNodeCInfo& info)
    : Implements(info), type_(info.Type == ChoiceType::Max ? ChoiceType::Max : ChoiceType::Random), axis_(info.Axis) {
    AddInput(info.Input);
    SetOutputDimension(1);
}

// The copy keeps this node's type and axis but is wired to the node in `inputs`, not to this
// node's own input.
ObjectPtr<IGraphNodeInternal> ChoiceNode::DeepCopy(const char* name, NodeList inputs) {
    if (!Require(inputs.size() == 1, "Expected 1 input")) {
        return nullptr;
    }
    return ObjectFactory::CreateObject<ChoiceNode>(ChoiceNodeCInfo{HeadOfCopy(name), inputs[0], type_, axis_});
}

int ChoiceNode::OnAddOperations(const std::vector<int>& inputs) {
    return Context().Choice(type_, inputs[0], axis_);
}

bool MultiplexerNode::ValidateParameters(const MultiplexerNodeCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    // Must come before the dimension test, which calls through the pointer.
    if (!IsLibraryNode(info.Selector)) {
        ReportError<MultiplexerNode>() << "Invalid selector";
        return false;
    }
    // The selector needs one output column per choice: with 3 inputs, a selector of dimension 2 is
    // refused. As this runs before the count check, a count of 0 with a selector of dimension 4 is
    // reported as a dimension mismatch.
    if (info.Selector->GetOutputDimension() != info.InputCount) {
        ReportError<MultiplexerNode>() << "Selector must have an output dimension of " << info.InputCount << ", got "
                                       << info.Selector->GetOutputDimension();
        return false;
    }
    if (info.InputCount < 1 || !info.Inputs) {
        ReportError<MultiplexerNode>() << (info.InputCount < 1 ? "Must have at least 1 input" : "Invalid input array");
        return false;
    }
    for (int32_t i = 0; i < info.InputCount; ++i) {
        if (!IsLibraryNode(info.Inputs[i])) {
            ReportError<MultiplexerNode>() << "Invalid input at index " << i;
            return false;
        }
        // Input 0 sets the dimension for the rest. Reading it is valid from the first pass on, as
        // the check above has just covered it at i = 0. Dimensions 8, 8, 4 fail at index 2.
        const int32_t expected = info.Inputs[0]->GetOutputDimension();
        if (const int32_t dimension = info.Inputs[i]->GetOutputDimension(); dimension != expected) {
            ReportError<MultiplexerNode>()
                << "Invalid input dimension at index " << i << ". Expected " << expected << ", got " << dimension;
            return false;
        }
    }
    return true;
}

// The selector takes slot 0 and choice i takes slot i + 1. Needs at least one choice, because the
// output dimension is read from `Inputs[0]`.
MultiplexerNode::MultiplexerNode(const MultiplexerNodeCInfo& info)
    : Implements(info), selectionMethod_(info.SelectionMethod) {
    AddInput(info.Selector);
    for (int32_t i = 0; i < info.InputCount; ++i) {
        AddInput(info.Inputs[i]);
    }
    SetOutputDimension(info.Inputs[0]->GetOutputDimension());
}

ObjectPtr<IGraphNodeInternal> MultiplexerNode::DeepCopy(const char* name, NodeList inputs) {
    // Two is the least that works: the selector and one choice.
    if (inputs.size() < 2) {
        ReportError(this) << "Invalid inputs";
        return nullptr;
    }
    // Undoes the shift made by the constructor: inputs {s, a, b} give selector s and choices {a,
    // b} with a count of 2.
    const std::vector<IGraphNode*> choices(inputs.begin() + 1, inputs.end());
    return ObjectFactory::CreateObject<MultiplexerNode>(MultiplexerNodeCInfo{
        HeadOfCopy(name), inputs[0], choices.data(), static_cast<int32_t>(choices.size()), selectionMethod_});
}

int MultiplexerNode::OnAddOperations(const std::vector<int>& inputs) {
    // The first operation is the selector's and the rest are the choices': {7, 8, 9} passes 7 and
    // {8, 9}.
    return Context().Multiplexer(inputs[0], {inputs.begin() + 1, inputs.end()}, selectionMethod_);
}

}  // namespace Brackenwold
