#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brackenwold/rl_trainer.h"
#include "core/resource.h"
#include "training/agents/agent_data_store_internal.h"
#include "training/trainers/loss_trainer_internal.h"

namespace Brackenwold {

/// The base of the trainers that learn from agents: it makes the agents, and says where their experiences go.
class RLTrainer : public Implements<RLTrainer, Resource, IRLTrainer> {
public:
    /// Who refuses a policy node name that is empty.
    enum class EmptyPolicyNames {
        /// This check, in its place among the others.
        Refuse,
        /// The trainer's own check, which looks every name up in its graph.
        LeftToTrainer,
    };

    /// Every trainer's own check starts with this one.
    static bool ValidateParameters(const RLTrainerCInfo& info, EmptyPolicyNames emptyNames);

    ObjectPtr<IAgent> CreateAgent() final;

protected:
    /// How the trainer's agents record.
    struct AgentSettings {
        int32_t LookAheadSteps;
        float Gamma;
        bool UsePrioritizedReplay;
    };

    RLTrainer(const RLTrainerCInfo& info, const AgentSettings& agentSettings);

    /// Null, with a log line, when the loss is null or the graph has nothing to train.
    static ObjectPtr<IGradientDescentTrainer> MakeInnerTrainer(const RLTrainerCInfo& info, IGraph* graph, ILoss* loss);
    /// One pass over all rows in order, in batches of `batchSize`, or in a single one for 0.
    TrainingMethod SequentialMethod(const std::vector<int64_t>& sessionStarts, int32_t batchSize) const;

    ObjectPtr<IAgentDataStoreInternal> dataStore_;
    NodeNameSet policyNodeNames_;
    uint32_t agentId_;

private:
    std::string agentName_;
    AgentSettings agentSettings_;
    int32_t sequenceLength_;
};

}  // namespace Brackenwold
