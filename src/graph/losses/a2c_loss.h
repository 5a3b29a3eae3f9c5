/*
 * Supplies the policy objective of the actor-critic loss, the log probability of the actions taken
 * times their advantages, which the base averages and negates.
 */
#pragma once

#include "graph/losses/actor_critic_loss.h"

namespace Brackenwold {

class A2CLoss final : public Implements<A2CLoss, ActorCriticLoss, IA2CLoss> {
public:
    explicit A2CLoss(const ActorCriticLossCInfo& info) : Implements(info) {}

private:
    int AddPolicyObjective(size_t /*index*/, int logProbability, int advantages) override {
        return Context().Multiply(advantages, logProbability);
    }
};

}  // namespace Brackenwold
