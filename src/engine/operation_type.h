/*
 * Lists the kinds of operation and declares the lookups from a type to its name and from an
 * activation to its type.
 */
#pragma once

#include <cstdint>

#include "brackenwold/context.h"

namespace Brackenwold::Engine {

enum class OperationType : int32_t {
    Invalid,
    Input,
    Add,
    AddN,
    Subtract,
    Multiply,
    Divide,
    MatMul,
    Negate,
    Minimum,
    Maximum,
    Sigmoid,
    Tanh,
    Relu,
    Relu6,
    LeakyRelu,
    Softmax,
    Elu,
    Selu,
    Softplus,
    Abs,
    Square,
    Sqrt,
    Exp,
    Log,
    LogSoftmax,
    Pow,
    Rotate2D,
    Length,
    Conv2D,
    MaxPool,
    AveragePool,
    MaxUnpool,
    AverageUnpool,
    ReduceMean,
    ReduceSum,
    Pad,
    ExpandRows,
    Concat,
    Extract,
    RandomChoice,
    MaxChoice,
    Normal,
    Normalize,
    NormalizeAllowSmallLengths,
    Multiplexer,
    // The name table's length is checked against this value, so it stays last: a new type goes
    // before it, with its name at the same position.
    StopGradient,
};

const char* GetOperationTypeName(OperationType type);

/// `Invalid` for `None` and for unknown values.
OperationType GetOperationType(ActivationType activation);

}  // namespace Brackenwold::Engine
