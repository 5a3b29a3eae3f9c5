/*
 * Checks the A2C and PPO losses on one row of data whose matrices belong to the test. The fixture
 * sets up a small policy and a value input, and the tests compare the losses with formulas over
 * the policy's logits. PPO() hands out raw pointers to the fixture's objects, so these must be
 * alive when the loss is created.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/agent_rig.h"
#include "support/log_capture.h"

namespace Brackenwold::Testing {
namespace {

ObjectPtr<IMatrix> Row(const std::vector<float>& values) {
    ObjectPtr<IMatrix> matrix = CreateMatrix(1, static_cast<int>(values.size()));
    for (int column = 0; column < matrix->ColCount(); ++column) {
        matrix->SetValue(0, column, values[column]);
    }
    return matrix;
}

/// One row, in which the second of two choices was taken, with the advantage 2 and the return 3. The value is 0.
class HostPolicyLosses : public testing::Test {
protected:
    HostPolicyLosses() { rig_.Evaluate("Action", {1, 1}); }

    PPOLossCInfo PPO() const {
        return {{"Loss", rig_.Context.Get()},
                {{action_.Get(), actions_.Get()}},
                value_.Get(),
                returns_.Get(),
                advantages_.Get(),
                4,
                0,
                0.1f};
    }

    void Train(ILoss* loss, int32_t iterations) const {
        const auto trainer = CreateGradientDescentTrainer({{{}, rig_.Context.Get(), rig_.Graph.Get()}, loss});
        trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 0});
        trainer->Train(iterations);
    }

    LogCapture log_;
    // Must precede action_ and value_, since members are initialised in the order of declaration
    // and both use the rig.
    const AgentRig rig_{CreateContext(DeviceType::Cpu).Get(), ChoicePolicy(2, 2)};
    const ObjectPtr<IGraphNode> action_ = rig_.Graph->GetNode("Action");
    const ObjectPtr<IGraphNode> value_ = CreateBufferInput({{"Zero", rig_.Context.Get()}, 1});
    ObjectPtr<IMatrix> actions_ = Row({0, 1});
    ObjectPtr<IMatrix> returns_ = Row({3});
    ObjectPtr<IMatrix> advantages_ = Row({2});
};

TEST_F(HostPolicyLosses, A2CReadsTheHostsMatricesInEveryRunAndKeepsThemAlive) {
    const auto loss = CreateA2CLoss({{"Loss", rig_.Context.Get()},
                                     {{action_.Get(), actions_.Get()}},
                                     value_.Get(),
                                     returns_.Get(),
                                     advantages_.Get(),
                                     4,
                                     0});
    const std::vector<float> logits = rig_.Evaluate("Logits", {1, 1});
    // Minus the log of the second choice's softmax probability, about 0.693 if the logits are
    // equal. The loss multiplies it by the advantage 2 and adds the value part, 4 * (0 - 3)^2 / 2
    // = 18.
    const float surprise = std::log1p(std::exp(logits[0] - logits[1]));
    EXPECT_NEAR(loss->GetLoss(), 2 * surprise + 18, 1e-4f);

    advantages_->SetValue(0, 0, -1);
    // The loss already exists when the advantage changes, and from here on it must hold the
    // matrices itself.
    actions_ = returns_ = advantages_ = nullptr;
    EXPECT_NEAR(loss->GetLoss(), -surprise + 18, 1e-4f);
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(HostPolicyLosses, PPOTrainsUpToItsClip) {
    // The clip lies beyond reach of a choice that the policy already makes with a probability above 1 / 1.1: take
    // the less likely one.
    const std::vector<float> logits = rig_.Evaluate("Logits", {1, 1});
    const bool takesFirst = logits[0] < logits[1];
    actions_->SetValue(0, 0, takesFirst ? 1.0f : 0.0f);
    actions_->SetValue(0, 1, takesFirst ? 0.0f : 1.0f);
    const auto loss = CreatePPOLoss(PPO());
    ASSERT_TRUE(loss->ClearBatchData());
    loss->SetBatch({0}, 1);
    Train(loss.Get(), 200);
    // The ratio of new to old probability counts only up to 1.1, so the loss stops at -2 * 1.1
    // however far the policy has moved.
    EXPECT_FLOAT_EQ(loss->GetPolicyLoss(), -2.2f);
    // The value is a plain input without weights, so training cannot move it from 0.
    EXPECT_FLOAT_EQ(loss->GetValueLoss(), 18);
    EXPECT_TRUE(log_.IsQuiet());

    // The first two lists are shorter than the count of 2. The third is long enough but names row
    // 1, and the matrices have only row 0.
    for (const std::vector<int64_t>& rows : {std::vector<int64_t>{}, {0}, {0, 1}}) {
        loss->SetBatch(rows, 2);
        EXPECT_TRUE(log_.TakeError("Invalid batch rows"));
    }
}

TEST_F(HostPolicyLosses, MissingNodesAndReadOnlyMatricesAreRefused) {
    PPOLossCInfo info = PPO();
    const ObjectPtr<IMatrix> readOnly = value_->Execute();
    // The defects add up in info, and the newest is the one reported: policy outputs are checked
    // before the value node, and that before the returns.
    info.Returns = readOnly.Get();
    EXPECT_FALSE(CreatePPOLoss(info));
    EXPECT_TRUE(log_.TakeError("Invalid value targets or advantages"));
    info.ValueNode = nullptr;
    EXPECT_FALSE(CreatePPOLoss(info));
    EXPECT_TRUE(log_.TakeError("Invalid value node"));
    info.PolicyOutputs[0].Node = nullptr;
    EXPECT_FALSE(CreatePPOLoss(info));
    EXPECT_TRUE(log_.TakeError("Invalid policy outputs"));
}

}  // namespace
}  // namespace Brackenwold::Testing
