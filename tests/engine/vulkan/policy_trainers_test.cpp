/*
 * Trains small policies on the GPU and on the CPU and expects the same losses from both. Each test
 * hands over a function that makes a trainer from a rig, feeds it ten fixed steps, lets it train
 * once and returns its losses. That function runs once for each back end from the same seed, and
 * the two lists are compared number by number.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/vulkan/gpu_test.h"
#include "support/agent_rig.h"
#include "support/seed.h"

namespace Brackenwold::Testing {
namespace {

using Floats = std::vector<float>;

class GpuPolicyTrainers : public GpuTest {
protected:
    /// `report` makes a trainer, trains it and gives its losses.
    template <class Report>
    void ExpectSameAsOnTheCpu(const std::string& policy, Report report) {
        const auto on = [&](IContext* context) {
            // Seeding belongs inside, before each back end's run: the first run uses up random
            // numbers, and the order in which the two calls below are evaluated is not fixed.
            SeedTest();
            return report(AgentRig(context, policy));
        };
        EXPECT_THAT(on(gpu.Get()), testing::Pointwise(testing::FloatNear(1e-3f), on(cpu.Get())));
        EXPECT_TRUE(log.IsQuiet());
    }

    static void Train(IRLTrainer& trainer) {
        const ObjectPtr<IAgent> agent = trainer.CreateAgent();
        // Ten steps are more than the trajectories and batches of eight set below, so one Step has
        // enough to train on.
        for (int i = 0; i < 10; ++i) {
            const auto x = static_cast<float>(i);
            RecordStep(*agent, {std::sin(x), x / 10}, {static_cast<float>(i % 2)}, std::cos(x));
        }
        trainer.Step();
        // If nothing had been trained, both back ends would agree for no good reason.
        EXPECT_GT(trainer.GetGenerationCount(), 0);
    }

    /// The terms are asked for once the inputs hold the host's single row again.
    static Floats LossesOf(IActorCriticTrainer& trainer) {
        // Before any training there is no loss to report, so the numbers returned below stem from
        // the Step in Train.
        EXPECT_EQ(trainer.GetPolicyLoss(), kNoLoss);
        Train(trainer);
        return {trainer.GetLoss(), trainer.GetPolicyLoss(), trainer.GetValueLoss(), trainer.GetEntropyLoss()};
    }
};

TEST_F(GpuPolicyTrainers, PPOReportsTheTermsOfItsLastBatch) {
    ExpectSameAsOnTheCpu(GaussianPolicy(2, 1), [](const AgentRig& rig) {
        PPOTrainerCInfo info = rig.PPO();
        info.TrajectorySize = 8;
        // Eight steps do not divide evenly into batches of five.
        info.BatchSize = 5;
        info.EpochCount = 2;
        return LossesOf(*CreatePPOTrainer(info));
    });
}

TEST_F(GpuPolicyTrainers, A2CReportsTheTermsOfItsLastBatch) {
    ExpectSameAsOnTheCpu(ChoicePolicy(2, 2), [](const AgentRig& rig) {
        A2CTrainerCInfo info = rig.A2C();
        info.TrajectorySize = 8;
        return LossesOf(*CreateA2CTrainer(info));
    });
}

TEST_F(GpuPolicyTrainers, D4PGHasTheSameLosses) {
    ExpectSameAsOnTheCpu(DeterministicPolicy(2, 1), [](const AgentRig& rig) {
        D4PGTrainerCInfo info = rig.D4PG();
        info.BatchSize = 8;
        const ObjectPtr<ID4PGTrainer> trainer = CreateD4PGTrainer(info);
        Train(*trainer);
        // This trainer has a critic and an actor loss in place of the four terms, so it does
        // without LossesOf.
        return Floats{trainer->GetCriticLoss(), trainer->GetActorLoss()};
    });
}

}  // namespace
}  // namespace Brackenwold::Testing
