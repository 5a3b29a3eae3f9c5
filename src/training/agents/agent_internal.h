#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "brackenwold/agent.h"

namespace Brackenwold {

using NodeNameSet = std::unordered_set<std::string>;

/// An agent as the data store, the trainers and the graph manager see it.
class IAgentInternal : public Interface<IAgentInternal, IAgent> {
public:
    /// The hash of its name, and the key of its experiences in the data store.
    virtual uint32_t GetAgentId() const = 0;
    /// Experiences that the agent has not handed over yet go to the new name.
    virtual void SetAgentName(const std::string& name) = 0;
    virtual const NodeNameSet& GetActionNodeNames() const = 0;
};

}  // namespace Brackenwold
