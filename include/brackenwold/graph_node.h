#pragma once

#include <cstdint>

#include "brackenwold/context.h"
#include "brackenwold/matrix.h"
#include "brackenwold/object.h"

namespace Brackenwold {

/// A step of a computation: an input, an operation, a layer or a loss. It keeps the nodes that feed it alive.
class BRACKENWOLD_API IGraphNode : public Interface<IGraphNode, IObject> {
public:
    /// Owned by the node.
    virtual const char* GetName() const = 0;
    /// The number of columns of the output.
    virtual int32_t GetOutputDimension() const = 0;
    /// Runs the node and all that feeds it. The result is read-only, and 0 x 0 after a failure. Every call gives the
    /// same object, whose values the next run may overwrite; it keeps its last values once the node is gone.
    virtual ObjectPtr<IMatrix> Execute() = 0;
    /// The same object without running anything; 0 x 0 before the first run.
    virtual ObjectPtr<IMatrix> GetLastExecutionResult() = 0;
};

/// The head of every node's creation info.
struct GraphNodeCInfo {
    const char* Name = nullptr;   ///< Copied. Not empty, and without ':'.
    IContext* Context = nullptr;  ///< Required, and the same as that of the node's inputs.
};

/// A node through which values enter a graph. It is never one of the graph's output nodes.
class BRACKENWOLD_API IGraphInput : public Interface<IGraphInput, IGraphNode> {};

/// An input that holds rows of values, at first a single row of zeros.
class BRACKENWOLD_API IBufferInput : public Interface<IBufferInput, IGraphInput> {
public:
    virtual int64_t GetRowCount() const = 0;
    /// Copies `count` values, row after row; none leaves one row of zeros. Null values, or a count that is not a
    /// multiple of the dimension, are logged and change nothing.
    virtual void SetValues(const float* values, int64_t count) = 0;
    /// Sets every value to 0 and keeps the row count.
    virtual void ZeroData() = 0;
};

/// An input of a graph that is used as a component. Once bound, it stands for the node that it is bound to.
class BRACKENWOLD_API IComponentInput : public Interface<IComponentInput, IGraphInput> {
public:
    /// The node that it is bound to; null while it is unbound.
    virtual ObjectPtr<IGraphNode> GetInputNode() const = 0;
};

struct BufferInputCInfo : GraphNodeCInfo {
    int32_t Dimension = 1;  ///< The number of columns, at least 1.
};

struct ComponentInputCInfo : GraphNodeCInfo {
    int32_t Dimension = 1;  ///< The number of columns, at least 1.
};

/// Each gives null when the creation info is refused.
BRACKENWOLD_API ObjectPtr<IBufferInput> CreateBufferInput(const BufferInputCInfo& info);
BRACKENWOLD_API ObjectPtr<IComponentInput> CreateComponentInput(const ComponentInputCInfo& info);

}  // namespace Brackenwold
