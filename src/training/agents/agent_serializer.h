#pragma once

#include <cstdint>

#include "core/serializer.h"
#include "training/agents/agent_internal.h"

namespace Brackenwold {

struct AgentRecord {
    uint32_t AgentId = 0;
    NodeNameSet ActionNodeNames;
};

/// The record that every kind of agent writes, and that user agents read.
class AgentSerializer final : public Serializer {
public:
    /// The whole of an agent's `Serialize`.
    static ResultCode Write(const IAgentInternal& agent, IMemoryBuffer* buffer, SourceLocation where = {});

    AgentSerializer(MemoryBuffer& buffer, AgentRecord& record) : Serializer(0, buffer), record_(record) {}

    ResultCode Serialize() override;
    ResultCode Deserialize() override;

private:
    AgentRecord& record_;
};

}  // namespace Brackenwold
