/*
 * Builds one loss from policy, value and entropy terms, for one or more policies with a common
 * value node. OnAddOperations turns each policy into a log probability and an entropy, gets the
 * objective from AddPolicyObjective, and stores the operations of the three terms. ReadBackTerms
 * and LastValueOf use these stored operations and call BuildOperations before they do.
 */
#include "graph/losses/actor_critic_loss.h"

#include <algorithm>

#include "core/exception_barrier.h"
#include "core/report.h"
#include "graph/graph_util.h"
#include "graph/nodes/selection_nodes.h"
#include "graph/nodes/signal_nodes.h"

namespace Brackenwold {
namespace {

/// Keeps the density finite when a policy becomes certain.
constexpr float kMinVariance = 0.001f;
constexpr float kLogTwoPi = 1.837877f;

/// The operations that describe a policy's distribution, row by row.
struct DistributionTerms {
    int LogProbability;
    int Entropy;
};

// The log density of a normal distribution is -0.5 * (squared distance / variance + log variance +
// log 2 pi), and its entropy is 0.5 * (log variance + log 2 pi + 1). With variance 1 and the
// action at the mean they are about -0.919 and 1.419.
DistributionTerms AddGaussianTerms(IEngineContext& context, INormalNodeInternal& normal, int actions) {
    const int mean = normal.GetMeanInput()->BuildOperations();
    // Softplus turns a raw output of either sign into a positive number, as the logarithm and the
    // division below need.
    const int softVariance = context.Function(ActivationType::Softplus, normal.GetVarianceInput()->BuildOperations());
    const int variance = context.Add(context.MakeInput(kMinVariance), softVariance);
    const int logScale = context.Add(context.Log(variance), context.MakeInput(kLogTwoPi));
    const int distance = context.Divide(context.Square(context.Subtract(mean, actions)), variance);

    const int logProbability = context.Multiply(context.Add(distance, logScale), context.MakeInput(-0.5f));
    const int logScalePlusOne = context.Add(logScale, context.MakeInput(1.0f));
    return {logProbability, context.Multiply(logScalePlusOne, context.MakeInput(0.5f))};
}

// Cross entropy against one-hot actions is minus their log probability; against the softmax of the
// same logits it is the entropy. Two equal logits give about -0.693 and 0.693.
DistributionTerms AddChoiceTerms(IEngineContext& context, int logits, int actions) {
    const int logProbability = context.Negate(context.SoftmaxCrossEntropy(logits, actions));
    return {logProbability, context.SoftmaxCrossEntropy(logits, context.Function(ActivationType::Softmax, logits))};
}

DistributionTerms AddDistributionTerms(IEngineContext& context, const PolicyOutput& policy, int policyOperation) {
    const int actions = context.MakeInput(policy.ActionsTaken);
    if (auto* normal = GraphUtil::FindInputOfType<INormalNodeInternal>(policy.Node)) {
        return AddGaussianTerms(context, *normal, actions);
    }
    // The terms need the logits that enter the choice node; without such a node the policy's own
    // output is taken as logits.
    auto* choice = Cast<IGraphNodeInternal>(GraphUtil::FindInputOfType<IChoiceNodeInternal>(policy.Node));
    return AddChoiceTerms(context, choice ? choice->GetInputs().front()->BuildOperations() : policyOperation, actions);
}

// Averages over rows and columns, so the number of rows in a batch doesn't scale the loss.
int AddScaledMean(IEngineContext& context, int values, float factor) {
    const int mean = context.ReduceMean(values, {0, 1});
    return context.Multiply(mean, context.MakeInput(factor));
}

}  // namespace

bool ActorCriticLoss::ValidateParameters(const ActorCriticLossCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    const auto isComplete = [](const PolicyOutput& policy) { return policy.Node && policy.ActionsTaken; };
    if (info.PolicyOutputs.empty() || !std::all_of(info.PolicyOutputs.begin(), info.PolicyOutputs.end(), isComplete)) {
        ReportError<ActorCriticLoss>() << "Invalid policy outputs";
        return false;
    }
    if (!info.ValueNode) {
        ReportError<ActorCriticLoss>() << "Invalid value node";
        return false;
    }
    if (!info.ValueTargets || !info.Advantages) {
        ReportError<ActorCriticLoss>() << "Invalid value targets or advantages";
        return false;
    }
    return true;
}

ActorCriticLoss::ActorCriticLoss(const ActorCriticLossCInfo& info)
    : Implements(info),
      policyOutputs_(info.PolicyOutputs),
      valueTargets_(info.ValueTargets),
      advantages_(info.Advantages),
      valueLossCoefficient_(info.ValueLossCoefficient),
      entropyCoefficient_(info.EntropyCoefficient),
      matrixOwners_(info.MatrixOwners) {
    // Policies first, value node last: OnAddOperations finds them by these positions.
    for (const PolicyOutput& policy : policyOutputs_) {
        AddInput(policy.Node);
    }
    AddInput(info.ValueNode);
}

int ActorCriticLoss::OnAddOperations(const std::vector<int>& inputs) {
    IEngineContext& context = Context();
    const int advantages = context.MakeInput(advantages_);
    std::vector<int> policyTerms;
    std::vector<int> entropyTerms;
    for (size_t i = 0; i < policyOutputs_.size(); ++i) {
        const DistributionTerms terms = AddDistributionTerms(context, policyOutputs_[i], inputs[i]);
        // The factors are negated because lowering the loss should raise the objective and, with a
        // positive coefficient, the entropy.
        policyTerms.push_back(AddScaledMean(context, AddPolicyObjective(i, terms.LogProbability, advantages), -1.0f));
        entropyTerms.push_back(AddScaledMean(context, terms.Entropy, -entropyCoefficient_));
    }
    const int valueError = context.Subtract(inputs.back(), context.MakeInput(valueTargets_));

    policyLossOperation_ = context.AddN(policyTerms);
    // An error of 2 with coefficient 0.5 gives 4 * 0.25 = 1.
    valueLossOperation_ = AddScaledMean(context, context.Square(valueError), 0.5f * valueLossCoefficient_);
    entropyLossOperation_ = context.AddN(entropyTerms);
    return context.AddN({policyLossOperation_, valueLossOperation_, entropyLossOperation_});
}

void ActorCriticLoss::ReadBackTerms() {
    Guard([&] {
        // BuildOperations must run before the list of terms is formed, since building is what
        // fills in the three members.
        if (Context().GetDeviceType() == DeviceType::Gpu && BuildOperations() != kNoOperation) {
            OnPreExecute();
            IEngineContext::MatrixList terms;
            Context().ExecuteGraph({policyLossOperation_, valueLossOperation_, entropyLossOperation_}, terms);
        }
    });
}

// Takes the operation by reference because BuildOperations may assign that member during the call;
// a copy would hold its value from before the build.
float ActorCriticLoss::LastValueOf(const int& operation) {
    return GuardOr(kNoLoss, [&] {
        return BuildOperations() == kNoOperation ? kNoLoss : LossIn(Context().GetExecutionResult(operation));
    });
}

}  // namespace Brackenwold
