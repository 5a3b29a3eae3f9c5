/*
 * Turns operation types into printable names and activation types into operation types, both by
 * indexing a constant table with the enumerator's value, so the order of each table has to match
 * its enum.
 */
#include "engine/operation_type.h"

#include <cstddef>
#include <iterator>

namespace Brackenwold::Engine {

const char* GetOperationTypeName(OperationType type) {
    // clang-format off
    static constexpr const char* kNames[] = {
        "Invalid", "Input", "Add", "AddN", "Subtract", "Multiply", "Divide", "MatMul", "Negate", "Minimum",
        "Maximum", "Sigmoid", "Tanh", "Relu", "Relu6", "LeakyRelu", "Softmax", "Elu", "Selu", "Softplus", "Abs",
        "Square", "Sqrt", "Exp", "Log", "LogSoftmax", "Pow", "Rotate2D", "Length", "Conv2D", "MaxPool",
        "AveragePool", "MaxUnpool", "AverageUnpool", "ReduceMean", "ReduceSum", "Pad", "ExpandRows", "Concat",
        "Extract", "RandomChoice", "MaxChoice", "Normal", "Normalize", "NormalizeAllowSmallLengths", "Multiplexer",
        "StopGradient",
    };
    // clang-format on
    static_assert(std::size(kNames) == static_cast<size_t>(OperationType::StopGradient) + 1);
    // The index is used as it is, so `type` has to be one of the enumerators.
    return kNames[static_cast<size_t>(type)];
}

OperationType GetOperationType(ActivationType activation) {
    using enum OperationType;
    static constexpr OperationType kTypes[] = {Invalid, Sigmoid, Tanh, Relu,     Relu6,     LeakyRelu,
                                               Softmax, Elu,     Selu, Softplus, Normalize, NormalizeAllowSmallLengths};
    const auto index = static_cast<size_t>(activation);
    // A negative activation becomes a huge `size_t`, so one comparison covers both ends: 3 gives
    // `Relu`, while 12 and -1 give `Invalid`.
    return index < std::size(kTypes) ? kTypes[index] : Invalid;
}

}  // namespace Brackenwold::Engine
