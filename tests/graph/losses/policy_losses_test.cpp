/*
 * Checks the actor-critic losses (A2C and PPO) and the D4PG critic and actor losses against values
 * worked out by hand. The policy tests put values straight into buffer inputs that stand for the
 * networks' outputs, run a loss forwards or backwards and read its terms afterwards. The PPO tests
 * also depend on order: the old policy's outputs must be in place when ClearBatchData runs, and
 * the new ones are set only after SetBatch. The D4PG tests feed logarithms of probabilities as
 * logits and compare the projected target distribution, the errors and the loss.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "graph/losses/a2c_loss.h"
#include "graph/losses/d4pg_losses.h"
#include "graph/losses/ppo_loss.h"
#include "support/agent_rig.h"
#include "support/matrices.h"

namespace Brackenwold::Testing {
namespace {

using testing::FloatNear;
using testing::Pointwise;
using Floats = std::vector<float>;

constexpr float kTolerance = 1e-5f;

/// The losses read buffer inputs directly, so that a test states the networks' outputs.
class PolicyLosses : public testing::Test {
protected:
    IGraphNode* Node(const char* name) const { return graph_->GetNode(name).Get(); }

    void Set(const char* name, const Floats& values) const {
        graph_->GetNode<IBufferInput>(name)->SetValues(values.data(), std::ssize(values));
    }

    // The loss gets the addresses of the target and advantage matrices, so a test may fill or
    // replace their contents after building it. The value coefficient is 3 and the entropy
    // coefficient 0.1.
    ActorCriticLossCInfo Info(std::vector<PolicyOutput> policies) {
        return {{"Loss", context_.Get()}, std::move(policies), Node("Value"), &valueTargets_, &advantages_, 3.0f, 0.1f};
    }

    Floats Gradient(ILoss& loss, const char* input) const {
        IEngineContext::MatrixList gradients;
        // The input's operation is the sole target asked for, so its gradient is the first in the
        // list. The run also leaves the loss terms ready to be read.
        const int target = Cast<IOperationSource>(Node(input))->BuildOperations();
        EXPECT_TRUE(context_->ExecuteGraphBackwards(Cast<IOperationSource>(&loss), 0, {target}, gradients));
        return ValuesOf(*gradients.at(0));
    }

    /// The logits of two choices, the first with each of those probabilities.
    static Floats LogitsOf(const Floats& probabilities) {
        // Softmax undoes the logarithm when the probabilities add up to 1: {ln 0.25, ln 0.75}
        // gives back 0.25 and 0.75.
        Floats logits;
        for (const float probability : probabilities) {
            logits.insert(logits.end(), {std::log(probability), std::log(1 - probability)});
        }
        return logits;
    }

    /// What the variance input must be for the loss to see that variance.
    static float RawVariance(float variance) { return std::log(std::expm1(variance - 0.001f)); }

    const ObjectPtr<IEngineContext> context_ = CreateContext(DeviceType::Cpu);
    const ObjectPtr<IGraph> graph_ = BuildGraph(
        context_.Get(), PolicyOf({BufferEntry("Value", 1), BufferEntry("Logits", 2), ChoiceEntry("Choice", "Logits"),
                                  BufferEntry("Mean", 2), BufferEntry("Variance", 2),
                                  NodeEntry("Normal", "Normal", R"("Mean": "Mean", "Variance": "Variance")")}));
    FloatMatrix choices_;
    FloatMatrix samples_;
    FloatMatrix valueTargets_;
    FloatMatrix advantages_;
};

TEST_F(PolicyLosses, A2CSumsTheTermsOfAChoiceAndAGaussian) {
    Set("Value", {1, 2});
    Set("Logits", LogitsOf({0.25f, 0.5f}));
    Set("Mean", {0, 1, 2, 3});
    // RawVariance inverts ln(1 + e^x) + 0.001, so its argument has to be above 0.001. For 0.5 it
    // gives about -0.435.
    Set("Variance", {RawVariance(0.5f), RawVariance(2)});
    valueTargets_ = MatrixOf(2, 1, {2, 5});
    advantages_ = MatrixOf(2, 1, {2, -1});
    // One-hot rows: the first row took the second choice, with probability 0.75, and the second
    // row the first, with 0.5.
    choices_ = MatrixOf(2, 2, {0, 1, 1, 0});
    // The distances from the means are (1, 0) and (0, 2). Squared and divided by twice the
    // variances 0.5 and 2, they give 1 in each row.
    samples_ = MatrixOf(2, 2, {1, 1, 2, 5});

    const float logTwoPi = std::log(2 * std::numbers::pi_v<float>);
    const float choiceTerm = -(2 * std::log(0.75f) - std::log(0.5f)) / 2;
    const float choiceEntropy = -(0.25f * std::log(0.25f) + 0.75f * std::log(0.75f) + std::log(0.5f)) / 2;
    // The variances multiply to 1, so each row's two negative log-densities add up to 1 + ln 2 pi.
    const float gaussianTerm = (2 - 1) * (1 + logTwoPi) / 4;
    // A dimension's entropy is (1 + ln 2 pi + ln variance) / 2. The logarithms of 0.5 and 2 cancel
    // in the mean over the dimensions.
    const float gaussianEntropy = (1 + logTwoPi) / 2;
    // The values miss their targets by 1 and 3; half the mean square, 2.5, times the coefficient 3
    // gives 7.5.
    const float valueTerm = 0.5f * 3 * (1 + 9) / 2;

    // Without a Choice node, the policy node's own output is the logits.
    for (const char* choice : {"Choice", "Logits"}) {
        const auto loss =
            ObjectFactory::CreateObject<A2CLoss>(Info({{Node(choice), &choices_}, {Node("Normal"), &samples_}}));
        // The terms are filled in by a pass, so until GetLoss has run they hold the marker for no
        // loss.
        EXPECT_EQ(loss->GetPolicyLoss(), kNoLoss);
        const float total = loss->GetLoss();
        EXPECT_NEAR(loss->GetPolicyLoss(), choiceTerm + gaussianTerm, kTolerance);
        EXPECT_NEAR(loss->GetValueLoss(), valueTerm, kTolerance);
        // Entropy enters with a minus sign, so a more random policy lowers the total.
        EXPECT_NEAR(loss->GetEntropyLoss(), -0.1f * (choiceEntropy + gaussianEntropy), kTolerance);
        EXPECT_NEAR(total, loss->GetPolicyLoss() + loss->GetValueLoss() + loss->GetEntropyLoss(), kTolerance);
    }
}

TEST_F(PolicyLosses, PPOClipsOnlyWhereThePolicyWouldGain) {
    ActorCriticLossCInfo info = Info({{Node("Choice"), &choices_}});
    // Without the entropy term, the gradient at the logits comes from the clipped objective alone.
    info.EntropyCoefficient = 0;
    const ObjectPtr<IPPOLoss> loss = ObjectFactory::CreateObject<PPOLoss>(info, 0.2f);
    choices_ = MatrixOf(2, 2, {0, 1, 1, 0});
    Set("Logits", LogitsOf({0.9f, 0.4f}));
    // The old probabilities come from the outputs in place at this point: 0.1 for the first row's
    // action and 0.4 for the second's. Later changes to the logits move only the new policy.
    ASSERT_TRUE(loss->ClearBatchData());

    // Each batch is the second row, whose action had the probability 0.4.
    loss->SetBatch({1}, 1);
    choices_ = MatrixOf(1, 2, {1, 0});
    valueTargets_ = MatrixOf(1, 1, {0});
    const struct {
        float Ratio, Advantage, Objective;
        bool IsClipped;
    } cases[] = {{1.0f, 2, 2.0f, false},   {1.1f, -2, -2.2f, false}, {1.5f, 2, 2.4f, true},
                 {1.5f, -2, -3.0f, false}, {0.5f, 2, 1.0f, false},   {0.5f, -2, -1.6f, true}};
    // The objective is the smaller of ratio * advantage and the same product with the ratio held
    // to 0.8..1.2. At ratio 1.5, advantage 2 gives min(3, 2.4) = 2.4, which is clipped, while
    // advantage -2 gives min(-3, -2.4) = -3, which is not.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.Ratio << ", advantage " << c.Advantage);
        Set("Logits", LogitsOf({0.4f * c.Ratio}));
        advantages_ = MatrixOf(1, 1, {c.Advantage});
        // The logarithm of the first probability p rises by 1 - p per unit of its own logit and
        // falls by as much for the other. At ratio 1.1 and advantage -2, p is 0.44 and the slope
        // -2.2 * 0.56 = -1.232. The loss is minus the objective, hence the swapped signs below.
        const float slope = c.IsClipped ? 0 : c.Objective * (1 - 0.4f * c.Ratio);
        EXPECT_THAT(Gradient(*loss, "Logits"), Pointwise(FloatNear(kTolerance), Floats{-slope, slope}));
        EXPECT_NEAR(loss->GetPolicyLoss(), -c.Objective, kTolerance);
    }
}

TEST_F(PolicyLosses, PPOClipsEachGaussianDimensionAndSurvivesAHugeRatio) {
    const ObjectPtr<IPPOLoss> loss = ObjectFactory::CreateObject<PPOLoss>(Info({{Node("Normal"), &samples_}}), 0.2f);
    samples_ = MatrixOf(1, 2, {0, 0});
    valueTargets_ = MatrixOf(1, 1, {0});
    advantages_ = MatrixOf(1, 1, {1});
    Set("Variance", {RawVariance(0.5f), RawVariance(0.5f)});
    // With variance 0.5 the log-density is -(x - mean)^2 plus a constant, so the old policy has
    // -400 and 0 for the two samples. The new means give 0 and -1.
    Set("Mean", {20, 0});
    ASSERT_TRUE(loss->ClearBatchData());
    loss->SetBatch({0}, 1);

    Set("Mean", {0, 1});  // The ratios are e^400 and 1 / e.
    const float inverseE = std::exp(-1.0f);
    // The first ratio is beyond the range of a float, yet it must clip to 1.2 with gradient 0 and
    // not become infinity or NaN. The second is below 1 with a positive advantage, so it stays
    // unclipped and keeps its gradient.
    EXPECT_THAT(Gradient(*loss, "Mean"), Pointwise(FloatNear(kTolerance), Floats{0, inverseE}));
    EXPECT_NEAR(loss->GetPolicyLoss(), -(1.2f + inverseE) / 2, kTolerance);
}

// Stands in for a replay batcher with one reward and one mask value per row. A mask of 0 marks a
// terminal row, which takes nothing from the next state.
class FixedRewards final : public Implements<FixedRewards, Object, ID4PGRewardSource> {
public:
    FixedRewards(const Floats& rewards, const Floats& mask) : rewards_(ColumnOf(rewards)), mask_(ColumnOf(mask)) {}

    const FloatMatrix& GetNextStateMask() const override { return mask_; }
    const FloatMatrix& GetDiscountedRewards() const override { return rewards_; }

private:
    static FloatMatrix ColumnOf(const Floats& values) { return MatrixOf(static_cast<int>(values.size()), 1, values); }

    FloatMatrix rewards_;
    FloatMatrix mask_;
};

/// A critic loss over two inputs of logits, with a discount of 0.5.
struct Critic {
    Critic(int atomCount, float minValue, float maxValue, const Floats& rewards, const Floats& mask)
        : Logits(CreateBufferInput({{"Logits", Context.Get()}, atomCount})),
          TargetLogits(CreateBufferInput({{"TargetLogits", Context.Get()}, atomCount})) {
        const auto batcher = ObjectFactory::MakeObject<FixedRewards>(rewards, mask);
        Loss = CreateD4PGCriticLoss(
            {{"Loss", Context.Get()}, Logits.Get(), TargetLogits.Get(), batcher.Get(), minValue, maxValue, 0.5f});
    }

    /// The projection of those rows, for each of which both critics give `distribution`.
    Floats Project(const Floats& distribution, const std::vector<int64_t>& rows, int32_t rowCount) const {
        // The distribution is repeated once per row, and its logarithms serve as logits for both
        // critics.
        Floats logits;
        for (size_t i = 0; i < rowCount * distribution.size(); ++i) {
            logits.push_back(std::log(distribution[i % distribution.size()]));
        }
        Logits->SetValues(logits.data(), std::ssize(logits));
        TargetLogits->SetValues(logits.data(), std::ssize(logits));
        Loss->GetCriticResult(rows, rowCount);
        return ValuesOf(Loss->GetProjectedDistribution());
    }

    // Context is declared first because the initializers of both inputs use it.
    ObjectPtr<IContext> Context = CreateContext(DeviceType::Cpu);
    ObjectPtr<IBufferInput> Logits;
    ObjectPtr<IBufferInput> TargetLogits;
    ObjectPtr<D4PGCriticLoss> Loss;
};

TEST(D4PGLosses, ProjectsTheTargetOntoTheAtoms) {
    // The atoms are -2, -1, 0, 1 and 2. Each one moves to reward + mask * 0.5 * atom, is held to
    // the range, and shares its probability between its neighbours by closeness: the 0.1 moved to
    // -0.75 leaves 0.075 on -1 and 0.025 on 0.
    const Critic critic(5, -2, 2, {0.5f, 0, -3, 0.25f, 1.5f}, {0, 0, 0, 1, 1});
    const Floats distribution = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    const Floats projected = {
        0, 0,      0.5f,   0.5f,   0,       // Terminal, between two atoms.
        0, 0,      1,      0,      0,       // Terminal, on an atom.
        1, 0,      0,      0,      0,       // Terminal, below the range.
        0, 0.125f, 0.525f, 0.325f, 0.025f,  // From -0.75, -0.25, 0.25, 0.75 and 1.25.
        0, 0,      0.05f,  0.45f,  0.5f,    // From 0.5, 1, 1.5, 2 and 2.5.
    };
    // The single start row 0 with a count of 5 covers rows 0 to 4 in order.
    EXPECT_THAT(critic.Project(distribution, {0}, 5), Pointwise(FloatNear(kTolerance), projected));

    // The critic expects 0.
    critic.Project(distribution, {4, 2}, 2);
    // The projections of rows 4 and 2 have the means 0.45 + 2 * 0.5 = 1.45 and -2, and the
    // operation gives their absolute distance from 0.
    EXPECT_THAT(ValuesOf(critic.Loss->GetCriticOperation()), Pointwise(FloatNear(kTolerance), Floats{1.45f, 2}));
    const float crossEntropies = -(0.05f * std::log(0.4f) + 0.45f * std::log(0.2f) + 1.5f * std::log(0.1f));
    EXPECT_NEAR(critic.Loss->GetLoss(), crossEntropies / 2, kTolerance);
}

TEST(D4PGLosses, NeitherRoundingNorNaNLeadsOutsideTheAtoms) {
    // 100 / (100 / 99) rounds to more than 99.
    const Critic critic(100, 0, 100, {100, 100, NAN, NAN}, {0, 1, 0, 1});
    // Two rewards at the top of the range put all their mass on the last atom, at index 99 of
    // their rows. The two NaN rows must come out as zeros.
    Floats expected(400, 0.0f);
    expected[99] = expected[199] = 1;
    EXPECT_THAT(critic.Project(Floats(100, 0.01f), {0}, 4), Pointwise(FloatNear(2e-6f), expected));
}

TEST(D4PGLosses, TheActorsIsMinusTheExpectedReturn) {
    const Critic critic(3, -1, 5, {0}, {0});
    // Called only to fill the logits that the actor loss reads.
    critic.Project({0.5f, 0.25f, 0.25f}, {0}, 1);
    const ObjectPtr<ILoss> loss = CreateD4PGActorLoss({{"Actor", critic.Context.Get()}, critic.Logits.Get(), -1, 5});
    // The atoms are -1, 2 and 5, so the expected return is 1.25 and the loss -1.25.
    EXPECT_NEAR(loss->GetLoss(), -(-0.5f + 0.5f + 1.25f), kTolerance);
}

}  // namespace
}  // namespace Brackenwold::Testing
