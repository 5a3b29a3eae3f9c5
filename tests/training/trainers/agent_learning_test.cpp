/*
 * Runs whole learning tasks on the CPU, each from the test's seed, and requires that the task
 * reports success and that nothing was logged.
 */
#include "support/agent_learning.h"

#include <gtest/gtest.h>

#include <iostream>

#include "support/log_capture.h"
#include "support/seed.h"

namespace Brackenwold::Testing {
namespace {

void ExpectToLearn(LearningOutcome (*task)(IContext*, uint32_t)) {
    const LogCapture log;
    const LearningOutcome outcome = task(CreateContext(DeviceType::Cpu).Get(), SeedTest());
    // Printed ahead of the checks, so the figures of a failed run stand next to its failure.
    std::cout << outcome << '\n';
    EXPECT_TRUE(outcome.Passed);
    EXPECT_TRUE(log.IsQuiet());
}

TEST(AgentsLearn, PPOBalancesThePole) {
    ExpectToLearn(LearnCartPoleByPPO);
}

TEST(AgentsLearn, PPOFindsAContinuousAnswer) {
    ExpectToLearn(LearnHalvingByPPO);
}

TEST(AgentsLearn, A2CBalancesThePole) {
    ExpectToLearn(LearnCartPoleByA2C);
}

TEST(AgentsLearn, D4PGSwingsThePendulumUp) {
    ExpectToLearn(LearnPendulumByD4PG);
}

}  // namespace
}  // namespace Brackenwold::Testing
