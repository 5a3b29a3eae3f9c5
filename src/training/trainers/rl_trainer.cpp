/*
 * Holds what trainers that learn from agents have in common. The static check must pass before
 * construction, since the constructor reads the names without testing them. The trainer then makes
 * agents that record into its data store under its own name, and offers helpers to build an inner
 * gradient descent trainer and describe its passes.
 */
#include "training/trainers/rl_trainer.h"

#include "core/exception_barrier.h"
#include "core/object_factory.h"
#include "core/report.h"
#include "engine/engine_context.h"
#include "training/agents/agent.h"
#include "training/trainers/gradient_descent_trainer.h"

namespace Brackenwold {

bool RLTrainer::ValidateParameters(const RLTrainerCInfo& info, EmptyPolicyNames emptyNames) {
    if (!info.AgentName || !*info.AgentName) {
        ReportError<RLTrainer>() << "Invalid agent name";
        return false;
    }
    if (!Cast<IEngineContext>(info.Context)) {
        ReportError<RLTrainer>() << "Invalid context";
        return false;
    }
    if (!Cast<IAgentDataStoreInternal>(info.AgentDataStore)) {
        ReportError<RLTrainer>() << "Invalid agent data store";
        return false;
    }
    if (info.PolicyNodeCount < 1 || !info.PolicyNodeNames) {
        ReportError<RLTrainer>() << "Must have at least one policy node";
        return false;
    }
    for (int32_t i = 0; i < info.PolicyNodeCount; ++i) {
        const char* name = info.PolicyNodeNames[i];
        // A null name is refused in either mode, as it could not even be read; `emptyNames`
        // decides only about empty ones.
        if (!name || (!*name && emptyNames == EmptyPolicyNames::Refuse)) {
            ReportError<RLTrainer>() << "Invalid policy node name for index " << i;
            return false;
        }
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(info.Gamma >= 0.0f && info.Gamma <= 1.0f)) {
        ReportError<RLTrainer>() << "Gamma (the reward discount factor) must be in the range [0..1]";
        return false;
    }
    if (info.SequenceLength < 1) {
        ReportError<RLTrainer>() << "Sequence length must be greater than 0";
        return false;
    }
    return true;
}

// Names are copied into the trainer's own strings, and the identifier is the hash of the agent
// name, so trainers given the same name share an identifier.
RLTrainer::RLTrainer(const RLTrainerCInfo& info, const AgentSettings& agentSettings)
    : Implements(info),
      dataStore_(info.AgentDataStore),
      policyNodeNames_(info.PolicyNodeNames, info.PolicyNodeNames + info.PolicyNodeCount),
      agentId_(HashString(info.AgentName)),
      agentName_(info.AgentName),
      agentSettings_(agentSettings),
      sequenceLength_(info.SequenceLength) {}

ObjectPtr<IAgent> RLTrainer::CreateAgent() {
    return Guard([&] {
        // The agent gets the trainer's own name, store and settings, so agents made by one trainer
        // are set up alike.
        return ObjectFactory::CreateObject<Agent>(AgentCInfo{dataStore_.Get(), agentName_.c_str(), policyNodeNames_,
                                                             agentSettings_.LookAheadSteps, agentSettings_.Gamma,
                                                             agentSettings_.UsePrioritizedReplay});
    });
}

ObjectPtr<IGradientDescentTrainer> RLTrainer::MakeInnerTrainer(const RLTrainerCInfo& info, IGraph* graph, ILoss* loss) {
    const auto trainer = ObjectFactory::MakeValidObject<GradientDescentTrainer>(
        GradientDescentTrainerCInfo{{{}, info.Context, graph}, loss});
    // Creation may have failed, and the null pointer then goes back to the caller, who must check
    // it.
    if (trainer) {
        trainer->SetTrainingInfo(info.TrainingInfo);
    }
    return trainer;
}

// The result points into `sessionStarts` instead of owning a copy, so the vector must outlive its
// use. `LossTrainer::SetTrainingMethod` copies the starts, so it must last until that call
// returns.
TrainingMethod RLTrainer::SequentialMethod(const std::vector<int64_t>& sessionStarts, int32_t batchSize) const {
    return {.Stochastic = false,
            .SessionStarts = sessionStarts.data(),
            .SessionStartCount = static_cast<int32_t>(sessionStarts.size()),
            .BatchSize = batchSize,
            .SequenceLength = sequenceLength_};
}

}  // namespace Brackenwold
