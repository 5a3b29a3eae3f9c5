/*
 * Creates the nodes that compute on other nodes' outputs: arithmetic, column, vector, selection
 * and signal operations. Each kind has a guarded C++ factory and a flat creator that turns the
 * host's record into creation info and calls that factory. Input handles become borrowed node
 * pointers, and a null or unsuitable handle travels on as null for the factory to deal with.
 * Records with arrays are copied into temporary vectors that last only for the creation call.
 */
#include <optional>
#include <vector>

#include "brackenwold/c/operation_nodes.h"
#include "brackenwold/operation_nodes.h"
#include "capi/boundary.h"
#include "capi/node_records.h"
#include "graph/nodes/arithmetic_nodes.h"
#include "graph/nodes/column_nodes.h"
#include "graph/nodes/selection_nodes.h"
#include "graph/nodes/signal_nodes.h"
#include "graph/nodes/vector_nodes.h"

using namespace Brackenwold;

namespace {

// The largest number of inputs a flat record may list: 512 is accepted and 513 is refused.
constexpr int32_t kMaxInputCount = 512;

// Adds no reference, so the host's handle must stay valid while the result is used.
IGraphNode* Node(Handle handle) {
    return GetRawPointer<IGraphNode>(handle);
}

/// The nodes of a record's input array; nothing, after a report, when there are too many. A null array stays null.
template <class Flat>
std::optional<std::vector<IGraphNode*>> InputsOf(const Flat& flat, SourceLocation where) {
    // The check comes before the array is touched, so an oversized count never leads to a read.
    // Negative counts pass: the loop then does not run and the vector stays empty.
    if (flat.InputCount > kMaxInputCount) {
        ReportError(where) << "Input count exceeds maximum of " << kMaxInputCount;
        return std::nullopt;
    }
    std::vector<IGraphNode*> nodes;
    for (int32_t i = 0; flat.Inputs && i < flat.InputCount; ++i) {
        // A bad handle adds a null entry instead of being skipped, so the entries stay in step
        // with the record's count.
        nodes.push_back(Node(flat.Inputs[i]));
    }
    return nodes;
}

}  // namespace

ObjectPtr<IGraphNode> Brackenwold::CreateScalarValueNode(const ScalarValueNodeCInfo& info) {
    return CreateGuarded<ScalarValueNode>(info);
}

Handle ScalarValueNode_CreateInstance(const ScalarValueNodeCInfoFlat* info) {
    // The value is copied straight from the record; this node takes no input nodes.
    return CreateFromFlat(info, [](const auto& flat) { return CreateScalarValueNode({NodeHeadOf(flat), flat.Value}); });
}

ObjectPtr<IGraphNode> Brackenwold::CreateAddNode(const AddNodeCInfo& info) {
    return CreateGuarded<AddNode>(info);
}

Handle AddNode_CreateInstance(const AddNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        return CreateAddNode({NodeHeadOf(flat), Node(flat.InputA), Node(flat.InputB)});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateSubtractNode(const SubtractNodeCInfo& info) {
    return CreateGuarded<SubtractNode>(info);
}

Handle SubtractNode_CreateInstance(const SubtractNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // The order of the inputs is significant: swapping them would change the sign of the
        // result.
        return CreateSubtractNode({NodeHeadOf(flat), Node(flat.InputA), Node(flat.InputB)});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateMultiplyNode(const MultiplyNodeCInfo& info) {
    return CreateGuarded<MultiplyNode>(info);
}

Handle MultiplyNode_CreateInstance(const MultiplyNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        return CreateMultiplyNode({NodeHeadOf(flat), Node(flat.InputA), Node(flat.InputB)});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateDivideNode(const DivideNodeCInfo& info) {
    return CreateGuarded<DivideNode>(info);
}

Handle DivideNode_CreateInstance(const DivideNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // As with subtraction, the inputs must keep their order, since exchanging them gives the
        // inverse ratio.
        return CreateDivideNode({NodeHeadOf(flat), Node(flat.InputA), Node(flat.InputB)});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateMinimumNode(const MinimumNodeCInfo& info) {
    return CreateGuarded<MinimumNode>(info);
}

Handle MinimumNode_CreateInstance(const MinimumNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        return CreateMinimumNode({NodeHeadOf(flat), Node(flat.A), Node(flat.B)});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateMaximumNode(const MaximumNodeCInfo& info) {
    return CreateGuarded<MaximumNode>(info);
}

Handle MaximumNode_CreateInstance(const MaximumNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        return CreateMaximumNode({NodeHeadOf(flat), Node(flat.A), Node(flat.B)});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateNormalizeNode(const NormalizeNodeCInfo& info) {
    return CreateGuarded<NormalizeNode>(info);
}

Handle NormalizeNode_CreateInstance(const NormalizeNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // The spans are rebuilt one by one in the C++ type. An array with a count of 2 gives two
        // spans and a count of 2; an array with -1 gives none and a count of 0. Without an array
        // the record's count is kept, so 3 stays 3 and -1 stays -1.
        std::vector<NormalizeNodeColumnSpan> spans;
        for (int32_t i = 0; flat.ColumnSpans && i < flat.ColumnSpanCount; ++i) {
            spans.push_back({flat.ColumnSpans[i].Start, flat.ColumnSpans[i].Count});
        }
        // A negative count means whole rows when there is an array, and is refused without one.
        const int32_t count = flat.ColumnSpans ? static_cast<int32_t>(spans.size()) : flat.ColumnSpanCount;
        // `spans.data()` points into a vector local to this lambda, so it is valid only until the
        // factory returns.
        return CreateNormalizeNode(
            {NodeHeadOf(flat), Node(flat.Input), spans.data(), count, flat.AllowSmallLengths != 0});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateRotate2DNode(const Rotate2DNodeCInfo& info) {
    return CreateGuarded<Rotate2DNode>(info);
}

Handle Rotate2DNode_CreateInstance(const Rotate2DNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // The vector comes first and the rotation second; both are plain node pointers, so the
        // compiler would accept them the wrong way round.
        return CreateRotate2DNode({NodeHeadOf(flat), Node(flat.InputVector), Node(flat.InputRotation)});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateLengthNode(const LengthNodeCInfo& info) {
    return CreateGuarded<LengthNode>(info);
}

Handle LengthNode_CreateInstance(const LengthNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        return CreateLengthNode({NodeHeadOf(flat), Node(flat.Input)});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateConcatNode(const ConcatNodeCInfo& info) {
    return CreateGuarded<ConcatNode>(info);
}

Handle ConcatNode_CreateInstance(const ConcatNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // The flat function's name is given as text because this code runs inside a lambda; the
        // report then names the function the host called.
        const auto inputs = InputsOf(flat, "ConcatNode_CreateInstance");
        // No value means that the count was refused and already reported, so null is returned
        // without calling the factory. Otherwise the record's count goes along unchanged: a null
        // array with a count of 3 arrives as no entries and a 3.
        return inputs ? CreateConcatNode({NodeHeadOf(flat), inputs->data(), flat.InputCount}) : nullptr;
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateExtractNode(const ExtractNodeCInfo& info) {
    return CreateGuarded<ExtractNode>(info);
}

Handle ExtractNode_CreateInstance(const ExtractNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // Start and count go on as given; no check against the input's width is made at this
        // point.
        return CreateExtractNode({NodeHeadOf(flat), Node(flat.Input), flat.ColumnStartIndex, flat.ColumnCount});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateChoiceNode(const ChoiceNodeCInfo& info) {
    return CreateGuarded<ChoiceNode>(info);
}

Handle ChoiceNode_CreateInstance(const ChoiceNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // Braces let the compiler refuse a number type that could lose its value in the
        // conversion. They do not check that the number is one of the enum's named values.
        return CreateChoiceNode({NodeHeadOf(flat), Node(flat.Input), ChoiceType{flat.Type}, flat.Axis});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateMultiplexerNode(const MultiplexerNodeCInfo& info) {
    return CreateGuarded<MultiplexerNode>(info);
}

Handle MultiplexerNode_CreateInstance(const MultiplexerNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // The vector has to outlive the creation call below, which receives a pointer to its
        // contents.
        const auto inputs = InputsOf(flat, "MultiplexerNode_CreateInstance");
        const ChoiceType method{flat.SelectionMethod};
        // The selector is passed apart from the inputs, so it does not count towards the limit. A
        // refused count gives null, with the reason already logged.
        return inputs ? CreateMultiplexerNode(
                            {NodeHeadOf(flat), Node(flat.Selector), inputs->data(), flat.InputCount, method})
                      : nullptr;
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateActivationNode(const ActivationNodeCInfo& info) {
    return CreateGuarded<ActivationNode>(info);
}

Handle ActivationNode_CreateInstance(const ActivationNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // A number without a named activation still converts here and goes on to the factory.
        return CreateActivationNode({NodeHeadOf(flat), Node(flat.Input), ActivationType{flat.Type}});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateNormalNode(const NormalNodeCInfo& info) {
    return CreateGuarded<NormalNode>(info);
}

Handle NormalNode_CreateInstance(const NormalNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // The mean comes before the variance. Both are node pointers matched by position, so the
        // order must agree with `NormalNodeCInfo`.
        return CreateNormalNode({NodeHeadOf(flat), Node(flat.Mean), Node(flat.Variance)});
    });
}

ObjectPtr<IGraphNode> Brackenwold::CreateStopGradientNode(const StopGradientNodeCInfo& info) {
    return CreateGuarded<StopGradientNode>(info);
}

Handle StopGradientNode_CreateInstance(const StopGradientNodeCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        return CreateStopGradientNode({NodeHeadOf(flat), Node(flat.Input)});
    });
}
