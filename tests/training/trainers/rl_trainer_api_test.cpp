/*
 * Checks that the C interface creates and drives the reinforcement learning trainers just as the
 * C++ interface does. Outcome trains a trainer from a fixed seed, compares the C getters with the
 * object's own, and returns its record and the policy's weights as bytes. Two trainers whose
 * settings arrived alike give equal bytes, so each kind is run once from a flat record and once
 * from a creation info. A last test covers handles of the wrong kind and null handles.
 */
#include <gtest/gtest.h>

#include "brackenwold/c_api.h"
#include "capi/boundary.h"
#include "support/agent_rig.h"
#include "support/bytes.h"
#include "support/log_capture.h"
#include "support/owned_handle.h"
#include "support/seed.h"

namespace Brackenwold::Testing {
namespace {

constexpr const char* kNames[] = {"Action"};
// Must hold the same values as kTraining below, since one feeds the flat records and the other the
// creation infos they are compared with.
constexpr GradientDescentTrainingInfoFlat kFlatTraining = {1, 0, 0, 0, 0, 0, 0.02f, 0.8f, 0.9f, 1e-7f};
constexpr GradientDescentTrainingInfo kTraining = {true, 0, 0, 0, 0, 0, 0.02f, 0.8f, 0.9f, 1e-7f};

/// The weights and the trainer's record after some training from the test's seed. Every setting leaves its mark on
/// them.
template <class Create>
Bytes Outcome(const std::string& policy, Create create) {
    SeedTest();
    const AgentRig rig(CreateContext(DeviceType::Cpu).Get(), policy);
    const Owned trainer =
        create(rig, AsHandle(rig.Context.Get()), AsHandle(rig.Store.Get()), AsHandle(rig.Graph.Get()));
    const Owned agent = RLTrainer_CreateAgent(trainer);
    for (int i = 0; i < 30; ++i) {
        const auto x = static_cast<float>(i % 7);
        RecordStep(*GetRawPointer<IAgent>(agent), {x}, {x / 9}, 1 - x);
        RLTrainer_Step(trainer);
    }
    auto& object = *GetRawPointer<IRLTrainer>(trainer);
    // Without this, two trainers that never got as far as training could pass as equal.
    EXPECT_GT(RLTrainer_GetGenerationCount(trainer), 0);
    EXPECT_EQ(RLTrainer_GetLoss(trainer), object.GetLoss());
    // The kind is found by casting, and what is neither PPO nor A2C is taken for D4PG, whose
    // general loss is that of the actor.
    if (auto* ppo = Cast<IPPOTrainer>(&object)) {
        EXPECT_EQ(PPOTrainer_GetPolicyLoss(trainer), ppo->GetPolicyLoss());
        EXPECT_EQ(PPOTrainer_GetValueLoss(trainer), ppo->GetValueLoss());
        EXPECT_EQ(PPOTrainer_GetEntropyLoss(trainer), ppo->GetEntropyLoss());
    } else if (auto* a2c = Cast<IA2CTrainer>(&object)) {
        EXPECT_EQ(A2CTrainer_GetPolicyLoss(trainer), a2c->GetPolicyLoss());
        EXPECT_EQ(A2CTrainer_GetValueLoss(trainer), a2c->GetValueLoss());
        EXPECT_EQ(A2CTrainer_GetEntropyLoss(trainer), a2c->GetEntropyLoss());
    } else {
        EXPECT_EQ(D4PGTrainer_GetActorLoss(trainer), object.GetLoss());
        EXPECT_EQ(D4PGTrainer_GetCriticLoss(trainer), Cast<ID4PGTrainer>(&object)->GetCriticLoss());
    }

    // The record has to be taken before the reset below, which sets the generation back to 0.
    Bytes outcome = RecordOf(object);
    const Bytes weights = RecordOf(*rig.Graph);
    outcome.insert(outcome.end(), weights.begin(), weights.end());
    RLTrainer_Reset(trainer);
    EXPECT_EQ(RLTrainer_GetGenerationCount(trainer), 0);
    return outcome;
}

// The part that all three creation infos begin with. The flat records spell out the same values by
// hand, such as 0.9 and the final 2, so a change here has to be made there too.
RLTrainerCInfo Head(const AgentRig& rig) {
    return {{}, rig.Context.Get(), rig.Store.Get(), "Agent", kNames, 1, 0.9f, kTraining, 2};
}

TEST(RLTrainerApi, FlatRecordsMakeTheSameTrainersAsCreationInfos) {
    const auto flatPPO = [](const AgentRig&, Handle context, Handle store, Handle graph) {
        // Neighbouring numbers mostly differ, so two swapped fields would change the training and
        // with it the bytes. The same holds for the A2C and D4PG records.
        const PPOTrainerCInfoFlat info = {nullptr,       context, store, "Agent", kNames,  1,    0.9f,
                                          kFlatTraining, 2,       graph, nullptr, "Value", 0.7f, 0.05f,
                                          0.01f,         0.8f,    9,     4,       3,       1};
        return PPOTrainer_CreateInstance(&info);
    };
    // The handles are swallowed by `auto...`, as this variant takes the objects straight from the
    // rig. Outcome can thus call both variants alike.
    const auto ppo = [](const AgentRig& rig, auto...) {
        return ToFlat(CreatePPOTrainer(
            {{Head(rig), rig.Graph.Get(), nullptr, "Value", 0.7f, 0.05f}, 0.01f, 0.8f, 9, 4, 3, true}));
    };
    EXPECT_EQ(Outcome(GaussianPolicy(1, 1), flatPPO), Outcome(GaussianPolicy(1, 1), ppo));

    const auto flatA2C = [](const AgentRig&, Handle context, Handle store, Handle graph) {
        const A2CTrainerCInfoFlat info = {nullptr, context, store,   "Agent", kNames, 1,     0.9f, kFlatTraining,
                                          2,       graph,   nullptr, "Value", 0.7f,   0.05f, 3,    9};
        return A2CTrainer_CreateInstance(&info);
    };
    const auto a2c = [](const AgentRig& rig, auto...) {
        return ToFlat(CreateA2CTrainer({{Head(rig), rig.Graph.Get(), nullptr, "Value", 0.7f, 0.05f}, 3, 9}));
    };
    EXPECT_EQ(Outcome(GaussianPolicy(1, 1), flatA2C), Outcome(GaussianPolicy(1, 1), a2c));

    const auto flatD4PG = [](const AgentRig&, Handle context, Handle store, Handle graph) {
        const D4PGTrainerCInfoFlat info = {nullptr, context, store, "Agent", kNames, 1, 0.9f, kFlatTraining,
                                           2,       graph,   6,     7,       -8,     3, 12,   4,
                                           1,       5,       2,     0.3f};
        return D4PGTrainer_CreateInstance(&info);
    };
    const auto d4pg = [](const AgentRig& rig, auto...) {
        return ToFlat(CreateD4PGTrainer({Head(rig), rig.Graph.Get(), 6, 7, -8, 3, 12, 4, 1, 5, 2, 0.3f}));
    };
    EXPECT_EQ(Outcome(DeterministicPolicy(1, 1), flatD4PG), Outcome(DeterministicPolicy(1, 1), d4pg));
}

TEST(RLTrainerApi, AHandleOfAnotherKindGivesTheFailureValue) {
    LogCapture log;
    const AgentRig rig(CreateContext(DeviceType::Cpu).Get(), ChoicePolicy(1, 2));
    const Owned a2c = ToFlat(CreateA2CTrainer(rig.A2C()));
    // The handle is valid but belongs to an A2C trainer. The failure value differs between
    // getters: 100000 for the losses of one kind of trainer, 10000 for the general loss, -1 for
    // the generation count.
    EXPECT_EQ(PPOTrainer_GetValueLoss(a2c), 100000.0f);
    EXPECT_TRUE(log.TakeError("PPOTrainer_GetValueLoss(#) - Invalid object"));
    EXPECT_EQ(D4PGTrainer_GetCriticLoss(a2c), 100000.0f);
    EXPECT_EQ(RLTrainer_GetLoss(AsHandle(rig.Graph.Get())), 10000.0f);
    EXPECT_EQ(RLTrainer_GetGenerationCount(nullptr), -1);
    EXPECT_EQ(RLTrainer_CreateAgent(nullptr), nullptr);
}

}  // namespace
}  // namespace Brackenwold::Testing
