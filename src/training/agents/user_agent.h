/*
 * Declares an agent that holds its host's functions and a small record with the id and the action
 * node names, while the recorded data goes to the host.
 */
#pragma once

#include <cstdint>
#include <string>

#include "core/object.h"
#include "training/agents/agent_internal.h"
#include "training/agents/agent_serializer.h"

namespace Brackenwold {

/// An agent whose recording the host does.
class UserAgent final : public Implements<UserAgent, Object, IAgentInternal> {
public:
    // To be called before construction, which copies the info unchecked.
    static bool ValidateParameters(const UserAgentCInfo& info);
    explicit UserAgent(const UserAgentCInfo& info) : host_(info) {}

    ResultCode Serialize(IMemoryBuffer* buffer) override { return AgentSerializer::Write(*this, buffer); }
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    void StartNewExperience() override;
    void RecordObservation(const char* name, const float* values, int64_t count) override;
    void RecordAction(const char* name, const float* values, int64_t count) override;
    void GiveReward(float reward) override;
    void EndEpisode() override;

    uint32_t GetAgentId() const override { return record_.AgentId; }
    // Only the hash is kept, so the name cannot be read back from the agent.
    void SetAgentName(const std::string& name) override { record_.AgentId = HashString(name.c_str()); }
    const NodeNameSet& GetActionNodeNames() const override { return record_.ActionNodeNames; }

private:
    UserAgentCInfo host_;
    AgentRecord record_;
};

}  // namespace Brackenwold
