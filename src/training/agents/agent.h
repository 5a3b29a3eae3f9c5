#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/object.h"
#include "core/report.h"
#include "training/agents/agent_data_store_internal.h"

namespace Brackenwold {

/// Holds each experience back until the rewards of its look-ahead are known, then hands it to the data store.
class Agent final : public Implements<Agent, Object, IAgentInternal> {
public:
    static bool ValidateParameters(const AgentCInfo& info);
    explicit Agent(const AgentCInfo& info);
    ~Agent() override;

    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    void StartNewExperience() override;
    void RecordObservation(const char* name, const float* values, int64_t count) override;
    void RecordAction(const char* name, const float* values, int64_t count) override;
    void GiveReward(float reward) override;
    void EndEpisode() override;

    uint32_t GetAgentId() const override { return agentId_; }
    void SetAgentName(const std::string& name) override;
    const NodeNameSet& GetActionNodeNames() const override { return actionNodeNames_; }

private:
    /// Counting from the oldest one.
    Experience& Waiting(size_t index);
    /// The one being recorded; null, after a report, when there is none.
    Experience* Current(SourceLocation where = {});

    void FlushOldest();
    void FlushEpisode();
    void Store(const Experience& experience);

    uint32_t agentId_;
    ObjectPtr<IAgentDataStoreInternal> dataStore_;
    NodeNameSet actionNodeNames_;
    /// The oldest experience, its look-ahead and the current one.
    size_t ringCapacity_;
    float gamma_;
    bool usePrioritizedReplay_;

    /// Grows to `ringCapacity_` and never shrinks, so that recording reuses the experiences' storage.
    std::vector<Experience> ring_;
    size_t oldest_ = 0;
    size_t waitingCount_ = 0;
};

}  // namespace Brackenwold
