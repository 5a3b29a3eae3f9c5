#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "brackenwold/object.h"
#include "brackenwold/resource.h"

namespace Brackenwold {

/// Records the steps of one actor in the host's world. A step, called an experience, is `StartNewExperience`, at least
/// one observation and one action, and any rewards. Names and values are copied. A call that is refused is logged and
/// changes nothing, and an incomplete experience is logged and dropped.
///
/// Its record holds its id and the names of its action nodes. Only a user agent reads one; any other answers
/// `ResultCode::Unsupported`.
class BRACKENWOLD_API IAgent : public Interface<IAgent, ISerializable> {
public:
    /// Begins a step. An earlier one reaches the store once the rewards and observations that it waits for are known.
    virtual void StartNewExperience() = 0;
    /// `name` is the full name of the buffer input that the values feed. Values recorded under one name add up to one
    /// row.
    virtual void RecordObservation(const char* name, const float* values, int64_t count) = 0;
    /// `name` is the node whose output the action was; once per name and experience. A choice is recorded as its index.
    virtual void RecordAction(const char* name, const float* values, int64_t count) = 0;
    /// Adds to the current experience's reward.
    virtual void GiveReward(float reward) = 0;
    /// Makes the current experience a terminal one, and hands over all that were waiting for later rewards.
    virtual void EndEpisode() = 0;
};

/// A trainer that makes the agents it learns from.
class BRACKENWOLD_API IAgentFactory : public Interface<IAgentFactory, IObject> {
public:
    /// Null on failure. The agent keeps the trainer's data store alive, but not the trainer.
    virtual ObjectPtr<IAgent> CreateAgent() = 0;
};

/// Keeps the experiences of agents until trainers use them. Agents of one name share one pool, which outlives them.
/// Loading replaces the pools that the record holds and leaves the others; a damaged record changes nothing.
class BRACKENWOLD_API IAgentDataStore : public Interface<IAgentDataStore, IResource> {
public:
    /// Empties every pool. Agents keep the experiences that still wait for later rewards.
    virtual void ClearAllExperiences() = 0;
    /// Empties the pool of that name. A null or empty name is logged and clears nothing.
    virtual void ClearExperiences(const char* agentName) = 0;
};

struct AgentDataStoreCInfo : ResourceCInfo {
    /// Per agent name; at least 1. Beyond it the oldest episode goes, or with prioritized replay the oldest experience.
    /// A trainer that waits for more than this never trains.
    int32_t MaxExperiences = 100000;
};

struct AgentCInfo {
    IAgentDataStore* DataStore = nullptr;
    const char* Name = "";                            ///< Not empty.
    std::unordered_set<std::string> ActionNodeNames;  ///< At least one. A graph manager records their outputs.
    int32_t LookAheadSteps = 0;                       ///< Later steps whose rewards count towards an experience's.
    float Gamma = 0.99f;                              ///< Their discount per step, in [0, 1].
    bool UsePrioritizedReplay = false;                ///< Keep this name's experiences for sampling, not as episodes.
};

/// An agent that hands every call, unchecked, to the host. All five functions are required; they run on the calling
/// thread. They and `UserData`, which stays the host's, must be valid for as long as the agent lives.
struct UserAgentCInfo {
    void* UserData = nullptr;
    void (*StartNewExperienceFunction)(void* userData) = nullptr;
    void (*RecordObservationFunction)(void* userData, const char* name, const float* values, int64_t count) = nullptr;
    void (*RecordActionFunction)(void* userData, const char* name, const float* values, int64_t count) = nullptr;
    void (*GiveRewardFunction)(void* userData, float reward) = nullptr;
    void (*EndEpisodeFunction)(void* userData) = nullptr;
};

/// Each gives null, after logging why, when the creation info is refused. A store with a resource name loads what was
/// saved under it. A user agent has no action nodes until it reads another agent's record.
BRACKENWOLD_API ObjectPtr<IAgentDataStore> CreateAgentDataStore(const AgentDataStoreCInfo& info);
BRACKENWOLD_API ObjectPtr<IAgent> CreateAgent(const AgentCInfo& info);
BRACKENWOLD_API ObjectPtr<IAgent> CreateUserAgent(const UserAgentCInfo& info);

}  // namespace Brackenwold
