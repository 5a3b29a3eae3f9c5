/* Agents and the store of their experiences. See brackenwold/c_api.h for the conventions. */
#pragma once

#include "brackenwold/c/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Agent data stores ----
 * A store keeps the experiences of agents until trainers use them. Agents of one name share one pool, which outlives
 * them. A store is a resource: loading replaces the pools that the record holds and leaves the others, and a damaged
 * record changes nothing. */

typedef struct AgentDataStoreCInfoFlat {
    const char* ResourceName; /* What was saved under it is loaded. Recommended: null, for none. */
    /* Per agent name, at least 1; beyond it the oldest go, so a trainer that waits for more never trains.
     * Recommended: 100000. */
    int32_t MaxExperiences;
} AgentDataStoreCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle AgentDataStore_CreateInstance(const AgentDataStoreCInfoFlat* info);
/* Empties every pool. Agents keep the experiences that still wait for later rewards. */
BRACKENWOLD_API void AgentDataStore_ClearAllExperiences(BrackenwoldHandle store);
/* Empties the pool of that name. A null or empty name is logged and clears nothing. */
BRACKENWOLD_API void AgentDataStore_ClearExperiences(BrackenwoldHandle store, const char* agentName);

/* ---- Agents ----
 * An agent, made by a trainer, records the steps of one actor. A step, called an experience, is
 * Agent_StartNewExperience, at least one observation and one action, and any rewards. A call that is refused is logged
 * and changes nothing, and an incomplete experience is logged and dropped. */

/* Begins a step. An earlier one reaches the store once the rewards and observations that it waits for are known. */
BRACKENWOLD_API void Agent_StartNewExperience(BrackenwoldHandle agent);
/* `name` is the full name of the buffer input that the values feed. Values recorded under one name add up to one
 * row. */
BRACKENWOLD_API void Agent_RecordObservation(BrackenwoldHandle agent, const char* name, const float* values,
                                             int64_t count);
/* `name` is the node whose output the action was; once per name and experience. A choice is recorded as its index. */
BRACKENWOLD_API void Agent_RecordAction(BrackenwoldHandle agent, const char* name, const float* values, int64_t count);
/* Adds to the current experience's reward. */
BRACKENWOLD_API void Agent_GiveReward(BrackenwoldHandle agent, float reward);
/* Makes the current experience a terminal one, and hands over all that were waiting for later rewards. */
BRACKENWOLD_API void Agent_EndEpisode(BrackenwoldHandle agent);

/* All five functions are required; they run on the calling thread. They and UserData, which stays yours and may be
 * null, must be valid for as long as the agent lives. */
typedef struct UserAgentCInfoFlat {
    void* UserData;
    void (*StartNewExperienceFunction)(void* userData);
    void (*RecordObservationFunction)(void* userData, const char* name, const float* values, int64_t count);
    void (*RecordActionFunction)(void* userData, const char* name, const float* values, int64_t count);
    void (*GiveRewardFunction)(void* userData, float reward);
    void (*EndEpisodeFunction)(void* userData);
} UserAgentCInfoFlat;

/* An agent that hands every call, unchecked, to your functions. It has no action nodes until Serializable_Deserialize
 * gives it those of another agent's record. */
BRACKENWOLD_API BrackenwoldHandle UserAgent_CreateInstance(const UserAgentCInfoFlat* info);

#ifdef __cplusplus
}
#endif
