/*
 * Tests how the PPO and A2C batchers turn stored trajectories into advantages and value targets,
 * with and without curiosity rewards. A test picks a batcher together with a matching agent,
 * records steps, and calls Process, which succeeds once the store holds enough experiences. As the
 * value of a state is the state itself, the expected numbers can be worked out by hand. Curiosity
 * must be added before the batcher is made, because the module is handed over at creation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/object_factory.h"
#include "support/agent_rig.h"
#include "support/log_capture.h"
#include "support/matrices.h"
#include "support/seed.h"
#include "training/batchers/a2c_state_batcher.h"
#include "training/batchers/ppo_state_batcher.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;
using Floats = std::vector<float>;

/// A state is one number, which is also its value. Gamma and lambda are 0.5.
class TrajectoryBatchers : public testing::Test {
protected:
    TrajectoryStateBatcherCInfo Head(int32_t trajectorySize) const {
        return {{rig_.Store.Get(), "Agent"},
                rig_.Context.Get(),
                rig_.Graph.Get(),
                curiosity_.Get(),
                {"Action"},
                "State",
                trajectorySize,
                0.5f};
    }

    void UsePPO(int32_t trajectorySize, bool normalize) {
        batcher_ =
            ObjectFactory::MakeObject<PPOStateBatcher>(PPOStateBatcherCInfo{Head(trajectorySize), 2, 0.5f, normalize});
        // PPO discounts on its own from single rewards, so the agent neither looks ahead nor
        // discounts.
        agent_ = CreateAgent({rig_.Store.Get(), "Agent", {"Action"}, 0, 1.0f});
    }

    void UseA2C(int32_t trajectorySize) {
        // The 1 agrees with the look-ahead steps of the agent below, as does the gamma of 0.5. The
        // batcher must weight the look-ahead state to match the sums that the agent has stored.
        batcher_ = ObjectFactory::MakeObject<A2CStateBatcher>(A2CStateBatcherCInfo{Head(trajectorySize), 1});
        agent_ = CreateAgent({rig_.Store.Get(), "Agent", {"Action"}, 1, 0.5f});
    }

    void AddCuriosity() {
        SeedTest();
        const char* action = "Action";
        CuriosityModuleCInfo info;
        info.Context = rig_.Context.Get();
        info.Graph = rig_.Graph.Get();
        // The info only points at this local, which therefore has to live until the module is
        // created.
        info.ActionNodeNames = &action;
        info.ActionNodeCount = 1;
        info.NormalizeRewards = true;
        curiosity_ = CreateCuriosityModule(info);
    }

    void Record(const Floats& states, const Floats& rewards) const {
        for (size_t i = 0; i < states.size(); ++i) {
            // The action is the negated state, so a row of actions shows which step it came from.
            RecordStep(*agent_, {states[i]}, {-states[i]}, rewards[i]);
        }
    }

    /// A finished episode of three steps, and two of one that goes on.
    void RecordForPPO() const {
        Record({1, 2, 4}, {1, 0, 2});
        agent_->EndEpisode();
        // The steps with 10 and 0 do not become rows. The 10 serves as the state after 6, which
        // gives that step the error 3 + 0.5 * 10 - 6 = 2.
        Record({2, 6, 10, 0}, {1, 3, 0, 0});
    }

    bool Process() const {
        bool hasTrained = false;
        const bool result = batcher_->ProcessBatches([&] { hasTrained = true; });
        // The training callback must run exactly when success is reported.
        EXPECT_EQ(result, hasTrained);
        return result;
    }

    Floats Advantages() const { return ValuesOf(batcher_->GetAdvantages()); }
    Floats Targets() const { return ValuesOf(batcher_->GetValueTargets()); }
    Floats CuriosityRewards() const { return ValuesOf(curiosity_->GetRewards()); }
    int StoredCount() const {
        return Cast<IAgentDataStoreInternal>(rig_.Store.Get())->GetExperienceCount(HashString("Agent"));
    }

    // Declared first and so destroyed last, since the members below are created with raw pointers
    // into it.
    const AgentRig rig_{CreateContext(DeviceType::Cpu).Get(),
                        PolicyOf({BufferEntry("State", 1), HeadEntry("Action", "State", 1)})};
    ObjectPtr<ICuriosityModuleInternal> curiosity_;
    ObjectPtr<ITrajectoryStateBatcher> batcher_;
    ObjectPtr<IAgent> agent_;
};

TEST_F(TrajectoryBatchers, PPOEstimatesAdvantagesWithinEachEpisode) {
    UsePPO(5, false);
    RecordForPPO();
    // From the last step back, each advantage is the error plus 0.25 times the next advantage: -2,
    // then 0 - 0.5 = -0.5, then 1 - 0.125 = 0.875. The sum starts anew at row 3, where the other
    // episode begins. A target is the advantage plus the value, as in 0.875 + 1.
    ASSERT_TRUE(Process());
    // The one-step errors are 1, 0, -2 and 2, 2.
    EXPECT_THAT(Advantages(), ElementsAre(0.875f, -0.5f, -2, 2.5f, 2));
    EXPECT_THAT(Targets(), ElementsAre(1.875f, 1.5f, 2, 4.5f, 8));
    EXPECT_THAT(batcher_->GetSessionStarts(), ElementsAre(0, 3));

    // The batch takes rows 4 and 1 in that order, for advantages, targets and actions alike.
    batcher_->SetBatch({4, 1}, 2);
    EXPECT_THAT(Advantages(), ElementsAre(2, -0.5f));
    EXPECT_THAT(Targets(), ElementsAre(8, 1.5f));
    EXPECT_THAT(ValuesOf(batcher_->GetActionEntries().at(HashString("Action")).BatchValues), ElementsAre(-6, -2));
}

TEST_F(TrajectoryBatchers, PPONormalizesTheAdvantagesButNotTheTargets) {
    UsePPO(1, true);
    Record({0.25f}, {1});
    agent_->EndEpisode();
    ASSERT_TRUE(Process());
    EXPECT_THAT(Advantages(), ElementsAre(0)) << "a single row has no deviation";

    // The first step is still in the store after training, so the next batch has three rows. Their
    // advantages 0.75, 2.75 and 4.75 have mean 2.75 and sample deviation 2, which gives -1, 0 and
    // 1.
    for (const float reward : {3.0f, 5.0f}) {
        Record({0.25f}, {reward});
        agent_->EndEpisode();
    }
    ASSERT_TRUE(Process());
    EXPECT_THAT(Advantages(), Pointwise(FloatNear(1e-6f), Floats{-1, 0, 1}));
    EXPECT_THAT(Targets(), ElementsAre(1, 3, 5));
}

TEST_F(TrajectoryBatchers, PPOAddsCuriosityToEveryStepButATerminalOne) {
    AddCuriosity();
    UsePPO(5, false);
    RecordForPPO();
    ASSERT_TRUE(Process());
    const Floats c = CuriosityRewards();
    // Without a positive reward on the terminal step, leaving it out would make no difference to
    // the result.
    ASSERT_GT(c.at(2), 0);
    // A later curiosity reward reaches an earlier step with the factor 0.25, like any other error.
    const Floats expected = {0.875f + c[0] + c[1] / 4, -0.5f + c[1], -2, 2.5f + c[3] + c[4] / 4, 2 + c[4]};
    EXPECT_THAT(Advantages(), Pointwise(FloatNear(1e-5f), expected));
}

TEST_F(TrajectoryBatchers, A2CBootstrapsOnlyWhereThereIsALookAheadState) {
    UseA2C(5);
    Record({1, 2, 4, 8, 16}, {1, 2, 3, 4, 5});
    // The episode is still open, so its last steps have not reached the store and the trajectory
    // is too short. What is stored stays there for the next attempt.
    EXPECT_FALSE(Process());
    agent_->EndEpisode();
    ASSERT_TRUE(Process());
    // Two rewards and a quarter of the value two steps on; then the rest of the episode.
    Floats targets = {2 + 1, 3.5f + 2, 6.25f, 6.5f, 5};
    EXPECT_EQ(Targets(), targets);
    // An advantage is the target minus the value of the state, as in 3 - 1 and 5 - 16.
    EXPECT_THAT(Advantages(), ElementsAre(2, 3.5f, 2.25f, -1.5f, -11));

    AddCuriosity();
    UseA2C(5);
    // The new batcher works on the experiences that are still in the store from before.
    ASSERT_TRUE(Process());
    for (size_t i = 0; i < targets.size(); ++i) {
        // Unlike with PPO, the last step of the episode gets its curiosity reward too.
        targets[i] += CuriosityRewards().at(i);
    }
    EXPECT_THAT(Targets(), Pointwise(FloatNear(1e-5f), targets));
}

TEST_F(TrajectoryBatchers, AnEmptyStoreIsTooLittleForAnyTrajectorySize) {
    UseA2C(0);
    EXPECT_FALSE(Process());
}

TEST_F(TrajectoryBatchers, AMisfitIsTrainedOnByPPOAndDiscardedByA2C) {
    LogCapture log;
    UsePPO(2, false);
    Record({1}, {1});
    // This state has two values where the input takes one, so its row cannot be set.
    RecordStep(*agent_, {1, 2}, {0}, 1);
    agent_->EndEpisode();
    EXPECT_TRUE(Process());
    EXPECT_TRUE(log.TakeWarning("Data dimension does not match. Expected 1, got 2"));

    UseA2C(2);
    EXPECT_FALSE(Process());
    // The experiences that PPO had left in the store are gone after A2C has met the misfit.
    EXPECT_EQ(StoredCount(), 0);
}

TEST_F(TrajectoryBatchers, ATrajectoryThatFeedsNoInputIsAbandoned) {
    LogCapture log;
    // The first pass runs without curiosity and the second with it, as the module is added at the
    // end of the loop. That changes which check reports the missing "State".
    for (const char* reason : {"Check that an observation was recorded", "Missing observation data for 'State'"}) {
        UsePPO(2, false);
        for (const float value : {1.0f, 2.0f}) {
            agent_->StartNewExperience();
            agent_->RecordObservation("Misspelt", &value, 1);
            agent_->RecordAction("Action", &value, 1);
        }
        agent_->EndEpisode();
        EXPECT_FALSE(Process());
        EXPECT_TRUE(log.TakeError(reason));
        EXPECT_EQ(StoredCount(), 0);

        RecordForPPO();
        // The same batcher and agent recover with proper observations, since the unusable
        // experiences were removed.
        EXPECT_TRUE(Process());
        // PPO keeps what it has trained on, so the store is emptied by hand for the next pass.
        rig_.Store->ClearAllExperiences();
        AddCuriosity();
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
