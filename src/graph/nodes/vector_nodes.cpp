/*
 * Builds the nodes that rotate 2D vectors, take lengths and normalise spans of columns, from JSON
 * or from an info struct. The parsers turn names into nodes and JSON spans into an array,
 * `ValidateParameters` tests the result against the inputs' dimensions, and the constructors store
 * it. `DeepCopy` feeds the stored settings back through the same kind of info struct, so a new
 * setting has to be added to the parser, the constructor and the copy alike. `OnAddOperations`
 * indexes its inputs in the order in which the constructor added them.
 */
#include "graph/nodes/vector_nodes.h"

#include <string>

#include "graph/definition/node_reader.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {
namespace {

// Wording for the rotation and length parsers. The normalise parser passes its own messages at
// each call instead.
constexpr NodeWording kVectorWording = {
    .MissingParameters = "{node} - Missing 'Parameters'",
    .Required = "{node} - Missing / invalid '{key}' parameter",
    .NodeNotFound = "{node} - No node '{value}' found in graph '{graph}'",
};

ObjectPtr<IGraphNode> ParseRotate2DNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry, kVectorWording);
    // Braced initialisers are evaluated from left to right, so the head is read first, then the
    // vector, then the rotation. Problems are met in that order.
    return reader.Create<Rotate2DNode>(
        Rotate2DNodeCInfo{reader.Head(), reader.RequiredNode("InputVector"), reader.RequiredNode("InputRotation")});
}

ObjectPtr<IGraphNode> ParseLengthNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry, kVectorWording);
    return reader.Create<LengthNode>(LengthNodeCInfo{reader.Head(), reader.RequiredNode("Input")});
}

/// A missing member is reported and read as 0.
int32_t ReadSpanMember(NodeReader& reader, JsonValue span, size_t index, const char* key, SourceLocation where = {}) {
    const std::string subject = "Column span " + std::to_string(index) + " for node '{node}'";
    // Empty both for an absent member and for one that does not convert, so the presence test
    // below has to come first to tell the two apart.
    const std::optional<int32_t> value = span[key].To<int32_t>();
    if (!span[key].IsPresent()) {
        reader.Complain(subject + " is missing {key} value", key, {}, where);
    } else if (!value) {
        reader.Refuse(subject + " has an invalid {key} value", key, {}, where);
    }
    // A `Count` of 0 from here does not pass `NormalizeNode::ValidateParameters`, while a `Start`
    // of 0 does.
    return value.value_or(0);
}

ObjectPtr<IGraphNode> ParseNormalizeNode(Graph& graph, JsonValue entry) {
    // An entry without a `Parameters` object ends here with null, before a reader is built or an
    // input is looked up.
    if (!Require(entry["Parameters"].IsObject(), "Missing Parameters")) {
        return nullptr;
    }
    NodeReader reader(graph, entry);
    IGraphNode* input = reader.FindNode(reader["Input"]);
    // Leaving `ColumnSpans` out is allowed; only a member that is present and not an array is
    // refused.
    if (reader.Has("ColumnSpans") && !reader["ColumnSpans"].IsArray()) {
        reader.Refuse("{node} - ColumnSpans must be an array");
    }
    std::vector<NormalizeNodeColumnSpan> spans;
    for (const JsonValue span : reader["ColumnSpans"].Elements()) {
        // `spans.size()` is read before the push, so it is the index of the span being read: 0 for
        // the first, 1 for the second. The braces fix the order, so `Start` is reported on before
        // `Count`.
        spans.push_back(
            {ReadSpanMember(reader, span, spans.size(), "Start"), ReadSpanMember(reader, span, spans.size(), "Count")});
    }
    const bool allowSmallLengths =
        reader.Optional("AllowSmallLengths", false, "\"{node}\" - AllowSmallLengths must be a boolean value");
    // `spans` must outlive this call, as the info struct only points at it; the node's constructor
    // makes its own copy. With no spans the pointer may be null, which validation accepts for a
    // count of 0.
    return reader.Create<NormalizeNode>(
        NormalizeNodeCInfo{reader.Head(), input, spans.data(), static_cast<int32_t>(spans.size()), allowSmallLengths});
}

// The registration happens while these constants are initialised, so an entry is parsed by type
// name without other code naming the functions.
const bool kRotate2DRegistered = RegisterNodeParser("Rotate2D", ParseRotate2DNode);
const bool kLengthRegistered = RegisterNodeParser("Length", ParseLengthNode);
const bool kNormalizeRegistered = RegisterNodeParser("Normalize", ParseNormalizeNode);

// Checks one input of `Rotate2DNode` and reports the first problem, with `role` telling the two
// inputs apart in the message. The pointer is tested first because the dimension is read through
// it.
bool ValidateRotationInput(const char* name, const char* role, IGraphNode* input, int32_t dimension,
                           SourceLocation where = {}) {
    if (!IsLibraryNode(input)) {
        ReportError<Rotate2DNode>(where) << name << " - Invalid input " << role;
        return false;
    }
    if (input->GetOutputDimension() != dimension) {
        ReportError<Rotate2DNode>(where) << name << " - Input " << role << " expected to have a dimension of "
                                         << dimension << ". Got " << input->GetOutputDimension();
        return false;
    }
    return true;
}

}  // namespace

// The vector needs 2 columns, for x and y, and the rotation 1. A vector of dimension 3 is refused
// before the rotation is looked at.
bool Rotate2DNode::ValidateParameters(const Rotate2DNodeCInfo& info) {
    return GraphNode::ValidateParameters(info) && ValidateRotationInput(info.Name, "vector", info.InputVector, 2) &&
           ValidateRotationInput(info.Name, "rotation", info.InputRotation, 1);
}

// The vector is input 0 and the rotation input 1, as `DeepCopy` and `OnAddOperations` assume.
Rotate2DNode::Rotate2DNode(const Rotate2DNodeCInfo& info) : Implements(info) {
    AddInput(info.InputVector);
    AddInput(info.InputRotation);
}

ObjectPtr<IGraphNodeInternal> Rotate2DNode::DeepCopy(const char* name, NodeList inputs) {
    if (!Require(inputs.size() == 2, "Expected 2 inputs")) {
        return nullptr;
    }
    return ObjectFactory::CreateObject<Rotate2DNode>(Rotate2DNodeCInfo{HeadOfCopy(name), inputs[0], inputs[1]});
}

int Rotate2DNode::OnAddOperations(const std::vector<int>& inputs) {
    return Context().Rotate2D(inputs[0], inputs[1]);
}

bool LengthNode::ValidateParameters(const LengthNodeCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!IsLibraryNode(info.Input)) {
        ReportError<LengthNode>() << info.Name << " - Invalid input";
        return false;
    }
    return true;
}

// A length is one number per row, so the output dimension is 1 whatever the input's is.
LengthNode::LengthNode(const LengthNodeCInfo& info) : Implements(info) {
    AddInput(info.Input);
    SetOutputDimension(1);
}

ObjectPtr<IGraphNodeInternal> LengthNode::DeepCopy(const char* name, NodeList inputs) {
    if (!Require(inputs.size() == 1, "Expected 1 input")) {
        return nullptr;
    }
    return ObjectFactory::CreateObject<LengthNode>(LengthNodeCInfo{HeadOfCopy(name), inputs[0]});
}

int LengthNode::OnAddOperations(const std::vector<int>& inputs) {
    return Context().Length(inputs[0]);
}

bool NormalizeNode::ValidateParameters(const NormalizeNodeCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!IsLibraryNode(info.Input)) {
        ReportError<NormalizeNode>() << "Invalid input";
        return false;
    }
    // A null array is fine as long as the count is 0, which is how a node without spans is
    // described.
    if (info.ColumnSpanCount != 0 && !info.ColumnSpans) {
        ReportError<NormalizeNode>() << "Invalid column spans";
        return false;
    }
    // Held in 64 bits, so the comparisons and the subtraction below are done in 64 bits too.
    const int64_t dimension = info.Input->GetOutputDimension();
    for (int32_t i = 0; i < info.ColumnSpanCount; ++i) {
        const auto [start, count] = info.ColumnSpans[i];
        if (start < 0 || start >= dimension) {
            ReportError<NormalizeNode>() << "Invalid column span start index at span index " << i
                                         << ". Expected a value in the range [0.." << dimension << "), got " << start;
            return false;
        }
        // A count of -1 skips the range test. Otherwise the span must end within the input: with
        // dimension 6 and start 4, counts 1 and 2 pass, while 0 and 3 are refused. Comparing with
        // `dimension - start` avoids adding start and count, which could overflow for a huge
        // count.
        if (count != -1 && (count < 1 || count > dimension - start)) {
            ReportError<NormalizeNode>() << "Invalid span column count at span index " << i
                                         << ". Expected a value in the range [1.." << dimension - start << "], got "
                                         << count;
            return false;
        }
    }
    return true;
}

NormalizeNode::NormalizeNode(const NormalizeNodeCInfo& info)
    : Implements(info), allowSmallLengths_(info.AllowSmallLengths) {
    // Copies the spans, so the caller's array may go once the node exists. The test keeps a null
    // pointer or a count below 1 out of the pointer arithmetic.
    if (info.ColumnSpanCount > 0) {
        spans_.assign(info.ColumnSpans, info.ColumnSpans + info.ColumnSpanCount);
    }
    AddInput(info.Input);
}

// Lends `spans_` to the new node, whose constructor copies it, so the two nodes share no span
// storage.
ObjectPtr<IGraphNodeInternal> NormalizeNode::DeepCopy(const char* name, NodeList inputs) {
    if (!Require(inputs.size() == 1, "Expected 1 input")) {
        return nullptr;
    }
    return ObjectFactory::CreateObject<NormalizeNode>(NormalizeNodeCInfo{
        HeadOfCopy(name), inputs[0], spans_.data(), static_cast<int32_t>(spans_.size()), allowSmallLengths_});
}

int NormalizeNode::OnAddOperations(const std::vector<int>& inputs) {
    return Context().Normalize(inputs[0], spans_, allowSmallLengths_);
}

}  // namespace Brackenwold
