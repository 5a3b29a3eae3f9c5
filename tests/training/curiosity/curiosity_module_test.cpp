/*
 * Trains curiosity modules on small policies and checks the rewards, losses, records and refusals
 * they produce. Most tests build a policy, describe it to the module through `Info`, and let
 * `Transitions` make matching rows of observations, next observations and recorded actions. The
 * rows must be fed to a module before it scores or trains, and a reward read back belongs to the
 * latest scoring. The last tests go below the module, to its flat creation record and to the loss
 * that blends its two errors.
 */
#include "training/curiosity/curiosity_module.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <random>

#include "brackenwold/c_api.h"
#include "capi/boundary.h"
#include "graph/layers/neuron_layer.h"
#include "graph/losses/curiosity_loss.h"
#include "support/log_capture.h"
#include "support/memory_assets.h"
#include "support/owned_handle.h"
#include "support/seed.h"
#include "training/batchers/agent_state_batcher.h"
#include "training/curiosity/curious_policy.h"

namespace Brackenwold::Testing {
namespace {

using testing::FloatNear;
using testing::Pointwise;
using testing::UnorderedElementsAre;
using Module = ObjectPtr<ICuriosityModuleInternal>;

const uint32_t kX = HashString("X");

/// Steps from random points of a plane, with the actions that the policy takes there.
struct Transitions {
    /// Each step turns the point by `angle` around the origin.
    Transitions(const CuriousPolicy& policy, const Module& curiosity, int32_t count, float angle = 0.3f) {
        std::mt19937 random(TestSeed());
        std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
        Observations[kX] = Next[kX] = FloatMatrix(count, 2);
        // The entries come first, then a zeroed row for each step, and only then can
        // `SetActionRow` fill them one at a time. Entries without rows are refused by `SetInput`,
        // as a later test shows.
        curiosity->AddActionEntries(Actions);
        EXPECT_TRUE(AgentStateBatcher::ZeroRows(Actions, count));
        for (int32_t row = 0; row < count; ++row) {
            const float point[] = {coordinate(random), coordinate(random)};
            // Plain rotation: with the default angle of 0.3, the point (1, 0) moves to about
            // (0.955, 0.296). The distance from the origin stays the same.
            const float next[] = {point[0] * std::cos(angle) - point[1] * std::sin(angle),
                                  point[0] * std::sin(angle) + point[1] * std::cos(angle)};
            Observations[kX].SetRows(row, 1, point);
            Next[kX].SetRows(row, 1, next);

            // The point has to be in the policy's input before the loop below executes the nodes,
            // or the actions would belong to an earlier point.
            policy.Graph->GetNode<IBufferInput>("X")->SetValues(point, 2);
            ValueMap taken;
            // These are the nodes that the module wants recorded, which can differ from the
            // actions it was given: for the choice `Pick` it is `Logits`.
            for (const std::string& name : curiosity->GetActionNames()) {
                const auto node = policy.Graph->GetNode<IGraphNodeInternal>(name.c_str());
                const FloatMatrix& output = Cast<IEngineContext>(policy.Context.Get())->ExecuteGraph(node.Get());
                taken.Append(HashString(name.c_str()), ValuesOf(output));
            }
            EXPECT_TRUE(AgentStateBatcher::SetActionRow(Actions, row, taken));
        }
    }

    bool FeedTo(const Module& curiosity) const { return curiosity->SetInput(Observations, Next, Actions, Sessions); }

    std::vector<float> ScoreWith(const Module& curiosity) const {
        // A refused input fails the test but does not stop it, so the rewards are still calculated
        // and returned.
        EXPECT_TRUE(FeedTo(curiosity));
        return ValuesOf(curiosity->CalculateRewards());
    }

    RowMap Observations;
    RowMap Next;
    ActionEntries Actions;
    // First row of each episode. With five rows, {0, 3} means rows 0 to 2 and rows 3 to 4. It
    // stays empty where the rows are not split.
    std::vector<int64_t> Sessions;
};

struct ActionCase {
    const char* Name;
    std::vector<const char*> Actions;
    // Names that `GetActionNames` must return for `Actions`, in any order.
    std::vector<std::string> Recorded;
};

class CuriosityOfAction : public testing::TestWithParam<ActionCase> {};

TEST_P(CuriosityOfAction, LearnsFixedTransitionsAndScoresNovelOnesHigher) {
    SeedTest();
    LogCapture log;
    CuriousPolicy policy;
    const Module curiosity = CreateCuriosityModule(policy.Info(GetParam().Actions));
    EXPECT_THAT(curiosity->GetActionNames(), testing::UnorderedElementsAreArray(GetParam().Recorded));
    // Until the first training there is no loss, and `kNoLoss` stands in for it.
    EXPECT_EQ(curiosity->GetLoss(), kNoLoss);

    const Transitions familiar(policy, curiosity, 64);
    ASSERT_TRUE(familiar.FeedTo(curiosity));
    curiosity->Train();
    const float firstLoss = curiosity->GetLoss();
    // At the default rate. Ten times that can saturate the features, after which nothing is a surprise.
    for (int i = 0; i < 1500; ++i) {
        curiosity->Train();
    }
    EXPECT_LT(curiosity->GetLoss(), firstLoss / 2);

    // Scored again because the rewards have to come from the trained weights. The returned rows
    // are dropped; `GetReward` gives their mean.
    familiar.ScoreWith(curiosity);
    const float familiarReward = curiosity->GetReward();
    // The same policy acts here, but each step turns by 2.5 instead of 0.3, so the module meets
    // outcomes that it was not trained on.
    Transitions(policy, curiosity, 64, 2.5f).ScoreWith(curiosity);
    EXPECT_GT(curiosity->GetReward(), 2 * familiarReward);
    EXPECT_TRUE(log.IsQuiet());
    RecordProperty("loss_ratio", std::to_string(curiosity->GetLoss() / firstLoss));
    RecordProperty("novelty_ratio", std::to_string(curiosity->GetReward() / familiarReward));
}

// Choices are recorded by their logits and samples by their mean and variance, while other nodes
// are recorded as they are. In the last case both samples use `Variance`, which must be listed
// once, and `OtherSample` has `Plain` as its mean.
INSTANTIATE_TEST_SUITE_P(
    , CuriosityOfAction,
    testing::Values(ActionCase{"Plain", {"Plain"}, {"Plain"}}, ActionCase{"Choice", {"Pick"}, {"Logits"}},
                    ActionCase{"Normal", {"Sample"}, {"Mean", "Variance"}},
                    ActionCase{"AfterChoice", {"AfterPick", "LaterPick"}, {"AfterPick", "LaterLogits"}},
                    ActionCase{"SharedVariance", {"Sample", "OtherSample"}, {"Mean", "Plain", "Variance"}}),
    [](const auto& test) { return test.param.Name; });

TEST(CuriosityModule, RewardsEachRowWithItsScaledAndLimitedError) {
    SeedTest();
    CuriousPolicy policy;
    CuriosityModuleCInfo info = policy.Info({"Plain"});
    info.ObservationFeatureDimension = 5;
    info.RewardScale = 3.0f;
    info.MaxIndividualReward = 2.0f;
    const Module curiosity = CreateCuriosityModule(info);
    EXPECT_EQ(curiosity->GetReward(), 0.0f);

    // More rows than a batch, and before any training.
    const Transitions transitions(policy, curiosity, 65);
    const std::vector<float> rewards = transitions.ScoreWith(curiosity);
    // The expected rewards are rebuilt from the graph's own features of the next observation and
    // its prediction of them, so this must run while the scored rows are still the module's input.
    const auto features = curiosity->GetGraph()->GetNode("NextObsFeaturesLayer2")->Execute();
    const auto predicted = curiosity->GetGraph()->GetNode("PredictedStateLayer2")->Execute();
    std::vector<float> expected;
    float total = 0;
    for (int32_t row = 0; row < 65; ++row) {
        double sum = 0;
        for (int32_t column = 0; column < 5; ++column) {
            sum += std::pow(predicted->GetValue(row, column) - features->GetValue(row, column), 2);
        }
        // Half the scaled mean squared error over the 5 features, then the limit. A sum of 5 gives
        // 0.5 * 3 * 5 / 5 = 1.5, while a sum of 10 would give 3 and is cut to 2.
        expected.push_back(std::min(static_cast<float>(0.5 * 3.0 * sum / 5), 2.0f));
        total += expected.back();
    }
    EXPECT_THAT(rewards, Pointwise(FloatNear(1e-4f), expected));
    // The mean is taken over the limited rewards, not over the raw errors.
    EXPECT_NEAR(curiosity->GetReward(), total / 65, 1e-4f);

    // Training leaves the rewards from before its update.
    ASSERT_TRUE(transitions.FeedTo(curiosity));
    curiosity->Train();
    EXPECT_THAT(ValuesOf(curiosity->GetRewards()), Pointwise(FloatNear(1e-4f), expected));
}

TEST(CuriosityModule, NormalizesByTheSpreadUnlessThereIsNone) {
    const struct {
        // Scale, whether to normalize, and the threshold below which a normalized reward becomes
        // 0. Rewards {3, 4} have the length 5, so they become 0.6 and 0.8, and times 2 that is 1.2
        // and 1.6. The threshold 0.7 is compared before scaling: 0.6 is dropped although 1.2 would
        // pass. A single reward or all zeros stay as they are, and 3e30 must not overflow when
        // squared.
        RewardNormalization Settings;
        std::vector<float> Rewards, Expected;
    } cases[] = {
        {{2, false, 0}, {3, 4}, {3, 4}},
        {{2, true, 0}, {3, 4}, {1.2f, 1.6f}},
        {{2, true, 0.7f}, {3, 4}, {0, 1.6f}},
        {{2, false, 1}, {2, 2, 0}, {2, 2, 0}},
        {{2, true, 0.7f}, {3}, {3}},
        {{2, true, 0.7f}, {0, 0}, {0, 0}},
        {{1, true, 0}, {3e30f, 4e30f}, {0.6f, 0.8f}},
    };
    // Taken by value, because `Apply` changes the rewards in place and the cases are const.
    for (auto c : cases) {
        c.Settings.Apply(c.Rewards);
        EXPECT_THAT(c.Rewards, Pointwise(FloatNear(1e-6f), c.Expected));
    }

    CuriousPolicy policy;
    CuriosityModuleCInfo info = policy.Info({"Plain"});
    info.NormalizeRewards = true;
    info.RewardScale = 3.0f;
    const Module curiosity = CreateCuriosityModule(info);
    const std::vector<float> scored = Transitions(policy, curiosity, 2).ScoreWith(curiosity);
    // Two normalized rewards have length 1 together, so after scaling by 3 their length is 3
    // whatever the random weights predict.
    EXPECT_NEAR(std::hypot(scored.at(0), scored.at(1)), 3.0f, 1e-5f);
    curiosity->Train();
    EXPECT_THAT(ValuesOf(curiosity->GetRewards()), Pointwise(FloatNear(1e-5f), scored));
}

TEST(CuriosityModule, ScoresEachEpisodeOfARecurrentPolicyFromAFreshState) {
    LogCapture log;
    CuriousPolicy policy(2, {LayerEntry("Memory", "X", 4, "LSTM"), LayerEntry("Plain", "Memory", 2, "Linear")});
    // Drops whatever building the policy logged, so that the quiet check at the end covers the
    // module alone.
    log.Clear();
    CuriosityModuleCInfo info = policy.Info({"Plain"});
    info.SequenceLength = 4;
    const Module curiosity = CreateCuriosityModule(info);
    EXPECT_TRUE(curiosity->GetGraph()->RequiresStepping());

    // Two episodes of one and the same step: three times, then twice.
    Transitions transitions(policy, curiosity, 5);
    // With equal rows everywhere, only the state carried from step to step can make two rewards
    // differ. The policy has one action here, so the first entry is the whole of `Actions`.
    for (FloatMatrix* rows :
         {&transitions.Observations[kX], &transitions.Next[kX], &transitions.Actions.begin()->second.Values}) {
        rows->Fill(0.5f);
    }
    transitions.Sessions = {0, 3};
    const std::vector<float> rewards = transitions.ScoreWith(curiosity);
    // Row 3 opens the second episode and must score like row 0, and row 4 like row 1. A state that
    // leaked across the boundary would break both.
    EXPECT_NEAR(rewards.at(3), rewards[0], 1e-5f);
    EXPECT_NEAR(rewards.at(4), rewards[1], 1e-5f);
    // Shows that the state matters at all; without it the two checks above would pass for any
    // module.
    EXPECT_NE(rewards[1], rewards[0]);
    curiosity->Train();
    EXPECT_LT(curiosity->GetLoss(), kNoLoss);
    EXPECT_TRUE(log.IsQuiet());
}

TEST(CuriosityModule, MirrorsThePolicyWithItsComponents) {
    LogCapture log;
    MemoryAssets assets;
    // The definition has to be in the assets before the policy is built, since the `Arm` component
    // is loaded from there.
    assets.AddJson("ArmDefinition",
                   NetworkOf(10, {LayerEntry("Logits", "X", 3, "Linear"), ChoiceEntry("Pick", "Logits")}));
    CuriousPolicy policy(
        30, {ComponentEntry("Arm", "Arm", "Pick"), LayerEntry("Steer", "X", 2, "Linear", "'ActivationType': 'Sigmoid'"),
             LayerEntry("Aim", "X", 20, "Linear", "'ActivationType': 'Normalize'")});
    log.Clear();
    CuriosityModuleCInfo info = policy.Info({"Steer", "Aim", "Arm:Pick"});
    info.ObservationFeatureDimension = 8;
    const Module curiosity = CreateCuriosityModule(info);
    // The choice inside the component is again recorded by its logits, under the component's
    // prefix.
    EXPECT_THAT(curiosity->GetActionNames(), UnorderedElementsAre("Steer", "Aim", "Arm:Logits"));
    EXPECT_TRUE(log.IsQuiet());

    using enum ActivationType;
    // Predicted action layers are named after the given action, with `_` for `:`, and not after
    // the recorded node. `Steer` keeps its sigmoid, while the normalized `Aim` and the logits are
    // predicted without an activation. The 33 equals 8 features plus 2 + 20 + 3 action values.
    const std::tuple<const char*, int32_t, ActivationType> layers[] = {
        {"CurrentObsFeaturesLayer1", 24, Selu}, {"NextObsFeaturesLayer2", 8, Tanh},
        {"PredictedActionsLayer1", 20, Selu},   {"PredictedActionLayer_Steer", 2, Sigmoid},
        {"PredictedActionLayer_Aim", 20, None}, {"PredictedActionLayer_Arm_Pick", 3, None},
        {"PredictedStateLayer1", 33, Selu},     {"PredictedStateLayer2", 8, Tanh}};
    for (const auto& [name, width, activation] : layers) {
        const auto layer = curiosity->GetGraph()->GetNode<INeuronLayerInternal>(name);
        ASSERT_TRUE(layer) << name;
        EXPECT_EQ(layer->GetOutputDimension(), width) << name;
        EXPECT_EQ(layer->GetLayerInfo()->Activation, activation) << name;
    }
    // The component's input exists a second time for the next observations.
    EXPECT_TRUE(curiosity->GetGraph()->GetNode("Arm_X_Next"));

    RowMap observations{{kX, FloatMatrix(3, 30, 0.1f)}, {HashString("Arm:X"), FloatMatrix(3, 10, 0.2f)}};
    ActionEntries actions;
    curiosity->AddActionEntries(actions);
    // The entries are there but have no rows yet, which is a different error from the missing
    // entries tried next.
    EXPECT_FALSE(curiosity->SetInput(observations, observations, actions, {}));
    EXPECT_TRUE(log.TakeError("CuriosityModule::SetInput(#) - Invalid action data for '"));
    EXPECT_FALSE(curiosity->SetInput(observations, observations, {}, {}));
    EXPECT_TRUE(log.TakeError("Missing action data for '"));
    ASSERT_TRUE(AgentStateBatcher::ZeroRows(actions, 3));
    // The current observations are complete and just the component's input is left out of the next
    // ones.
    EXPECT_FALSE(curiosity->SetInput(observations, {{kX, observations[kX]}}, actions, {}));
    EXPECT_TRUE(log.TakeError("Missing next observation data for 'Arm:X'"));
    EXPECT_TRUE(curiosity->SetInput(observations, observations, actions, {}));
    EXPECT_GT(curiosity->CalculateRewards()(2, 0), 0.0f);
}

TEST(CuriosityModule, ResumesFromItsRecordAndRefusesADamagedOneWhole) {
    LogCapture log;
    MemoryAssets assets;
    CuriousPolicy policy;
    CuriosityModuleCInfo info = policy.Info({"Pick"});
    info.ResourceName = "Curiosity";
    info.ObservationFeatureDimension = 2;
    const Module saved = CreateCuriosityModule(info);
    const Transitions transitions(policy, saved, 8);
    ASSERT_TRUE(transitions.FeedTo(saved));
    // One update before saving gives the optimizer a state that is worth recording.
    saved->Train();
    ASSERT_EQ(saved->Save(nullptr), ResultCode::Success);

    // The next update is the same only if the optimizer's state came along.
    const Module loaded = CreateCuriosityModule(info);
    // The module was created from the same info and so starts from the saved record, but it needs
    // the rows fed to it before it can train.
    ASSERT_TRUE(transitions.FeedTo(loaded));
    saved->Train();
    loaded->Train();
    EXPECT_EQ(RecordOf(*loaded), RecordOf(*saved));

    // Moves the weights away from the saved ones. Otherwise a damaged record that was half applied
    // would leave the same bytes and go unnoticed.
    loaded->SetRandomWeights();
    EXPECT_NE(transitions.ScoreWith(loaded), transitions.ScoreWith(saved));
    const Bytes before = RecordOf(*loaded);
    ExpectPrefixesRefused(*loaded, RecordOf(*saved));
    EXPECT_EQ(RecordOf(*loaded), before);
}

TEST(CuriosityModule, WithoutObservationsRefusesEverything) {
    LogCapture log;
    CuriousPolicy policy;
    policy.Graph = CreateEmptyGraph({{}, policy.Context.Get()});
    // A parameter is an action that depends on no input, so the policy has nothing to observe and
    // the curiosity graph cannot be built. The module object still exists, and each call on it
    // must fail or do nothing.
    policy.Graph->AddNode(CreateParameter({{"Constant", policy.Context.Get()}}).Get());
    const Module curiosity = CreateCuriosityModule(policy.Info({"Constant"}));
    EXPECT_TRUE(log.TakeError("CuriosityModule::CuriosityModule(#) - Error creating curiosity graph"));
    EXPECT_FALSE(curiosity->SetInput({}, {}, {}, {}));
    curiosity->SetRandomWeights();
    curiosity->Train();
    EXPECT_TRUE(curiosity->CalculateRewards().IsEmpty());
    EXPECT_EQ(curiosity->GetLoss(), kNoLoss);
    EXPECT_EQ(curiosity->Serialize(CreateMemoryBuffer().Get()), ResultCode::InvalidObject);
    EXPECT_TRUE(log.TakeError("CuriosityModuleSerializer::Serialize(#) - Invalid curiosity graph"));
}

TEST(CuriosityModule, ChecksItsFlatRecord) {
    using Flat = CuriosityModuleCInfoFlat;
    LogCapture log;
    const CuriousPolicy policy;
    const char* names[] = {"Plain", "Absent", nullptr};
    // The count of 1 hides the two bad names behind `Plain`. The cases below reach them by raising
    // the count or by moving the pointer.
    const Flat valid{
        nullptr, AsHandle(policy.Context.Get()), AsHandle(policy.Graph.Get()), names, 1, 4, 1, 0, 0, 0, 0.5f, 1, {}};
    // Each case damages one field. Putting the graph's handle in place of the context checks the
    // type of a handle and not just null, and NAN fails because it does not compare as >= 0. Both
    // ends of the loss blend are excluded.
    const std::pair<std::function<void(Flat&)>, const char*> cases[] = {
        {[](Flat& f) { f.Context = f.Graph; }, "CuriosityModule::ValidateParameters(#) - Invalid context"},
        {[](Flat& f) { f.Graph = nullptr; }, "Invalid graph"},
        {[](Flat& f) { f.ActionNodeCount = 0; }, "Must have at least one action"},
        {[](Flat& f) { f.ActionNodeNames = nullptr; }, "Invalid action node names"},
        {[](Flat& f) { f.ActionNodeNames += 2; }, "Invalid action node name at index 0"},
        {[](Flat& f) { f.ActionNodeCount = 2; }, "Could not find node with name 'Absent'"},
        {[](Flat& f) { f.ObservationFeatureDimension = 0; }, "Observation feature dimension must be > 0"},
        {[](Flat& f) { f.MaxIndividualReward = NAN; }, "Max individual reward must be >= 0.0"},
        {[](Flat& f) { f.forwardInverseLossLerp = 0; }, "forwardInverseLossLerp must be in the range (0..1)"},
        {[](Flat& f) { f.forwardInverseLossLerp = 1; }, "forwardInverseLossLerp must be in the range (0..1)"},
    };
    for (const auto& [damage, message] : cases) {
        Flat flat = valid;
        damage(flat);
        EXPECT_EQ(CuriosityModule_CreateInstance(&flat), nullptr);
        EXPECT_TRUE(log.TakeError(message));
    }

    // The undamaged record must work, which shows that the refusals above come from the damage.
    const Owned curiosity = CuriosityModule_CreateInstance(&valid);
    CuriosityModule_SetRandomWeights(curiosity);
    EXPECT_EQ(CuriosityModule_GetReward(curiosity), 0.0f);
    EXPECT_TRUE(log.IsQuiet());
    EXPECT_EQ(CuriosityModule_GetLoss(nullptr), 100000.0f);
}

TEST(CuriosityLoss, BlendsHalfTheMeanSquaredErrors) {
    LogCapture log;
    const auto context = CreateContext();
    // Keeps the input nodes alive, since `inputs` holds bare pointers to them.
    std::vector<ObjectPtr<IBufferInputInternal>> held;
    std::vector<IGraphNodeInternal*> inputs;
    for (const FloatMatrix& values :
         {FloatMatrix(3, 2, 1.0f), FloatMatrix(3, 2, 0.0f), FloatMatrix(3, 5, 1.0f), FloatMatrix(3, 5, 4.0f)}) {
        held.emplace_back(CreateBufferInput({{"Input", context.Get()}, values.Columns()}))->SetBuffer(values);
        inputs.push_back(Cast<IGraphNodeInternal>(held.back().Get()));
    }
    const auto loss = ObjectFactory::MakeObject<CuriosityLoss>(
        CuriosityLossCInfo{{"Loss", context.Get()}, inputs[0], inputs[1], inputs[2], inputs[3], 0.25f});
    // The first pair differs by 1 and the second by 3, so the squares are 1 and 9: 0.375 + 1.125 =
    // 1.5. The pairs have 2 and 5 columns, so summing instead of averaging would show.
    const float expected = 0.75f * 0.5f * 1 + 0.25f * 0.5f * 9;
    EXPECT_FLOAT_EQ(loss->GetLoss(), expected);
    EXPECT_FLOAT_EQ(ObjectPtr<ILoss>(loss->DeepCopy("Copy", inputs))->GetLoss(), expected);
    inputs.pop_back();
    EXPECT_FALSE(loss->DeepCopy("Copy", inputs));
    EXPECT_TRUE(log.TakeError("CuriosityLoss::DeepCopy(#) - Expected 4 inputs, got 3"));
}

}  // namespace
}  // namespace Brackenwold::Testing
