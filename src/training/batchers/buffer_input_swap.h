#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "brackenwold/object.h"
#include "core/matrix.h"
#include "graph/nodes/buffer_input.h"
#include "training/batchers/batch_rows.h"

namespace Brackenwold {

class IGraph;

/// By the hash of the full name, in ascending order.
using BufferInputMap = std::map<uint32_t, ObjectPtr<IBufferInputInternal>>;

/// The buffer inputs of the graph and of its components.
BufferInputMap FindBufferInputs(IGraph* graph);

/// Borrows a graph's buffer inputs for training: whatever the host had put into them is back when the scope ends.
class [[nodiscard]] BufferInputSwap {
public:
    /// `inputs` must outlive the scope.
    explicit BufferInputSwap(const BufferInputMap& inputs);
    BufferInputSwap(const BufferInputSwap&) = delete;
    BufferInputSwap& operator=(const BufferInputSwap&) = delete;
    ~BufferInputSwap();

    /// Copies each matrix into the input of its key, and skips those that have none.
    void Set(const RowMap& rows) const;

private:
    const BufferInputMap& inputs_;
    std::vector<FloatMatrix> saved_;
};

}  // namespace Brackenwold
