#pragma once

#include <utility>
#include <vector>

#include "core/scope_guard.h"
#include "graph/graph_util.h"
#include "graph/layers/trainable_parameter.h"

namespace Brackenwold {

/// Keeps the memory of the host's agents out of training. A recurrent layer fits its state to the rows of each run, so
/// running a trajectory through it would pair that memory with unrelated rows, and cut off what has no row.
class RecurrentStateSwap {
public:
    /// For the layers that the graph and its components have now.
    explicit RecurrentStateSwap(IGraph* graph) {
        for (auto& layer : GraphUtil::GetNodesOfType<ITrainableParameter>(graph, true)) {
            if (layer.Node->IsRecurrent()) {
                layer.Node->GetStateTensors(states_);
                layers_.push_back(std::move(layer.Node));
            }
        }
        saved_.resize(states_.size());
    }

    /// Leaves the layers without state until the result goes out of scope.
    [[nodiscard]] auto SetAside() {
        for (size_t i = 0; i < states_.size(); ++i) {
            saved_[i] = std::exchange(*states_[i], {});
        }
        // Backwards, in case a layer is listed twice.
        return ScopeGuard([this] {
            for (size_t i = states_.size(); i-- > 0;) {
                *states_[i] = std::move(saved_[i]);
            }
        });
    }

private:
    std::vector<ObjectPtr<ITrainableParameter>> layers_;  // They own the states.
    std::vector<FloatMatrix*> states_;
    std::vector<FloatMatrix> saved_;
};

}  // namespace Brackenwold
