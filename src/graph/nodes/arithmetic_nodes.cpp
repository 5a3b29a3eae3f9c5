/*
 * Checks, copies and parses the nodes for a constant, for binary arithmetic and for the minimum
 * and maximum. Constants at namespace scope register a parse function under each node's type name.
 * A parse function reads a JSON entry through a `NodeReader`, looks up the input nodes in the
 * graph, and passes the filled creation info to `Create`. The `ValidateParameters` methods share
 * two templates, one for arithmetic and one for extrema, which report errors under the node's own
 * type.
 */
#include "graph/nodes/arithmetic_nodes.h"

#include "graph/definition/node_reader.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {
namespace {

// How the output dimensions of two inputs may relate: the same, or also different if one of them
// is 1.
enum class Widths { Equal, EqualOrOne };

// The order of the checks matters: the inputs are known to be valid before their dimensions are
// read.
template <class Node>
bool ValidateArithmetic(const ArithmeticNodeCInfo& info, Widths widths, SourceLocation where = {}) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!IsLibraryNode(info.InputA) || !IsLibraryNode(info.InputB)) {
        // If A is valid here, B must be the invalid one. If both are invalid, only A is named.
        ReportError<Node>(where) << info.Name << " - Invalid input " << (IsLibraryNode(info.InputA) ? "B" : "A");
        return false;
    }
    const int32_t a = info.InputA->GetOutputDimension();
    const int32_t b = info.InputB->GetOutputDimension();
    const bool broadcasts = widths == Widths::EqualOrOne;
    // Widths of 4 and 4 pass in both modes, 4 and 1 only with `EqualOrOne`, and 4 and 3 in
    // neither.
    if (a != b && !(broadcasts && (a == 1 || b == 1))) {
        ReportError<Node>(where) << info.Name << " - Inputs must have same "
                                 << (broadcasts ? "dimension or a dimension of 1. " : "output dimension. ") << a
                                 << " vs " << b;
        return false;
    }
    return true;
}

// Checks the base parameters and both inputs, and does not compare the inputs' output dimensions.
template <class Node>
bool ValidateExtremum(const ExtremumNodeCInfo& info, SourceLocation where = {}) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!IsLibraryNode(info.A) || !IsLibraryNode(info.B)) {
        ReportError<Node>(where) << "Invalid '" << (IsLibraryNode(info.A) ? "B" : "A") << "' input";
        return false;
    }
    return true;
}

ObjectPtr<IGraphNode> ParseScalarValueNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry,
                      {.MissingParameters = "{node} - Missing Parameters", .Optional = "{node} - Invalid Value"});
    reader.Expect("Value", "{node}Missing Value on Parameters");
    return reader.Create<ScalarValueNode>(ScalarValueNodeCInfo{reader.Head(), reader.Converted<float>("Value")});
}

// One parser serves the four arithmetic nodes, since they share their keys and creation info;
// `Node` only selects what `Create` makes.
template <class Node>
ObjectPtr<IGraphNode> ParseBinaryOperationParameters(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry,
                      {.MissingParameters = "{node} - Missing Parameters",
                       .Required = "{node} - Invalid {key} parameter",
                       .NodeNotFound = "{node} - Could not find node '{value}' in graph."});
    // Braces evaluate from left to right, so the head is read first, then `InputA`, then `InputB`.
    return reader.Create<Node>(
        ArithmeticNodeCInfo{reader.Head(), reader.RequiredNode("InputA"), reader.RequiredNode("InputB")});
}

template <class Node>
ObjectPtr<IGraphNode> ParseExtremum(Graph& graph, JsonValue entry, SourceLocation where = {}) {
    NodeReader reader(graph, entry,
                      {.MissingParameters = "Missing Parameters",
                       .NodeNotFound = "Could not find node '{value}' in graph",
                       .Name = NameRead::LeftToFactory},
                      where);
    // Both keys are gone through before either node is looked up.
    for (const char* key : {"A", "B"}) {
        reader.Expect(key, "Missing '{key}' input on Parameters", where);
    }
    IGraphNode* a = reader.NodeNamed(reader["A"], nullptr, where);
    IGraphNode* b = reader.NodeNamed(reader["B"], nullptr, where);
    return reader.Create<Node>(ExtremumNodeCInfo{reader.Head(), a, b});
}

// A default argument is not part of a function's type, so `ParseExtremum` still takes three
// parameters. This wrapper and the next have the two parameters that the other registered parsers
// have.
ObjectPtr<IGraphNode> ParseMinimumNode(Graph& graph, JsonValue entry) {
    return ParseExtremum<MinimumNode>(graph, entry);
}

ObjectPtr<IGraphNode> ParseMaximumNode(Graph& graph, JsonValue entry) {
    return ParseExtremum<MaximumNode>(graph, entry);
}

// Initialising these constants is what performs the registrations; their values are not read.
const bool kScalarValueRegistered = RegisterNodeParser("ScalarValue", ParseScalarValueNode);
const bool kAddRegistered = RegisterNodeParser("Add", ParseBinaryOperationParameters<AddNode>);
const bool kSubtractRegistered = RegisterNodeParser("Subtract", ParseBinaryOperationParameters<SubtractNode>);
const bool kMultiplyRegistered = RegisterNodeParser("Multiply", ParseBinaryOperationParameters<MultiplyNode>);
const bool kDivideRegistered = RegisterNodeParser("Divide", ParseBinaryOperationParameters<DivideNode>);
const bool kMinimumRegistered = RegisterNodeParser("Minimum", ParseMinimumNode);
const bool kMaximumRegistered = RegisterNodeParser("Maximum", ParseMaximumNode);

}  // namespace

ScalarValueNode::ScalarValueNode(const ScalarValueNodeCInfo& info) : Implements(info), value_(info.Value) {
    // A width of 1 lets the constant be added to or multiplied with an input of any width.
    // `SubtractNode` and `DivideNode` demand equal widths, so there it only pairs with another
    // input of width 1.
    SetOutputDimension(1);
}

// The inputs are ignored because the constructor links none; the value is all there is to carry
// over.
ObjectPtr<IGraphNodeInternal> ScalarValueNode::DeepCopy(const char* name, NodeList /*inputs*/) {
    return ObjectFactory::CreateObject<ScalarValueNode>(ScalarValueNodeCInfo{HeadOfCopy(name), value_});
}

bool AddNode::ValidateParameters(const AddNodeCInfo& info) {
    return ValidateArithmetic<AddNode>(info, Widths::EqualOrOne);
}

// Strict about widths, unlike addition: 4 and 1 are rejected here.
bool SubtractNode::ValidateParameters(const SubtractNodeCInfo& info) {
    return ValidateArithmetic<SubtractNode>(info, Widths::Equal);
}

bool MultiplyNode::ValidateParameters(const MultiplyNodeCInfo& info) {
    return ValidateArithmetic<MultiplyNode>(info, Widths::EqualOrOne);
}

bool DivideNode::ValidateParameters(const DivideNodeCInfo& info) {
    return ValidateArithmetic<DivideNode>(info, Widths::Equal);
}

bool MinimumNode::ValidateParameters(const MinimumNodeCInfo& info) {
    return ValidateExtremum<MinimumNode>(info);
}

bool MaximumNode::ValidateParameters(const MaximumNodeCInfo& info) {
    return ValidateExtremum<MaximumNode>(info);
}

}  // namespace Brackenwold
