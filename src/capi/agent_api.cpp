/*
 * Lets hosts build and drive agents and experience stores, through C++ factories and through flat
 * functions on handles. A flat creator unpacks its record and calls the C++ factory, so both
 * routes build the object the same way. The other flat functions go through `Call`, which holds a
 * reference while the method runs; a null handle or one of another kind is logged and changes
 * nothing.
 */
#include "brackenwold/agent.h"
#include "brackenwold/c/agent.h"
#include "capi/boundary.h"
#include "training/agents/agent.h"
#include "training/agents/agent_data_store.h"
#include "training/agents/user_agent.h"

using namespace Brackenwold;

ObjectPtr<IAgentDataStore> Brackenwold::CreateAgentDataStore(const AgentDataStoreCInfo& info) {
    return CreateGuarded<AgentDataStore>(info);
}

ObjectPtr<IAgent> Brackenwold::CreateAgent(const AgentCInfo& info) {
    return CreateGuarded<Agent>(info);
}

ObjectPtr<IAgent> Brackenwold::CreateUserAgent(const UserAgentCInfo& info) {
    return CreateGuarded<UserAgent>(info);
}

Handle AgentDataStore_CreateInstance(const AgentDataStoreCInfoFlat* info) {
    return CreateFromFlat(info, [](const AgentDataStoreCInfoFlat& flat) {
        return CreateAgentDataStore({{flat.ResourceName}, flat.MaxExperiences});
    });
}

void AgentDataStore_ClearAllExperiences(Handle store) {
    Call<IAgentDataStore>(store, [](IAgentDataStore& s) { s.ClearAllExperiences(); });
}

void AgentDataStore_ClearExperiences(Handle store, const char* agentName) {
    // Only the store handle is checked here; the name goes on to the store as given.
    Call<IAgentDataStore>(store, [&](IAgentDataStore& s) { s.ClearExperiences(agentName); });
}

void Agent_StartNewExperience(Handle agent) {
    Call<IAgent>(agent, [](IAgent& a) { a.StartNewExperience(); });
}

void Agent_RecordObservation(Handle agent, const char* name, const float* values, int64_t count) {
    Call<IAgent>(agent, [&](IAgent& a) { a.RecordObservation(name, values, count); });
}

void Agent_RecordAction(Handle agent, const char* name, const float* values, int64_t count) {
    Call<IAgent>(agent, [&](IAgent& a) { a.RecordAction(name, values, count); });
}

void Agent_GiveReward(Handle agent, float reward) {
    Call<IAgent>(agent, [&](IAgent& a) { a.GiveReward(reward); });
}

void Agent_EndEpisode(Handle agent) {
    Call<IAgent>(agent, [](IAgent& a) { a.EndEpisode(); });
}

Handle UserAgent_CreateInstance(const UserAgentCInfoFlat* info) {
    return CreateFromFlat(info, [](const UserAgentCInfoFlat& flat) {
        // The callbacks are matched by position, so this order has to follow the fields of
        // `UserAgentCInfo`. The host's data pointer goes first and is passed through untouched.
        return CreateUserAgent({flat.UserData, flat.StartNewExperienceFunction, flat.RecordObservationFunction,
                                flat.RecordActionFunction, flat.GiveRewardFunction, flat.EndEpisodeFunction});
    });
}
