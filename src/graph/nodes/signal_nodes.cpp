/*
 * Builds the nodes that apply an activation, draw from a normal distribution or stop a gradient,
 * and adds their operations to the graph's context. Each kind follows one path: a registered
 * parser resolves the named inputs and fills an info struct, `ValidateParameters` checks such a
 * struct, and the constructor records the inputs. `DeepCopy` and `OnAddOperations` later find
 * those inputs by position, so the order of the `AddInput` calls must match the indices used
 * there. None of the constructors sets an output dimension; that is left to the base class.
 */
#include "graph/nodes/signal_nodes.h"

#include "graph/definition/node_reader.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {
namespace {

// Shared by the normal and stop-gradient parsers; the activation parser has its own wording, with
// the node's name in the messages.
constexpr NodeWording kShortWording = {
    .MissingParameters = "Missing Parameters", .LineNumbers = false, .Name = NameRead::LeftToFactory};

ObjectPtr<IGraphNode> ParseActivationNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry,
                      {.MissingParameters = "{node} - Missing 'Parameters'",
                       .Required = "{node} - Missing / Invalid '{key}' on Parameters",
                       .Name = NameRead::First});
    // The info starts with the head alone, and the input and type are filled in afterwards, so a
    // bad input is met before a bad type.
    ActivationNodeCInfo info{reader.Head()};
    info.Input = reader.FindNode(reader["Input"]);
    info.Type = reader.RequiredEnum<ActivationType>("Type", kActivationTypeNames,
                                                    "{node} - Invalid activation type: '{value}'");
    return reader.Create<ActivationNode>(info);
}

ObjectPtr<IGraphNode> ParseNormalNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry, kShortWording);
    // The mean is looked up before the variance, so when both names are wrong the mean's is met
    // first.
    IGraphNode* mean = reader.FindNode(reader["Mean"]);
    IGraphNode* variance = reader.FindNode(reader["Variance"]);
    return reader.Create<NormalNode>(NormalNodeCInfo{reader.Head(), mean, variance});
}

ObjectPtr<IGraphNode> ParseStopGradientNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry, kShortWording);
    IGraphNode* input = reader.FindNode(reader["Input"]);
    return reader.Create<StopGradientNode>(StopGradientNodeCInfo{reader.Head(), input});
}

// These constants exist for the call that initialises them, which ties each JSON type name to its
// parser.
const bool kActivationRegistered = RegisterNodeParser("Activation", ParseActivationNode);
const bool kNormalRegistered = RegisterNodeParser("Normal", ParseNormalNode);
const bool kStopGradientRegistered = RegisterNodeParser("StopGradient", ParseStopGradientNode);

}  // namespace

bool ActivationNode::ValidateParameters(const ActivationNodeCInfo& info) {
    return GraphNode::ValidateParameters(info) && Require(IsLibraryNode(info.Input), "Invalid input");
}

ActivationNode::ActivationNode(const ActivationNodeCInfo& info) : Implements(info), type_(info.Type) {
    AddInput(info.Input);
}

// The copy shares this node's activation type but takes its input from the caller, and gives null
// unless there is exactly one.
ObjectPtr<IGraphNodeInternal> ActivationNode::DeepCopy(const char* name, NodeList inputs) {
    if (!Require(inputs.size() == 1, "Expected 1 input")) {
        return nullptr;
    }
    return ObjectFactory::CreateObject<ActivationNode>(ActivationNodeCInfo{HeadOfCopy(name), inputs[0], type_});
}

int ActivationNode::OnAddOperations(const std::vector<int>& inputs) {
    return Context().Function(type_, inputs[0]);
}

// The order of the checks matters: `&&` stops at the first failure, so the dimensions are read
// only once both pointers have passed. A mean of dimension 3 with a variance of dimension 1 is
// refused, as nothing here widens columns.
bool NormalNode::ValidateParameters(const NormalNodeCInfo& info) {
    return GraphNode::ValidateParameters(info) && Require(IsLibraryNode(info.Mean), "Invalid mean") &&
           Require(IsLibraryNode(info.Variance), "Invalid variance") &&
           Require(info.Mean->GetOutputDimension() == info.Variance->GetOutputDimension(),
                   "Mean and variance must have the same output dimension");
}

// `GetMeanInput` and `GetVarianceInput` return inputs 0 and 1, so swapping these calls would swap
// what they report.
NormalNode::NormalNode(const NormalNodeCInfo& info) : Implements(info) {
    AddInput(info.Mean);
    AddInput(info.Variance);
}

ObjectPtr<IGraphNodeInternal> NormalNode::DeepCopy(const char* name, NodeList inputs) {
    if (!Require(inputs.size() == 2, "Expected 2 inputs")) {
        return nullptr;
    }
    return ObjectFactory::CreateObject<NormalNode>(NormalNodeCInfo{HeadOfCopy(name), inputs[0], inputs[1]});
}

int NormalNode::OnAddOperations(const std::vector<int>& inputs) {
    // Validation compares the output dimensions but not the rows, so the variance first goes
    // through `ExpandRows` together with the mean. `Normal` then takes that result, not the raw
    // variance in `inputs[1]`.
    return Context().Normal(inputs[0], Context().ExpandRows(inputs[0], inputs[1]));
}

bool StopGradientNode::ValidateParameters(const StopGradientNodeCInfo& info) {
    return GraphNode::ValidateParameters(info) && Require(IsLibraryNode(info.Input), "Invalid input");
}

StopGradientNode::StopGradientNode(const StopGradientNodeCInfo& info) : Implements(info) {
    AddInput(info.Input);
}

// There are no settings to carry over, so the copy is made of a head and the new input alone.
ObjectPtr<IGraphNodeInternal> StopGradientNode::DeepCopy(const char* name, NodeList inputs) {
    if (!Require(inputs.size() == 1, "Expected 1 input")) {
        return nullptr;
    }
    return ObjectFactory::CreateObject<StopGradientNode>(StopGradientNodeCInfo{HeadOfCopy(name), inputs[0]});
}

// The cut is an operation of its own in the context, so nodes fed by this one take its index and
// not that of the input.
int StopGradientNode::OnAddOperations(const std::vector<int>& inputs) {
    return Context().StopGradient(inputs[0]);
}

}  // namespace Brackenwold
