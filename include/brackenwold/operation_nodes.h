#pragma once

// The nodes without weights. Each factory gives a node that holds references to its inputs, or null after logging why
// the creation info is refused. Every input is required unless it says otherwise.

#include <cstdint>

#include "brackenwold/context.h"
#include "brackenwold/graph_node.h"

namespace Brackenwold {

/// A 1 x 1 constant.
struct ScalarValueNodeCInfo : GraphNodeCInfo {
    float Value = 0.0f;
};

struct ArithmeticNodeCInfo : GraphNodeCInfo {
    IGraphNode* InputA = nullptr;
    IGraphNode* InputB = nullptr;
};

/// Element by element. The dimensions are equal, or one of them is 1.
using AddNodeCInfo = ArithmeticNodeCInfo;
using MultiplyNodeCInfo = ArithmeticNodeCInfo;
/// Element by element. The dimensions are equal.
using SubtractNodeCInfo = ArithmeticNodeCInfo;
using DivideNodeCInfo = ArithmeticNodeCInfo;

/// The smaller or larger of two inputs, element by element. Either may be 1 x 1.
struct ExtremumNodeCInfo : GraphNodeCInfo {
    IGraphNode* A = nullptr;
    IGraphNode* B = nullptr;
};

using MinimumNodeCInfo = ExtremumNodeCInfo;
using MaximumNodeCInfo = ExtremumNodeCInfo;

/// Scales spans of each row to length 1.
struct NormalizeNodeCInfo : GraphNodeCInfo {
    IGraphNode* Input = nullptr;
    const NormalizeNodeColumnSpan* ColumnSpans = nullptr;  ///< Copied. With none, whole rows.
    int32_t ColumnSpanCount = 0;
    bool AllowSmallLengths = false;  ///< Leaves spans shorter than 1 as they are.
};

/// Turns each row of a vector counter-clockwise.
struct Rotate2DNodeCInfo : GraphNodeCInfo {
    IGraphNode* InputVector = nullptr;    ///< Of dimension 2.
    IGraphNode* InputRotation = nullptr;  ///< Of dimension 1, in radians.
};

/// The Euclidean length of each row.
struct LengthNodeCInfo : GraphNodeCInfo {
    IGraphNode* Input = nullptr;
};

/// Joins inputs side by side.
struct ConcatNodeCInfo : GraphNodeCInfo {
    IGraphNode* const* Inputs = nullptr;  ///< Null entries are skipped, but not all may be null.
    int32_t InputCount = 0;               ///< At least 2.
};

/// A range of the input's columns.
struct ExtractNodeCInfo : GraphNodeCInfo {
    IGraphNode* Input = nullptr;
    int32_t ColumnStartIndex = 0;
    int32_t ColumnCount = -1;  ///< Must be set, to at least 1.
};

/// The index that the input's raw scores choose.
struct ChoiceNodeCInfo : GraphNodeCInfo {
    IGraphNode* Input = nullptr;
    ChoiceType Type = ChoiceType::Random;
    int32_t Axis = 1;  ///< 1 chooses a column in each row, 0 a row in each column.
};

/// Takes each row from the input that the same row of the selector chooses.
struct MultiplexerNodeCInfo : GraphNodeCInfo {
    IGraphNode* Selector = nullptr;       ///< With one column for each input.
    IGraphNode* const* Inputs = nullptr;  ///< All of one dimension.
    int32_t InputCount = 0;               ///< At least 1.
    ChoiceType SelectionMethod = ChoiceType::Max;
};

/// Applies an activation function.
struct ActivationNodeCInfo : GraphNodeCInfo {
    IGraphNode* Input = nullptr;
    ActivationType Type = ActivationType::None;
};

/// Draws from a normal distribution on every run.
struct NormalNodeCInfo : GraphNodeCInfo {
    IGraphNode* Mean = nullptr;
    IGraphNode* Variance = nullptr;  ///< Its softplus is the variance. Of the mean's dimension; it may be a single row.
};

/// Passes its input on and no gradient back.
struct StopGradientNodeCInfo : GraphNodeCInfo {
    IGraphNode* Input = nullptr;
};

/// Each gives null when the creation info is refused.
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateScalarValueNode(const ScalarValueNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateAddNode(const AddNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateSubtractNode(const SubtractNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateMultiplyNode(const MultiplyNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateDivideNode(const DivideNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateMinimumNode(const MinimumNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateMaximumNode(const MaximumNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateNormalizeNode(const NormalizeNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateRotate2DNode(const Rotate2DNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateLengthNode(const LengthNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateConcatNode(const ConcatNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateExtractNode(const ExtractNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateChoiceNode(const ChoiceNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateMultiplexerNode(const MultiplexerNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateActivationNode(const ActivationNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateNormalNode(const NormalNodeCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphNode> CreateStopGradientNode(const StopGradientNodeCInfo& info);

}  // namespace Brackenwold
