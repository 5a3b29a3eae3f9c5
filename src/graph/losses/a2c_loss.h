#pragma once

#include "graph/losses/actor_critic_loss.h"

namespace Brackenwold {

using A2CLossCInfo = ActorCriticLossCInfo;

class IA2CLoss : public Interface<IA2CLoss, IActorCriticLoss> {};

/// The plain policy gradient: each action's log-probability, weighted by its advantage.
class A2CLoss final : public Implements<A2CLoss, ActorCriticLoss, IA2CLoss> {
public:
    explicit A2CLoss(const A2CLossCInfo& info) : Implements(info) {}

private:
    int AddPolicyObjective(size_t /*index*/, int logProbability, int advantages) override {
        return Context().Multiply(advantages, logProbability);
    }
};

/// Null, with a log line, when a node or a matrix is missing.
inline ObjectPtr<IA2CLoss> CreateA2CLoss(const A2CLossCInfo& info) {
    return ObjectFactory::CreateObject<A2CLoss>(info);
}

}  // namespace Brackenwold
