/*
 * Tests the PPO, A2C and D4PG trainers, first for what they share and then each for its own rules.
 * Agents made by a trainer write experiences into the rig's store, and Step trains on them once
 * there are enough. The helpers shrink every trainer to 8 experiences, which TrainOnce supplies
 * exactly, so one call means one training step. Most checks compare the bytes of records, of the
 * graph for the policy's weights and of the trainer for its whole state. The shared tests also
 * require a log without complaints.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/object_factory.h"
#include "engine/engine_context.h"
#include "support/agent_rig.h"
#include "support/bytes.h"
#include "support/definitions.h"
#include "support/log_capture.h"
#include "support/memory_assets.h"
#include "support/seed.h"
#include "training/agents/agent_data_store_internal.h"
#include "training/trainers/d4pg_networks.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

enum class Kind { PPO, A2C, D4PG };

std::string NameOfKind(const testing::TestParamInfo<Kind>& test) {
    return std::array{"PPO", "A2C", "D4PG"}.at(static_cast<size_t>(test.param));
}

AgentRig MakeRig(Kind kind, const std::string& hiddenType = "Linear") {
    // D4PG gets a policy with one continuous action, the others a choice between two. Both read a
    // "State" of two values.
    AgentRig rig(CreateContext(DeviceType::Cpu).Get(),
                 kind == Kind::D4PG ? DeterministicPolicy(2, 1, hiddenType) : ChoicePolicy(2, 2, hiddenType));
    rig.Store = CreateAgentDataStore({{}, 100});  // A replay ring is allocated whole.
    return rig;
}

/// These all train on 8 experiences.
PPOTrainerCInfo SmallPPO(const AgentRig& rig) {
    // Two epochs make two generations per step. The batches of 3 split the 8 experiences unevenly
    // into 3, 3 and 2.
    PPOTrainerCInfo info = rig.PPO();
    info.TrajectorySize = 8;
    info.BatchSize = 3;
    info.EpochCount = 2;
    return info;
}

A2CTrainerCInfo SmallA2C(const AgentRig& rig) {
    A2CTrainerCInfo info = rig.A2C();
    info.TrajectorySize = 8;
    return info;
}

D4PGTrainerCInfo SmallD4PG(const AgentRig& rig) {
    D4PGTrainerCInfo info = rig.D4PG();
    info.CriticNeuronCount = 3;
    info.AtomCount = 5;
    info.BatchSize = 8;
    return info;
}

ObjectPtr<IRLTrainer> MakeTrainer(Kind kind, const AgentRig& rig, const char* resourceName = nullptr) {
    // Takes the info by value and generically, so the same two changes serve all three types. The
    // longer episode of TrainOnce, with 5 experiences, does not fit into one sequence of 3.
    const auto named = [&](auto info) {
        info.ResourceName = resourceName;
        info.SequenceLength = 3;
        return info;
    };
    switch (kind) {
        case Kind::PPO:
            return CreatePPOTrainer(named(SmallPPO(rig)));
        case Kind::A2C:
            return CreateA2CTrainer(named(SmallA2C(rig)));
        default:
            return CreateD4PGTrainer(named(SmallD4PG(rig)));
    }
}

void RecordEpisode(IAgent& agent, int length) {
    for (int i = 0; i < length; ++i) {
        const auto step = static_cast<float>(i);
        // The action alternates between 0 and 1, which is valid both as a choice between two and
        // as a continuous value.
        RecordStep(agent, {std::sin(step), 0.1f * step}, {static_cast<float>(i % 2)}, std::cos(step));
    }
    agent.EndEpisode();
}

// The two episodes add up to the 8 experiences that a small trainer needs. The agent is released
// on return, but what it recorded stays in the store.
void TrainOnce(IRLTrainer& trainer) {
    const ObjectPtr<IAgent> agent = trainer.CreateAgent();
    RecordEpisode(*agent, 3);
    RecordEpisode(*agent, 5);
    trainer.Step();
}

int StoredCount(const AgentRig& rig) {
    return Cast<IAgentDataStoreInternal>(rig.Store.Get())->GetExperienceCount(HashString("Agent"));
}

class EveryRLTrainer : public testing::TestWithParam<Kind> {
protected:
    EveryRLTrainer() { SeedTest(); }

    // PPO counts a generation for each of its two epochs, while the other trainers count one per
    // step.
    static int GenerationsPerStep() { return GetParam() == Kind::PPO ? 2 : 1; }

    LogCapture log_;
};

INSTANTIATE_TEST_SUITE_P(, EveryRLTrainer, testing::Values(Kind::PPO, Kind::A2C, Kind::D4PG), NameOfKind);

TEST_P(EveryRLTrainer, WaitsForEnoughExperiencesAndGivesTheInputsBack) {
    const AgentRig rig = MakeRig(GetParam());
    const ObjectPtr<IRLTrainer> trainer = MakeTrainer(GetParam(), rig);
    const ObjectPtr<IAgent> agent = trainer->CreateAgent();
    const Bytes weights = RecordOf(*rig.Graph);
    // One experience short of the 8 needed, so the step must leave loss, weights and store as they
    // are.
    RecordEpisode(*agent, 7);
    trainer->Step();
    EXPECT_EQ(trainer->GetGenerationCount(), 0);
    EXPECT_EQ(trainer->GetLoss(), kNoLoss);
    EXPECT_EQ(RecordOf(*rig.Graph), weights);
    EXPECT_EQ(StoredCount(rig), 7);

    // Gives the host's input a recognisable single row, which training on 8 rows must not leave
    // replaced.
    rig.Evaluate("State", {5, 6});
    RecordEpisode(*agent, 1);
    trainer->Step();
    EXPECT_EQ(trainer->GetGenerationCount(), GenerationsPerStep());
    // A NaN fails here too, since every comparison with it is false.
    EXPECT_LT(std::abs(trainer->GetLoss()), 100);
    EXPECT_NE(RecordOf(*rig.Graph), weights);
    // D4PG replays old experiences and keeps them, whereas PPO and A2C use up what they trained
    // on.
    EXPECT_EQ(StoredCount(rig), GetParam() == Kind::D4PG ? 8 : 0);
    const ObjectPtr<IMatrix> state = rig.Graph->GetNode("State")->Execute();
    EXPECT_EQ(state->RowCount(), 1);
    EXPECT_EQ(state->GetValue(0, 1), 6);

    const Bytes trained = RecordOf(*rig.Graph);
    trainer->Reset();
    EXPECT_EQ(trainer->GetGenerationCount(), 0);
    // Resetting D4PG changes the weights of the policy as well. PPO and A2C leave the graph as
    // trained.
    EXPECT_EQ(RecordOf(*rig.Graph) == trained, GetParam() != Kind::D4PG);
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_P(EveryRLTrainer, TrainsARecurrentPolicyAndKeepsTheHostsState) {
    const AgentRig rig = MakeRig(GetParam(), "LSTM");
    const ObjectPtr<IRLTrainer> trainer = MakeTrainer(GetParam(), rig);
    const std::vector<float> withoutMemory = rig.Evaluate("Hidden", {1, 2});
    rig.Graph->StepNeuronLayers(false);
    const std::vector<float> withMemory = rig.Evaluate("Hidden", {1, 2});
    // Makes sure the recurrent state shows in the output at all, or the later comparisons could
    // not detect its loss.
    ASSERT_NE(withMemory, withoutMemory);
    const Bytes weights = RecordOf(*rig.Graph);

    TrainOnce(*trainer);
    TrainOnce(*trainer);
    EXPECT_EQ(trainer->GetGenerationCount(), 2 * GenerationsPerStep());
    EXPECT_LT(std::abs(trainer->GetLoss()), 100);
    EXPECT_NE(rig.Evaluate("Hidden", {1, 2}), withMemory);
    // With the old weights put back, only the recurrent state could still make a difference, so
    // equal outputs prove that training left the host's state alone.
    ASSERT_EQ(ReadRecord(*rig.Graph, weights), ResultCode::Success);
    EXPECT_EQ(rig.Evaluate("Hidden", {1, 2}), withMemory);
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_P(EveryRLTrainer, NeitherCutsNorLearnsFromTheMemoryOfTheHostsAgents) {
    const std::vector<float> crowd(24, 1.0f);  // 12 rows, where a step trains on 8.
    const auto lossOfOneStep = [&](bool withMemory) {
        // Seeded anew in each call, so that both runs begin with the same weights and draws, and
        // differ only in the host's memory.
        SeedTest();
        const AgentRig rig = MakeRig(GetParam(), "LSTM");
        const ObjectPtr<IRLTrainer> trainer = MakeTrainer(GetParam(), rig);
        const Bytes weights = RecordOf(*rig.Graph);
        if (withMemory) {
            rig.Evaluate("Hidden", crowd);
            rig.Graph->StepNeuronLayers(false);
        }
        // The host's state covers 12 rows. Training on 8 must neither shrink it nor write into it,
        // which the same evaluation after the step shows.
        const std::vector<float> before = rig.Evaluate("Hidden", crowd);
        TrainOnce(*trainer);
        EXPECT_EQ(ReadRecord(*rig.Graph, weights), ResultCode::Success);
        EXPECT_EQ(rig.Evaluate("Hidden", crowd), before);
        return trainer->GetLoss();
    };
    // Equal losses mean that the training sequences did not start from the state the host had
    // built up.
    EXPECT_EQ(lossOfOneStep(true), lossOfOneStep(false));
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_P(EveryRLTrainer, TrainsOnAfterTheContextAndTheStoreWereCleared) {
    const AgentRig rig = MakeRig(GetParam());
    const ObjectPtr<IRLTrainer> trainer = MakeTrainer(GetParam(), rig);
    const ObjectPtr<IAgent> agent = trainer->CreateAgent();
    TrainOnce(*trainer);
    Cast<IEngineContext>(rig.Context.Get())->Clear();
    rig.Store->ClearAllExperiences();

    const Bytes weights = RecordOf(*rig.Graph);
    // The agent was made before both were cleared and must still be able to record. With the store
    // empty, these 8 experiences are all there is to train on.
    RecordEpisode(*agent, 8);
    trainer->Step();
    EXPECT_NE(RecordOf(*rig.Graph), weights);
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_P(EveryRLTrainer, ResumesFromItsRecordAndRefusesADamagedOne) {
    const MemoryAssets assets;
    const AgentRig rig = MakeRig(GetParam());
    const ObjectPtr<IRLTrainer> trainer = MakeTrainer(GetParam(), rig, "Trainer");
    EXPECT_EQ(trainer->GetLastLoadResult(), ResultCode::AssetNotFound);
    TrainOnce(*trainer);
    ASSERT_EQ(trainer->Save(nullptr), ResultCode::Success);
    const Bytes saved = RecordOf(*trainer);

    // The version and the generation; then the optimizer's version, generation and tensor count, or the critic's
    // version, layer count and first key.
    std::array<uint32_t, 5> head{};
    // Copied rather than read through a cast pointer, as the bytes need not be aligned for 32-bit
    // values.
    std::memcpy(head.data(), saved.data(), sizeof head);
    if (GetParam() == Kind::D4PG) {
        EXPECT_THAT(head, ElementsAre(0, 1, 0, 3, HashString("Critic Layer 1")));
    } else {
        EXPECT_THAT(head, ElementsAre(0, GenerationsPerStep(), 0, GenerationsPerStep(), 8));
    }

    const AgentRig otherRig = MakeRig(GetParam());
    const ObjectPtr<IRLTrainer> resumed = MakeTrainer(GetParam(), otherRig, "Trainer");
    EXPECT_EQ(resumed->GetGenerationCount(), GenerationsPerStep());
    // The new rig has other weights, but the trainer loaded its record on creation, so writing it
    // out again must give the same bytes.
    EXPECT_EQ(RecordOf(*resumed), saved);

    // Moves the trainer away from the saved state. If a refused record were applied even in part,
    // the comparison with `later` would show it.
    TrainOnce(*resumed);
    const Bytes later = RecordOf(*resumed);
    ExpectPrefixesRefused(*resumed, saved);
    // The rig is a temporary and gone after this statement, so the trainer has to keep alive what
    // it needs. Its record is intact but describes the tensors of another network.
    const ObjectPtr<IRLTrainer> recurrent = MakeTrainer(GetParam(), MakeRig(GetParam(), "LSTM"));
    EXPECT_NE(ReadRecord(*resumed, RecordOf(*recurrent)), ResultCode::Success);
    EXPECT_EQ(RecordOf(*resumed), later);
    EXPECT_EQ(resumed->Deserialize(nullptr), ResultCode::InvalidBuffer);
    EXPECT_TRUE(log_.TakeError("Trainer::Deserialize(#) - Invalid buffer"));
}

TEST_P(EveryRLTrainer, LeavesNothingAliveWhateverTheOrderOfRelease) {
    const size_t liveCount = ObjectFactory::LiveObjectCount();
    std::array<size_t, 5> order = {0, 1, 2, 3, 4};
    // The order starts sorted, so next_permutation runs through all 5! = 120 orders before it
    // returns false.
    do {
        std::array<ObjectPtr<IObject>, 5> objects;
        {
            const AgentRig rig = MakeRig(GetParam());
            const ObjectPtr<IRLTrainer> trainer = MakeTrainer(GetParam(), rig);
            // When this block ends, the array holds the test's last references, and each Reset
            // below gives up the test's hold on one object.
            objects = {trainer, trainer->CreateAgent(), rig.Graph, rig.Store, rig.Context};
        }
        // Whatever is still held goes on working.
        for (const size_t index : order) {
            // Casting an entry that was already reset gives null, so only objects the test still
            // holds are used.
            if (auto* agent = Cast<IAgent>(objects[1].Get())) {
                RecordEpisode(*agent, 8);
                // Leaves an episode open, so that the agent may also be released in the middle of
                // one.
                RecordStep(*agent, {0, 0}, {0}, 0);
            }
            if (auto* trainer = Cast<IRLTrainer>(objects[0].Get())) {
                trainer->Step();
            }
            if (auto* graph = Cast<IGraph>(objects[2].Get())) {
                graph->GetNode("Action")->Execute();
            }
            objects[index].Reset();
        }
        ASSERT_EQ(ObjectFactory::LiveObjectCount(), liveCount);
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_TRUE(log_.IsQuiet());
}

TEST(RLTrainers, RefuseInvalidCreationInfos) {
    LogCapture log;
    const AgentRig rig = MakeRig(Kind::PPO);
    const AgentRig actorRig = MakeRig(Kind::D4PG);
    // Each call breaks a single field of an otherwise valid info through a member pointer, so the
    // refusal can be traced to that field.
    const auto expectRefusal = [&](auto create, auto info, auto field, auto value, const char* message) {
        info.*field = value;
        EXPECT_FALSE(create(info)) << message;
        EXPECT_TRUE(log.TakeError(message));
    };
    const auto ppo = [&](auto... change) { expectRefusal(CreatePPOTrainer, rig.PPO(), change...); };
    const auto a2c = [&](auto... change) { expectRefusal(CreateA2CTrainer, rig.A2C(), change...); };
    const auto d4pg = [&](auto... change) { expectRefusal(CreateD4PGTrainer, actorRig.D4PG(), change...); };
    const char* const names[] = {nullptr, "", "Nothing"};

    using PPO = PPOTrainerCInfo;
    ppo(&PPO::AgentName, "", "class Brackenwold::RLTrainer::ValidateParameters(#) - Invalid agent name");
    ppo(&PPO::Context, nullptr, "Invalid context");
    ppo(&PPO::AgentDataStore, nullptr, "Invalid agent data store");
    ppo(&PPO::PolicyNodeCount, 0, "Must have at least one policy node");
    ppo(&PPO::PolicyNodeNames, nullptr, "Must have at least one policy node");
    ppo(&PPO::PolicyNodeNames, &names[0], "Invalid policy node name for index 0");
    // An empty name is left to the lookup in the graph.
    ppo(&PPO::PolicyNodeNames, &names[1], "ValidateParameters - Invalid policy node name for index 0");
    ppo(&PPO::PolicyNodeNames, &names[2], "ValidateParameters - Could not find policy node 'Nothing'");
    // NaN must be refused as well, which a check for "below 0 or above 1" would miss because both
    // comparisons are false.
    ppo(&PPO::Gamma, NAN, "Gamma (the reward discount factor) must be in the range [0..1]");
    ppo(&PPO::SequenceLength, 0, "Sequence length must be greater than 0");
    ppo(&PPO::Graph, nullptr, "ValidateParameters - Invalid graph");
    ppo(&PPO::ValueNodeName, nullptr, "Invalid value node name");
    ppo(&PPO::ValueNodeName, "Nothing", "Could not find value node 'Nothing'");
    ppo(&PPO::BatchSize, -1, "Batch size must be >= 0");
    ppo(&PPO::TrajectorySize, 0, "Trajectory size must be greater than 0");
    ppo(&PPO::EpochCount, 0, "Epoch count must be greater than 0");
    ppo(&PPO::GAELambda, 0.0f, "GAE lambda must be in the range (0..1]");

    a2c(&A2CTrainerCInfo::ValueNodeName, "Logits", "Value node must have an output dimension of 1. Got 2");
    a2c(&A2CTrainerCInfo::LookAheadSteps, -1, "look ahead steps must be >= 0");

    using D4PG = D4PGTrainerCInfo;
    // Here the empty name fails in the same early check as the agent name above, not in a lookup
    // in the graph as with PPO.
    d4pg(&D4PG::PolicyNodeNames, &names[1],
         "class Brackenwold::RLTrainer::ValidateParameters(#) - Invalid policy node name for index 0");
    D4PGTrainerCInfo blankName = actorRig.D4PG();
    blankName.PolicyNodeNames = &names[1];
    // Two faults at once: the empty name must be reported although Gamma is out of range too.
    expectRefusal(CreateD4PGTrainer, blankName, &D4PG::Gamma, 1.01f, "Invalid policy node name for index 0");
    d4pg(&D4PG::Gamma, 1.01f, "Gamma");
    d4pg(&D4PG::ActorGraph, nullptr, "Invalid actor graph");
    d4pg(&D4PG::ActorGraph, rig.Graph.Get(), "Graph should have exactly one output node");
    d4pg(&D4PG::MinValue, 10.0f, "Max value must be greater than min value");
    d4pg(&D4PG::BatchSize, 0, "Batch size must be greater than 0");
    d4pg(&D4PG::SyncGenerationCount, 0, "Sync generation count must be greater than 0");
    d4pg(&D4PG::SyncLerpPercent, 0.0f, "Sync lerp percent must be between (0..1]");
    d4pg(&D4PG::LookAheadSteps, -1, "look ahead steps must be >= 0");
    d4pg(&D4PG::CriticNeuronCount, 0, "Critic neuron count must be greater than 0");
    d4pg(&D4PG::AtomCount, 1, "Atom count must be greater than 1");
}

TEST(RLTrainers, WithNothingToTrainTheyExistButDoNothing) {
    LogCapture log;
    const ObjectPtr<IContext> context = CreateContext(DeviceType::Cpu);
    // Buffers alone have no weights to train, which disables PPO and A2C. The other graph has a
    // weight but no input, so there is no observation to show a critic.
    const AgentRig noWeights(context.Get(), PolicyOf({BufferEntry("Action", 2), BufferEntry("Value", 1)}));
    const AgentRig noInputs(context.Get(),
                            PolicyOf({NodeEntry("Action", "Parameter",
                                                R"("Dimension": 1, "WeightMean": 0, "WeightStandardDeviation": 1)")}));
    const struct {
        ObjectPtr<IRLTrainer> Trainer;
        int GenerationCount;
        const char* Refusal;
    } cases[] = {{MakeTrainer(Kind::PPO, noWeights), -1, "PPOTrainerSerializer::Serialize(#) - Invalid trainer"},
                 {MakeTrainer(Kind::A2C, noWeights), -1, "A2CTrainerSerializer::Serialize(#) - Invalid trainer"},
                 {MakeTrainer(Kind::D4PG, noInputs), 0, "D4PGTrainerSerializer::Serialize(#) - Invalid trainer"}};
    for (const auto& c : cases) {
        c.Trainer->Reset();
        TrainOnce(*c.Trainer);
        // The disabled PPO and A2C trainers report -1, while D4PG reports 0. In all of them a full
        // batch of experiences leaves both generation and loss without effect.
        EXPECT_EQ(c.Trainer->GetGenerationCount(), c.GenerationCount);
        EXPECT_EQ(c.Trainer->GetLoss(), kNoLoss);
        EXPECT_EQ(ReadRecord(*c.Trainer, Bytes(100)), ResultCode::InvalidObject);
        EXPECT_EQ(c.Trainer->Serialize(CreateMemoryBuffer().Get()), ResultCode::InvalidObject);
        EXPECT_TRUE(log.TakeError(c.Refusal));
    }
}

TEST(RLTrainers, TrainAGaussianBehindAChoice) {
    SeedTest();
    const LogCapture log;
    for (const Kind kind : {Kind::PPO, Kind::A2C}) {
        const AgentRig rig(
            CreateContext(DeviceType::Cpu).Get(),
            PolicyOf({BufferEntry("State", 2), HeadEntry("Value", "State", 1), ChoiceEntry("Mode", "State", "Max"),
                      HeadEntry("Mean", "Mode", 2), HeadEntry("Variance", "State", 2),
                      NodeEntry("Action", "Normal", "'Mean': 'Mean', 'Variance': 'Variance'")}));
        const ObjectPtr<IRLTrainer> trainer = MakeTrainer(kind, rig);
        const ObjectPtr<IAgent> agent = trainer->CreateAgent();
        const std::vector<float> state = {0, 1};
        const std::vector<float> mean = rig.Evaluate("Mean", state);
        for (int i = 0; i < 8; ++i) {
            const float side = i % 2 ? 1 : -1;
            // The action (1, -1) earns a reward of 2 and its mirror image (-1, 1) earns 0.
            // Training must therefore raise the first mean and lower the second, through a layer
            // fed by a choice.
            RecordStep(*agent, state, {side, -side}, 1 + side);
            agent->EndEpisode();
        }
        trainer->Step();
        EXPECT_THAT(rig.Evaluate("Mean", state), ElementsAre(testing::Gt(mean[0]), testing::Lt(mean[1])));
    }
    EXPECT_TRUE(log.IsQuiet());
}

TEST(PPOTrainer, PairsEachBatchWithItsOwnRowsOfTheTrajectory) {
    SeedTest();
    // Without learning every ratio is 1, so the mean loss is the same however the rows are split.
    const AgentRig rig = MakeRig(Kind::PPO);
    std::vector<float> losses;
    for (const int32_t batchSize : {0, 3, 1}) {
        PPOTrainerCInfo info = SmallPPO(rig);
        // Keeps the weights of the shared rig fixed, so all three trainers see the same policy and
        // the same episodes.
        info.TrainingInfo.LearningRate = 0;
        info.BatchSize = batchSize;
        const ObjectPtr<IPPOTrainer> trainer = CreatePPOTrainer(info);
        EXPECT_EQ(trainer->GetValueLoss(), kNoLoss);
        TrainOnce(*trainer);
        losses.push_back(trainer->GetLoss());
        if (batchSize == 0) {
            // Feeds the graph something else before the parts of the loss are read, which must
            // still be those of the training step.
            rig.Evaluate("Value", {5, 6});
            EXPECT_NEAR(trainer->GetPolicyLoss(), 0, 1e-6f) << "minus the mean of normalised advantages";
            // The policy part is about 0, so the other two must make up the total. They add up as
            // reported, with no factor applied here.
            EXPECT_NEAR(trainer->GetValueLoss() + trainer->GetEntropyLoss(), losses[0], 1e-5f);
        }
    }
    EXPECT_THAT(losses, testing::Each(testing::FloatNear(losses[0], 1e-5f)));
}

TEST(PPOTrainer, TrainsThroughAPolicyNodeInsideAComponent) {
    SeedTest();
    const LogCapture log;
    const ObjectPtr<IContext> context = CreateContext(DeviceType::Cpu);
    const AgentRig rig(context.Get(), ChoicePolicy(2, 2));
    const ObjectPtr<IGraph> inner = BuildGraph(
        context.Get(), PolicyOf({NodeEntry("In", "ComponentInput", R"("Dimension": 2)"), ChoiceEntry("Pick", "In")}));
    // The component reads "Logits" of the outer graph, and its inner choice becomes the policy
    // node under the name "Part:Pick". Gradients have to leave the component to reach the outer
    // layers.
    const ComponentInputBinding binding{"In", rig.Graph->GetNode("Logits").Get()};
    rig.Graph->AddNode(CreateGraphComponent({{"Part", context.Get()}, inner.Get(), "Pick", &binding, 1}).Get());
    const char* name = "Part:Pick";
    PPOTrainerCInfo info = SmallPPO(rig);
    info.PolicyNodeNames = &name;
    const ObjectPtr<IPPOTrainer> trainer = CreatePPOTrainer(info);

    const ObjectPtr<IAgent> agent = trainer->CreateAgent();
    const std::vector<float> state = {1, 2};
    const std::vector<float> before = rig.Evaluate("Logits", state);
    for (int i = 0; i < 8; ++i) {
        const auto action = static_cast<float>(i % 2);
        // Recorded step by step, since the action goes under the name of the component's node.
        agent->StartNewExperience();
        agent->RecordObservation("State", state.data(), 2);
        agent->RecordAction(name, &action, 1);
        agent->GiveReward(action);
        agent->EndEpisode();
    }
    trainer->Step();
    const std::vector<float> after = rig.Evaluate("Logits", state);
    // Action 1 earned 1 and action 0 earned nothing, so the gap between their logits must grow in
    // favour of action 1.
    EXPECT_GT(after[1] - after[0], before[1] - before[0]);
    EXPECT_TRUE(log.IsQuiet());
}

TEST(PPOTrainer, HasItsAgentsRecordWhatItsCuriosityModuleTrainsOn) {
    const LogCapture log;
    const AgentRig rig = MakeRig(Kind::PPO);
    PPOTrainerCInfo info = SmallPPO(rig);
    CuriosityModuleCInfo curiosityInfo;
    curiosityInfo.Context = info.Context;
    curiosityInfo.Graph = info.Graph;
    curiosityInfo.ActionNodeNames = info.PolicyNodeNames;
    curiosityInfo.ActionNodeCount = 1;
    const ObjectPtr<ICuriosityModule> curiosity = CreateCuriosityModule(curiosityInfo);
    info.CuriosityModule = curiosity.Get();
    const ObjectPtr<IPPOTrainer> trainer = CreatePPOTrainer(info);
    const ObjectPtr<IAgentInternal> agent = trainer->CreateAgent();
    // The policy needs just "Action". "Logits" is recorded because of the curiosity module, and
    // the agent must learn of it from the trainer.
    EXPECT_THAT(agent->GetActionNodeNames(), testing::UnorderedElementsAre("Action", "Logits"));

    const std::vector<float> logits = {0.5f, -0.5f};
    for (int i = 0; i < 10; ++i) {
        RecordStep(*agent, {static_cast<float>(i), 1}, {0}, 0);
        // The module trains on logits, so they are recorded beside the chosen action for every
        // experience.
        agent->RecordAction("Logits", logits.data(), 2);
    }
    trainer->Step();
    EXPECT_EQ(trainer->GetGenerationCount(), 2);
    // A loss shows that the trainer's step trained the module too and not only the policy.
    EXPECT_NE(curiosity->GetLoss(), kNoLoss);
    EXPECT_TRUE(log.IsQuiet());
}

TEST(D4PGTrainer, ShowsTheCriticItsObservationsInTheOrderOfTheirKeys) {
    std::vector<std::string> names = {"A", "B", "C", "D"};
    std::vector<std::string> actor;
    for (const std::string& name : names) {
        actor.push_back(BufferEntry(name, 1));
    }
    actor.push_back(HeadEntry("Action", "A", 1));
    // The action depends on "A" alone, yet the critic must be given all four observations.
    const AgentRig rig(CreateContext(DeviceType::Cpu).Get(), PolicyOf(actor));
    const auto networks = D4PGNetworks::Build(SmallD4PG(rig));
    const auto firstLayer = networks.value().Critic->GetNode<IGraphNodeInternal>("Critic Layer 1");
    std::vector<std::string> order;
    // The first input of the critic's first layer joins the observations, so the inputs of that
    // node give their order.
    for (const auto& input : firstLayer->GetInputs().at(0)->GetInputs()) {
        order.emplace_back(input->GetName());
    }
    // Sorting by hash reproduces the order of the keys, which need not be alphabetical.
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return HashString(a.c_str()) < HashString(b.c_str()); });
    EXPECT_EQ(order, names);
}

TEST(D4PGTrainer, StartsTheActorAndMovesTheTargetsOnTime) {
    SeedTest();
    const AgentRig rig = MakeRig(Kind::D4PG);
    D4PGTrainerCInfo info = SmallD4PG(rig);
    // One more than TrainOnce records, so the first call trains nothing and the loop below starts
    // with generation 1.
    info.MinExperienceCount = 9;
    info.ActorStartGeneration = 2;
    info.SyncGenerationCount = 2;
    // A full step: at each synchronisation the targets become exact copies, which lets the checks
    // compare bytes.
    info.SyncLerpPercent = 1;
    const ObjectPtr<ID4PGTrainer> trainer = CreateD4PGTrainer(info);
    const Bytes firstActor = RecordOf(*rig.Graph);
    TrainOnce(*trainer);
    EXPECT_EQ(trainer->GetCriticLoss(), kNoLoss);

    for (int generation = 1; generation <= 4; ++generation) {
        SCOPED_TRACE(generation);
        TrainOnce(*trainer);
        const Bytes actor = RecordOf(*rig.Graph);
        const Bytes record = RecordOf(*trainer);
        // After 8 bytes for version and generation, the record holds three critics of equal size
        // and then the target actor, which is as long as the actor's own record. What remains
        // after head and actor is divided by three.
        const auto criticSize = (std::ssize(record) - 8 - std::ssize(actor)) / 3;
        const auto critic = [&](int i) {
            return Bytes(&record[8 + i * criticSize], &record[8 + (i + 1) * criticSize]);
        };
        // The actor waits until two generations are complete, so generation 3 is the first to
        // change it and to give it a loss.
        EXPECT_EQ(actor == firstActor, generation <= 2);
        EXPECT_EQ(trainer->GetActorLoss() == kNoLoss, generation <= 2);
        EXPECT_EQ(critic(1), critic(0)) << "the actor is judged by the newest critic";
        // The third critic is the target. It lags behind after generations 1 and 3 and is level
        // again after 2 and 4, as it is synchronised every second generation.
        EXPECT_EQ(critic(2) == critic(0), generation % 2 == 0);
        // The target actor equals the untouched actor in generations 1 and 2. In 3 the actor has
        // moved without a synchronisation, and in 4 the target catches up.
        EXPECT_EQ(Bytes(record.end() - std::ssize(actor), record.end()) == actor, generation != 3);
    }
}

TEST(D4PGTrainer, GivesSurprisingExperiencesTheHigherPriority) {
    SeedTest();
    const AgentRig rig = MakeRig(Kind::D4PG);
    const ObjectPtr<ID4PGTrainer> trainer = CreateD4PGTrainer(SmallD4PG(rig));
    const ObjectPtr<IAgent> agent = trainer->CreateAgent();
    for (int i = 0; i < 8; ++i) {
        RecordStep(*agent, {0, 0}, {0}, i % 2 ? 10 : -5);
        // Episodes of one step leave no later reward to estimate, so the error is the distance
        // between the critic's guess and the reward itself.
        agent->EndEpisode();
    }
    trainer->Step();

    // An untrained critic expects about 0.
    std::vector<SampledExperience> samples;
    std::vector<int64_t> starts;
    Cast<IAgentDataStoreInternal>(rig.Store.Get())->SampleExperiences(HashString("Agent"), 32, 1, samples, starts);
    ASSERT_EQ(samples.size(), 32u);
    for (const SampledExperience& sample : samples) {
        // A priority is the error to the power 0.6: about 3.98 for the reward 10 and 2.63 for -5.
        // Undoing the power gives back roughly 10 and 5, and the tolerance of 2.4 stays below half
        // their distance, so the two groups cannot be confused.
        EXPECT_NEAR(std::pow(sample.Priority, 1 / 0.6f), std::abs(sample.Experience->Reward), 2.4f);
    }
}

TEST(D4PGTrainer, AbandonsASampleThatDoesNotFitAndRecovers) {
    SeedTest();
    LogCapture log;
    const AgentRig rig(
        CreateContext(DeviceType::Cpu).Get(),
        PolicyOf({BufferEntry("State", 2), BufferEntry("Goal", 1),
                  NodeEntry("Both", "Concat", R"("Inputs": ["State", "Goal"])"), HeadEntry("Action", "Both", 1)}));
    const ObjectPtr<ID4PGTrainer> trainer = CreateD4PGTrainer(SmallD4PG(rig));
    const ObjectPtr<IAgent> agent = trainer->CreateAgent();
    const auto stepWith = [&](const std::vector<const char*>& extraNames, const std::vector<float>& action) {
        // Empties the replay store, so that no experience from an earlier call can be drawn into
        // this step's sample.
        rig.Store->ClearAllExperiences();
        for (int i = 0; i < 8; ++i) {
            RecordStep(*agent, {1, 2}, action, 1);
            for (const char* name : extraNames) {
                agent->RecordObservation(name, action.data(), 1);
            }
        }
        agent->EndEpisode();
        trainer->Step();
    };
    stepWith({"Goal"}, {0});
    const Bytes record = RecordOf(*trainer);
    const Bytes weights = RecordOf(*rig.Graph);
    EXPECT_TRUE(log.IsQuiet());

    // One observation too many is caught by the count. In the next case the count is right, but
    // "Stray" has taken the place of "Goal", so the lookup by input has to catch it.
    stepWith({"Goal", "Stray"}, {0});
    EXPECT_TRUE(log.TakeError("SetData - Mismatch input / data size"));
    stepWith({"Stray"}, {0});
    EXPECT_TRUE(log.TakeError("SetData - No observation data for input"));
    // The observations fit this time, and the action has two values where the policy gives one.
    stepWith({"Goal"}, {0, 0});
    EXPECT_TRUE(log.TakeError());
    // Refused samples must leave no trace, neither in the critics and targets of the record nor in
    // the policy.
    EXPECT_EQ(RecordOf(*trainer), record);
    EXPECT_EQ(RecordOf(*rig.Graph), weights);

    stepWith({"Goal"}, {0});
    // Just the two fitting samples count, and the trainer works on after three failures in a row.
    EXPECT_EQ(trainer->GetGenerationCount(), 2);
    EXPECT_TRUE(log.IsQuiet());
}

}  // namespace
}  // namespace Brackenwold::Testing
