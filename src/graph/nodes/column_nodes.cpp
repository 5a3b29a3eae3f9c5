/*
 * Joins the columns of several nodes into one output, or takes a run of adjacent columns out of
 * one node. The parsers turn JSON entries into creation infos, validation checks widths and
 * ranges, and the constructors then rely on those checks. Output widths are fixed at construction,
 * and each node later adds one context operation over the operations of its inputs.
 */
#include "graph/nodes/column_nodes.h"

#include <algorithm>
#include <span>

#include "graph/definition/node_reader.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {
namespace {

ObjectPtr<IGraphNode> ParseConcatNode(Graph& graph, JsonValue entry) {
    NodeReader reader(
        graph, entry,
        {.MissingParameters = "Missing Parameters", .LineNumbers = false, .Name = NameRead::LeftToFactory});
    std::vector<IGraphNode*> inputs;
    for (const JsonValue name : reader["Inputs"].Elements()) {
        // The name's result is added without a test, so the count below is of the names listed.
        inputs.push_back(reader.NodeNamed(name));
    }
    if (inputs.size() < 2) {
        reader.Refuse("Must have at least two inputs");
    }
    // The info only points into `inputs`, which must therefore live until the node is created.
    return reader.Create<ConcatNode>(
        ConcatNodeCInfo{reader.Head(), inputs.data(), static_cast<int32_t>(inputs.size())});
}

ObjectPtr<IGraphNode> ParseExtractNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry,
                      {.MissingParameters = "{node} - Missing 'Parameters'",
                       .Required = "{node} - Missing / invalid '{key}' parameter",
                       .NodeNotFound = "{node} - Could not find node '{value}' in graph '{graph}'",
                       .Name = NameRead::First});
    // The remaining fields are filled in one by one, so the entry's parameters are read in this
    // order: input, start, count.
    ExtractNodeCInfo info{reader.Head()};
    info.Input = reader.RequiredNode("Input");
    info.ColumnStartIndex = reader.Required<int32_t>("ColumnStartIndex");
    info.ColumnCount = reader.Required<int32_t>("ColumnCount");
    return reader.Create<ExtractNode>(info);
}

const bool kConcatRegistered = RegisterNodeParser("Concat", ParseConcatNode);
const bool kExtractRegistered = RegisterNodeParser("Extract", ParseExtractNode);

// The count is cast to an unsigned size, so it must not be negative; validation comes to this only
// after its test of the count.
std::span<IGraphNode* const> InputsOf(const ConcatNodeCInfo& info) {
    return {info.Inputs, static_cast<size_t>(info.InputCount)};
}

int64_t JoinedDimension(const ConcatNodeCInfo& info) {
    // Summed in 64 bits, so that a total beyond the 32-bit range reaches the size check intact
    // instead of overflowing.
    int64_t sum = 0;
    for (IGraphNode* input : InputsOf(info)) {
        // An input that is null or not of this library adds no width, which matches the
        // constructor, where it is not connected. Widths of 4, 2 and 3 give 9.
        sum += IsLibraryNode(input) ? input->GetOutputDimension() : 0;
    }
    return sum;
}

}  // namespace

bool ConcatNode::ValidateParameters(const ConcatNodeCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!info.Inputs || info.InputCount < 2 ||
        std::none_of(info.Inputs, info.Inputs + info.InputCount, IsLibraryNode)) {
        Report(LogLevel::Error) << "ConcatNode::ValidateParameters() - At least two valid inputs must be provided";
        return false;
    }
    if (const int64_t dimension = JoinedDimension(info); !Engine::Eigen::IsValidMatrixSize(1, dimension)) {
        ReportError<ConcatNode>() << info.Name << " - Output dimension is too large. Got " << dimension;
        return false;
    }
    return true;
}

ConcatNode::ConcatNode(const ConcatNodeCInfo& info) : Implements(info) {
    for (IGraphNode* input : InputsOf(info)) {
        if (IsLibraryNode(input)) {
            AddInput(input);
        }
    }
    // The narrowing relies on validation having accepted the same sum as a matrix width.
    SetOutputDimension(static_cast<int32_t>(JoinedDimension(info)));
}

ObjectPtr<IGraphNodeInternal> ConcatNode::DeepCopy(const char* name, NodeList inputs) {
    if (!Require(inputs.size() >= 2, "Must have at least two inputs")) {
        return nullptr;
    }
    // The creation info takes a plain array of `IGraphNode*`, so the inputs are gathered in a
    // local vector that outlives the call.
    const std::vector<IGraphNode*> nodes(inputs.begin(), inputs.end());
    return ObjectFactory::CreateObject<ConcatNode>(
        ConcatNodeCInfo{HeadOfCopy(name), nodes.data(), static_cast<int32_t>(nodes.size())});
}

// The operations are joined in the order in which the inputs were added.
int ConcatNode::OnAddOperations(const std::vector<int>& inputs) {
    return Context().Concat(inputs);
}

bool ExtractNode::ValidateParameters(const ExtractNodeCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!IsLibraryNode(info.Input)) {
        ReportError<ExtractNode>() << info.Name << " - Invalid input";
        return false;
    }
    // Read only after the input has been checked, since the ranges below depend on its width.
    const int32_t dimension = info.Input->GetOutputDimension();
    const int32_t start = info.ColumnStartIndex;
    if (start < 0 || start >= dimension) {
        ReportError<ExtractNode>() << info.Name << " - Invalid column start index. Expected in the range [0, "
                                   << dimension << "), got " << start;
        return false;
    }
    // Compared with what is left after the start rather than by adding start and count, which
    // could overflow. For a width of 10 and a start of 7, counts of 1 to 3 are accepted. The start
    // check above keeps the remainder at 1 or more.
    if (info.ColumnCount < 1 || info.ColumnCount > dimension - start) {
        ReportError<ExtractNode>() << info.Name
                                   << " - Invalid column count. Based on start index, expected in the range [1, "
                                   << dimension - start << "], got " << info.ColumnCount << ". [Start Index: " << start
                                   << "]";
        return false;
    }
    return true;
}

ExtractNode::ExtractNode(const ExtractNodeCInfo& info) : Implements(info), columnStartIndex_(info.ColumnStartIndex) {
    AddInput(info.Input);
    SetOutputDimension(info.ColumnCount);
}

ObjectPtr<IGraphNodeInternal> ExtractNode::DeepCopy(const char* name, NodeList inputs) {
    // The new input may differ in width from the old one; the start and count stay the same and
    // are passed on as they are.
    if (inputs.size() != 1) {
        ReportError(this) << name << " - Invalid input count";
        return nullptr;
    }
    return ObjectFactory::CreateObject<ExtractNode>(
        ExtractNodeCInfo{HeadOfCopy(name), inputs[0], columnStartIndex_, GetOutputDimension()});
}

int ExtractNode::OnAddOperations(const std::vector<int>& inputs) {
    // The output dimension doubles as the column count, so the count needs no field of its own.
    return Context().Extract(inputs[0], columnStartIndex_, GetOutputDimension());
}

}  // namespace Brackenwold
