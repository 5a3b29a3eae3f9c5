/*
 * Finds a graph's buffer inputs, lends them to training and then gives them their former values
 * back. The constructor saves the values, Set overwrites them and the destructor restores them.
 */
#include "training/batchers/buffer_input_swap.h"

#include <utility>

#include "graph/graph_util.h"

namespace Brackenwold {

BufferInputMap FindBufferInputs(IGraph* graph) {
    BufferInputMap inputs;
    for (auto& [name, node] : GraphUtil::GetNodesOfType<IBufferInputInternal>(graph, true)) {
        inputs[HashString(name.c_str())] = std::move(node);
    }
    return inputs;
}

BufferInputSwap::BufferInputSwap(const BufferInputMap& inputs) : inputs_(inputs) {
    saved_.reserve(inputs.size());
    for (const auto& [key, input] : inputs) {
        saved_.push_back(input->GetValues());
    }
}

BufferInputSwap::~BufferInputSwap() {
    auto saved = saved_.begin();
    // Pairs values with inputs by position, so the map must not gain or lose entries after the
    // constructor has walked it.
    for (const auto& [key, input] : inputs_) {
        input->SetBuffer(*saved++);
    }
}

void BufferInputSwap::Set(const RowMap& rows) const {
    for (const auto& [key, matrix] : rows) {
        if (const auto input = inputs_.find(key); input != inputs_.end()) {
            input->second->SetBuffer(matrix);
        }
    }
}

}  // namespace Brackenwold
