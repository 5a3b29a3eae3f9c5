/*
 * Evolves a population from what agents earn instead of from a loss node. Agents are created here
 * and mapped to chromosomes; their experiences pass from the data store through the batcher, which
 * adds up rewards for each chromosome. Step negates those totals, hands them to the inner trainer
 * as losses and lets it make the next generation, after which the batcher is told to remap its
 * agents. ProcessAgentData can be called between steps to bank rewards and free the experiences
 * behind them.
 */
#include "training/genetic/genetic_agent_trainer.h"

#include <string>

#include "core/serializer.h"
#include "graph/graph_internal.h"
#include "training/agents/agent.h"
#include "training/genetic/genetic_trainer.h"

namespace Brackenwold {

/// A version, then the inner trainer's record.
class GeneticAgentTrainerSerializer final : public Serializer {
public:
    GeneticAgentTrainerSerializer(MemoryBuffer& buffer, GeneticAgentTrainer& trainer)
        : Serializer(0, buffer), inner_(trainer.trainer_.Get()) {}

    // Only the inner trainer's record follows the version. Agent mappings and rewards gathered by
    // the batcher are not written, so they do not come back on loading.
    ResultCode Serialize() override {
        Serializer::Serialize();
        return HasTrainer() ? inner_->Serialize(&buffer_) : ResultCode::InvalidObject;
    }

    ResultCode Deserialize() override {
        Serializer::Deserialize();
        return HasTrainer() ? inner_->Deserialize(&buffer_) : ResultCode::InvalidObject;
    }

private:
    bool HasTrainer(SourceLocation where = {}) const {
        if (!inner_) {
            ReportError(this, where) << "Invalid trainer";
        }
        return inner_ != nullptr;
    }

    IGeneticTrainer* inner_;
};

bool GeneticAgentTrainer::ValidateParameters(const GeneticAgentTrainerCInfo& info) {
    // The default argument is evaluated where refuse is called, so each report carries the line of
    // the check that failed and not the line of this lambda.
    const auto refuse = [](const std::string& reason, int line = __builtin_LINE()) {
        ReportError<GeneticAgentTrainer>({"ValidateParameters", line}) << reason;
        return false;
    };
    if (!Cast<IEngineContext>(info.Context)) {
        return refuse("Invalid context");
    }
    if (!Cast<IGraphInternal>(info.Graph)) {
        return refuse("Invalid graph");
    }
    if (!Cast<IAgentDataStoreInternal>(info.AgentDataStore)) {
        return refuse("Invalid data store");
    }
    // An empty name is refused like a null one. The constructor builds strings from these pointers
    // without testing them again, so it relies on these checks.
    if (!info.AgentName || !*info.AgentName) {
        return refuse("Invalid agent name");
    }
    if (info.PolicyNodeCount <= 0 || !info.PolicyNodeNames) {
        return refuse("Must have at least one policy node");
    }
    for (int32_t i = 0; i < info.PolicyNodeCount; ++i) {
        if (!info.PolicyNodeNames[i] || !*info.PolicyNodeNames[i]) {
            return refuse("Invalid policy node name for index " + std::to_string(i));
        }
    }
    // Both ends are allowed. The negated form also refuses NaN.
    if (!(info.Gamma >= 0.0f && info.Gamma <= 1.0f)) {
        return refuse("Gamma must be in the range [0..1]");
    }
    if (info.CuriosityModule && !Cast<ICuriosityModuleInternal>(info.CuriosityModule)) {
        return refuse("Invalid curiosity module");
    }
    // The epoch count matters only with a curiosity module, so without one any value is accepted.
    if (info.CuriosityModule && info.CuriosityTrainEpochs <= 0) {
        return refuse("Curiosity train epochs must be greater than 0");
    }
    return true;
}

// The inner trainer is given no loss, so it does not evaluate the population itself and depends on
// Step to supply the losses.
GeneticAgentTrainer::GeneticAgentTrainer(const GeneticAgentTrainerCInfo& info)
    : Implements(info),
      trainer_(ObjectFactory::MakeValidObject<GeneticTrainer>(GeneticTrainerCInfo{{{}, info.Context, info.Graph}})),
      batcher_(ObjectFactory::MakeObject<GeneticAgentStateBatcher>(
          GeneticAgentStateBatcherCInfo{{info.AgentDataStore, info.AgentName},
                                        info.CuriosityModule,
                                        info.CuriosityTrainEpochs,
                                        info.Gamma,
                                        info.AverageRewardsPerEpisode})),
      dataStore_(info.AgentDataStore),
      policyNodeNames_(info.PolicyNodeNames, info.PolicyNodeNames + info.PolicyNodeCount),
      agentName_(info.AgentName) {
    // The curiosity model's action nodes join the policy nodes, so agents made by CreateAgent are
    // given both as their action nodes. The set keeps a name found in both only once.
    if (const auto* curiosityModule = Cast<ICuriosityModuleInternal>(info.CuriosityModule)) {
        const std::vector<std::string> names = curiosityModule->GetActionNames();
        policyNodeNames_.insert(names.begin(), names.end());
    }
}

ResultCode GeneticAgentTrainer::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<GeneticAgentTrainerSerializer>(*this, buffer);
}

ResultCode GeneticAgentTrainer::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<GeneticAgentTrainerSerializer>(*this, buffer);
}

// The agent gets a gamma of 1, while the gamma from the settings went to the batcher in the
// constructor. Changing it here as well would put the discount in two places.
ObjectPtr<IAgent> GeneticAgentTrainer::CreateAgent() {
    if (!HasTrainer()) {
        return nullptr;
    }
    return Guard([&] {
        return ObjectFactory::MakeValidObject<Agent>(AgentCInfo{.DataStore = dataStore_.Get(),
                                                                .Name = agentName_.c_str(),
                                                                .ActionNodeNames = policyNodeNames_,
                                                                .Gamma = 1.0f});
    });
}

void GeneticAgentTrainer::MapAgentToChromosome(IAgent* agent, int32_t chromosome) {
    if (!trainer_) {
        return;
    }
    // Before Initialize the population count is 0, so every index is refused. With 10 chromosomes,
    // 0 to 9 are accepted.
    if (chromosome < 0 || chromosome >= trainer_->GetPopulationCount()) {
        ReportError(this) << "Chromosome index is out of the range [0.." << trainer_->GetPopulationCount() << ")";
        return;
    }
    auto* mapped = Cast<IAgentInternal>(agent);
    if (!mapped) {
        ReportError(this) << "Invalid agent";
        return;
    }
    Guard([&] {
        // Agent 17 on chromosome 3 with the base name "walker" becomes "walker_3_17". The object
        // id keeps apart several agents that share one chromosome.
        mapped->SetAgentName(agentName_ + "_" + std::to_string(chromosome) + "_" +
                             std::to_string(agent->GetObjectId()));
        batcher_->MapAgentToChromosome(agent, chromosome);
    });
}

float GeneticAgentTrainer::GetSumRawRewards(int32_t chromosome, bool discounted) const {
    return batcher_->GetSumRawRewards(chromosome, discounted);
}

float GeneticAgentTrainer::GetCuriosityRewards(int32_t chromosome, bool discounted) const {
    return batcher_->GetCuriosityRewards(chromosome, discounted);
}

void GeneticAgentTrainer::ProcessAgentData(bool finishedEpisodesOnly) {
    Guard([&] {
        // Refused experiences go too, or they would stop every later step.
        batcher_->UpdateRewards(finishedEpisodesOnly);
        batcher_->ClearAgentExperiences(finishedEpisodesOnly);
    });
}

void GeneticAgentTrainer::Step() {
    if (!HasTrainer()) {
        return;
    }
    // Losses from the last step are wiped first, so a chromosome without agent data in this step
    // cannot compete with an old result.
    for (int32_t i = 0; i < trainer_->GetPopulationCount(); ++i) {
        trainer_->SetLoss(i, kNoLoss);
    }
    const auto setLoss = [&] {
        // The inner trainer sorts the lowest loss first, hence the sign: total rewards of 12 and 5
        // become -12 and -5, and the 12 wins.
        trainer_->SetLoss(batcher_->GetCurrentChromosome(), -batcher_->GetCurrentTotalReward());
    };
    Guard([&] {
        // A new generation is made only if the batcher succeeds; otherwise the population keeps
        // its weights and order.
        if (batcher_->ProcessBatches(setLoss)) {
            // Everything goes, including unfinished episodes, because those experiences came from
            // weights that Step is about to replace.
            batcher_->ClearAgentExperiences(false);
            trainer_->Step();
            // This has to follow Step, which records where each chromosome stood before sorting;
            // agents can then be matched to the new order.
            batcher_->RemapChromosomes(this);
        }
    });
}

// Step overwrites every loss, so a value set by a caller could not last and is refused with an
// error.
void GeneticAgentTrainer::SetLoss(int32_t /*index*/, float /*loss*/) {
    ReportError(this) << "Cannot set loss - loss is automatically set from agent data.";
}

bool GeneticAgentTrainer::HasTrainer(SourceLocation where) const {
    if (!trainer_) {
        ReportError(this, where) << "Invalid trainer";
    }
    return static_cast<bool>(trainer_);
}

}  // namespace Brackenwold
