#pragma once

#include <cstdint>
#include <iosfwd>

#include "brackenwold/context.h"

// Each trainer on its task, on any context. The seed is that of the world; weights and draws come from the library's
// engine, which the caller seeds.

namespace Brackenwold::Testing {

struct LearningOutcome {
    bool Passed = false;
    int Steps = 0;       ///< Of the world, until the first pass or the end of the budget.
    float Score = 0.0f;  ///< Of the greedy policy at that point.
};

std::ostream& operator<<(std::ostream& stream, const LearningOutcome& outcome);

/// Balance the pole for 150 steps on average, within 50,000 and 60,000 steps.
LearningOutcome LearnCartPoleByPPO(IContext* context, uint32_t seed);
LearningOutcome LearnCartPoleByA2C(IContext* context, uint32_t seed);
/// Answer x in [-1, 1] with x / 2, to a mean squared error below 0.01 after 10,000 episodes of one step.
LearningOutcome LearnHalvingByPPO(IContext* context, uint32_t seed);
/// Swing the pendulum up for a mean total reward of -400, within 12,000 steps.
LearningOutcome LearnPendulumByD4PG(IContext* context, uint32_t seed);

}  // namespace Brackenwold::Testing
