#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "brackenwold/curiosity.h"
#include "brackenwold/loss.h"
#include "graph/graph_internal.h"
#include "graph/nodes/buffer_input.h"

namespace Brackenwold {

/// The model behind curiosity. One network turns both the current and the next observation into features. From the two
/// an inverse model predicts the actions, which keeps the features on what the agent can influence, and from the
/// current features and the actions a forward model predicts the next features.
struct CuriosityGraph {
    /// Mirrors a buffer input of the policy.
    struct ObservationInput {
        std::string Name;
        ObjectPtr<IBufferInputInternal> CurrentInput;
        ObjectPtr<IBufferInputInternal> NextInput;
    };

    /// Takes the recorded outputs of a node of the policy.
    struct ActionInput {
        std::string Name;
        ObjectPtr<IBufferInputInternal> UserInput;
        bool IsDiscrete = false;
    };

    /// `info` has been validated. Empty when the policy has no buffer input or a node cannot be made.
    static std::optional<CuriosityGraph> Build(const CuriosityModuleCInfo& info);

    ObjectPtr<IGraphInternal> Graph;
    // By the hash of the name, which is the full one in the policy.
    std::map<uint32_t, ObservationInput> ObservationInputs;
    std::map<uint32_t, ActionInput> ActionInputs;
    // These two are no part of the graph.
    ObjectPtr<ILoss> Loss;
    ObjectPtr<IGraphNodeInternal> Reward;  ///< One value per row.
};

}  // namespace Brackenwold
