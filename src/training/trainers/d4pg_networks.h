#pragma once

#include <optional>

#include "brackenwold/rl_trainer.h"
#include "graph/graph_internal.h"
#include "graph/nodes/buffer_input.h"
#include "training/batchers/buffer_input_swap.h"

namespace Brackenwold {

/// The host's actor and the networks that D4PG builds around it. The three critics have one structure, and each one's
/// last node gives the logits of the atoms.
struct D4PGNetworks {
    /// Empty, with a log line, when one of them cannot be built.
    static std::optional<D4PGNetworks> Build(const D4PGTrainerCInfo& info);

    /// Moves the target networks that fraction of the way towards the trained ones.
    void SyncTargets(float fraction) const;
    /// Gives the critic and the actor new weights, and their copies the same.
    void SetRandomWeights() const;

    ObjectPtr<IGraph> Actor;
    ObjectPtr<IGraph> TargetActor;
    ObjectPtr<IGraph> Critic;         ///< Judges `CurrentActionInput` in the state of `CriticInputs`.
    ObjectPtr<IGraph> CriticOnActor;  ///< Judges the actor's action in that state.
    ObjectPtr<IGraph> TargetCritic;   ///< Judges the target actor's action in the state of `TargetCriticInputs`.

    ObjectPtr<IBufferInputInternal> CurrentActionInput;
    // All four have the keys of the actor's buffer inputs.
    BufferInputMap ActorInputs;
    BufferInputMap TargetActorInputs;
    BufferInputMap CriticInputs;
    BufferInputMap TargetCriticInputs;
};

}  // namespace Brackenwold
