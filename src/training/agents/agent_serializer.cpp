/*
 * Saves and restores an agent's id and the names of its action nodes. Write copies both from a
 * live agent into an AgentRecord and runs the serializer on that, while Deserialize reads the same
 * fields in the same order into the record it was given.
 */
#include "training/agents/agent_serializer.h"

#include <string>
#include <utility>

namespace Brackenwold {
namespace {

constexpr uint32_t kRecordMarker = 0;

}  // namespace

ResultCode AgentSerializer::Write(const IAgentInternal& agent, IMemoryBuffer* buffer, SourceLocation where) {
    const auto write = [&](MemoryBuffer& stream) {
        AgentRecord record{agent.GetAgentId(), agent.GetActionNodeNames()};
        return AgentSerializer(stream, record).Serialize();
    };
    return RunRecord(agent, buffer, write, where);
}

ResultCode AgentSerializer::Serialize() {
    Serializer::Serialize();
    buffer_.Write(kRecordMarker);
    buffer_.Write(record_.AgentId);
    buffer_.WriteCount(record_.ActionNodeNames.size());
    for (const std::string& name : record_.ActionNodeNames) {
        buffer_.WriteStdString(name);
    }
    return buffer_.GetStatus();
}

ResultCode AgentSerializer::Deserialize() {
    Serializer::Deserialize();
    buffer_.Read<uint32_t>();  // The marker.
    // Filled apart from `record_`, which is replaced only if everything could be read.
    AgentRecord record;
    record.AgentId = buffer_.Read<uint32_t>();
    std::string name;
    // Ends at the first name that can't be read. A count of 0 or less reads none.
    for (int32_t left = buffer_.ReadInt(); left > 0 && buffer_.ReadStdString(name); --left) {
        record.ActionNodeNames.insert(name);
    }
    if (!buffer_.Failed()) {
        record_ = std::move(record);
    }
    return buffer_.GetStatus();
}

}  // namespace Brackenwold
