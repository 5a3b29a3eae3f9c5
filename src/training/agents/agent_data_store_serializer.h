#pragma once

#include <optional>

#include "core/serializer.h"
#include "training/agents/agent_data_store.h"

namespace Brackenwold {

/// The episode lists of every agent id, then every replay ring.
class AgentDataStoreSerializer final : public Serializer {
public:
    AgentDataStoreSerializer(MemoryBuffer& buffer, AgentDataStore& store) : Serializer(0, buffer), store_(store) {}

    ResultCode Serialize() override;
    ResultCode Deserialize() override;

private:
    void WriteAgentStore(const AgentStore& store);
    /// Empty, with the buffer's status set, when the ring is damaged.
    std::optional<AgentStore> ReadAgentStore();

    AgentDataStore& store_;
};

}  // namespace Brackenwold
