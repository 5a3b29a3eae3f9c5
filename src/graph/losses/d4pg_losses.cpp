/*
 * Builds an actor loss and a critic loss from critics that output a distribution over evenly
 * spaced returns. Both take a softmax of the logits and weight it with a row of atom values to get
 * an expected return. The critic loss works in two passes: `GetCriticResult` runs the target
 * critic's softmax and projects the result into `projectedDistribution_`, which the loss and the
 * absolute error then read as an input. That call therefore has to come before the loss or the
 * error of a batch is run.
 */
#include "graph/losses/d4pg_losses.h"

#include <algorithm>
#include <cmath>

#include "core/report.h"
#include "graph/losses/batch_selection.h"

namespace Brackenwold {
namespace {

/// The atoms, as one row.
FloatMatrix MakeSupport(const IGraphNode& criticOutput, float minValue, float maxValue) {
    FloatMatrix support(1, criticOutput.GetOutputDimension(), 0.0f);
    for (int32_t atom = 0; atom < support.Columns(); ++atom) {
        // Five atoms from -10 to 10 get the fractions 0, 0.25, 0.5, 0.75 and 1, hence the values
        // -10, -5, 0, 5 and 10. A single column would make this 0 / 0, which is why the critic
        // needs at least two.
        const float fraction = static_cast<float>(atom) / static_cast<float>(support.Columns() - 1);
        support(0, atom) = (1.0f - fraction) * minValue + fraction * maxValue;
    }
    return support;
}

int AddExpectedValue(IEngineContext& context, int distribution, FloatMatrix& support) {
    // The single row of atom values is applied to every row of the distribution, and the sum over
    // the columns leaves one expected return per row. The operation takes the support by address,
    // so callers pass a member, not a local.
    return context.ReduceSum(context.Multiply(distribution, context.MakeInput(&support)), {1});
}

/// Shares `mass` between the two atoms around `position`, which counts atoms. Beyond the ends it goes to the outermost
/// one, and at NaN nowhere.
void AddMass(FloatMatrix& distribution, int32_t row, float position, float mass) {
    // This has to precede the conversion to an integer below, which is undefined for NaN.
    if (std::isnan(position)) {
        return;
    }
    position = std::clamp(position, 0.0f, static_cast<float>(distribution.Columns() - 1));
    const auto lower = static_cast<int32_t>(position);
    // A position of 2.25 with a mass of 0.4 puts 0.3 on atom 2 and 0.1 on atom 3.
    const float upperShare = position - static_cast<float>(lower);
    distribution(row, lower) += mass * (1.0f - upperShare);
    // At the last atom the upper share is 0, and this test keeps the write from going past the end
    // of the row.
    if (upperShare > 0.0f) {
        distribution(row, lower + 1) += mass * upperShare;
    }
}

}  // namespace

ObjectPtr<ILoss> CreateD4PGActorLoss(const D4PGActorLossCInfo& info) {
    return ObjectFactory::MakeObject<D4PGActorLoss>(info);
}

D4PGActorLoss::D4PGActorLoss(const D4PGActorLossCInfo& info)
    : Implements(info),
      minValue_(info.MinValue),
      maxValue_(info.MaxValue),
      support_(MakeSupport(*info.CriticOutput, minValue_, maxValue_)) {
    AddInput(info.CriticOutput);
}

ObjectPtr<IGraphNodeInternal> D4PGActorLoss::DeepCopy(const char* name, NodeList inputs) {
    if (inputs.size() != 1) {
        Report(LogLevel::Error) << "DeepCopy - Expected 1 input, got " << inputs.size();
        return nullptr;
    }
    return CreateD4PGActorLoss({HeadOfCopy(name), inputs[0], minValue_, maxValue_});
}

int D4PGActorLoss::OnAddOperations(const std::vector<int>& inputs) {
    IEngineContext& context = Context();
    const int expectedReturn =
        AddExpectedValue(context, context.Function(ActivationType::Softmax, inputs[0]), support_);
    // Negated, so that minimising the loss raises the expected return.
    return context.Negate(context.ReduceMean(expectedReturn, {0}));
}

ObjectPtr<ID4PGCriticLossInternal> CreateD4PGCriticLoss(const D4PGCriticLossCInfo& info) {
    return ObjectFactory::MakeObject<D4PGCriticLoss>(info);
}

D4PGCriticLoss::D4PGCriticLoss(const D4PGCriticLossCInfo& info)
    : Implements(info),
      targetCriticOutput_(info.TargetCriticOutput),
      stateBatcher_(info.StateBatcher),
      minValue_(info.MinValue),
      maxValue_(info.MaxValue),
      discount_(info.Discount),
      support_(MakeSupport(*info.CriticOutput, minValue_, maxValue_)) {
    AddInput(info.CriticOutput);
    AddInput(info.TargetCriticOutput);
}

ObjectPtr<IGraphNodeInternal> D4PGCriticLoss::DeepCopy(const char* name, NodeList inputs) {
    if (inputs.size() != 2) {
        Report(LogLevel::Error) << "DeepCopy - Expected 2 inputs, got " << inputs.size();
        return nullptr;
    }
    return CreateD4PGCriticLoss(
        {HeadOfCopy(name), inputs[0], targetCriticOutput_.Get(), stateBatcher_.Get(), minValue_, maxValue_, discount_});
}

int D4PGCriticLoss::OnAddOperations(const std::vector<int>& inputs) {
    IEngineContext& context = Context();
    const int logits = inputs[0];
    // Bound to the member's address: each batch replaces the contents without the operations being
    // rebuilt.
    const int projected = context.MakeInput(&projectedDistribution_);
    // Not part of the loss returned below. `GetCriticResult` runs it on its own, and the loss sees
    // only the projected numbers.
    targetDistributionOperation_ = context.Function(ActivationType::Softmax, inputs[1]);

    const int expectedReturn = AddExpectedValue(context, context.Function(ActivationType::Softmax, logits), support_);
    const int targetReturn = AddExpectedValue(context, projected, support_);
    // Also outside the loss; `GetCriticOperation` runs it.
    absoluteErrorOperation_ = context.Abs(context.Subtract(expectedReturn, targetReturn));
    return context.ReduceMean(context.SoftmaxCrossEntropy(logits, projected), {0});
}

void D4PGCriticLoss::GetCriticResult(const std::vector<int64_t>& rows, int32_t rowCount) {
    // Building sets `targetDistributionOperation_`, which is `kNoOperation` until then.
    BuildOperations();
    targetCriticOutput_->OnPreExecute();
    const FloatMatrix& target = Context().ExecuteGraph(targetDistributionOperation_);
    if (target.Rows() == rowCount && projectedDistribution_.Resize(target.Shape())) {
        ProjectTargetDistribution(target, rows);
    } else {
        // Emptied so that the loss cannot run on the distribution of an earlier batch.
        projectedDistribution_ = FloatMatrix();
    }
}

void D4PGCriticLoss::ProjectTargetDistribution(const FloatMatrix& target, const std::vector<int64_t>& rows) {
    const FloatMatrix& rewards = stateBatcher_->GetDiscountedRewards();
    const FloatMatrix& nextStateMask = stateBatcher_->GetNextStateMask();
    const float spacing = (maxValue_ - minValue_) / static_cast<float>(target.Columns() - 1);
    // Converts a return to a fractional atom index: with five atoms from -10 to 10 the spacing is
    // 5, and a return of 1 is at 11 / 5 = 2.2.
    const auto positionOf = [&](float value) { return (value - minValue_) / spacing; };

    // `AddMass` accumulates, so the rows have to start at zero.
    projectedDistribution_.Fill(0.0f);
    for (int32_t row = 0; row < target.Rows(); ++row) {
        // The target has one row per batch row, while the rewards and the mask are indexed by the
        // row of the data.
        const int32_t sample = DataRowOf(rows, row);
        const float reward = rewards(sample, 0);
        if (nextStateMask(sample, 0) == 0.0f) {
            // Nothing follows the reward here, so the whole mass goes to the reward itself and the
            // target critic's row is ignored.
            AddMass(projectedDistribution_, row, positionOf(reward), 1.0f);
            continue;
        }
        for (int32_t atom = 0; atom < target.Columns(); ++atom) {
            // With the same five atoms, a reward of 1 and a discount of 0.99, atom 3 (a return of
            // 5) moves to 5.95, which is position 3.19. Atom 3 gets 0.81 of its mass and atom 4
            // the other 0.19.
            const float value = reward + discount_ * (minValue_ + spacing * static_cast<float>(atom));
            AddMass(projectedDistribution_, row, positionOf(value), target(row, atom));
        }
    }
}

const FloatMatrix& D4PGCriticLoss::GetCriticOperation() {
    BuildOperations();
    return Context().ExecuteGraph(absoluteErrorOperation_);
}

}  // namespace Brackenwold
