/*
 * Shortens the set-up and read-out of the agent tests: it creates stores and agents with defaults
 * that agree with each other, records steps whose state, action and reward are one number, and
 * turns stored experiences back into plain vectors. The shared names "Actor", "State" and "Action"
 * are what lets a test leave them out, so changing one default means changing its counterparts.
 */
#pragma once

#include <gmock/gmock.h>

#include <vector>

#include "support/log_capture.h"
#include "training/agents/agent_data_store_internal.h"

namespace Brackenwold::Testing {

inline ObjectPtr<IAgentDataStoreInternal> MakeStore(int32_t maxExperiences = 1000, const char* resourceName = nullptr) {
    return CreateAgentDataStore({{resourceName}, maxExperiences});
}

inline ObjectPtr<IAgentInternal> MakeAgent(const ObjectPtr<IAgentDataStoreInternal>& store, const char* name = "Actor",
                                           int32_t lookAheadSteps = 0, float gamma = 1.0f, bool prioritized = false) {
    return CreateAgent({store.Get(), name, {"Action"}, lookAheadSteps, gamma, prioritized});
}

/// One step in which `value` is the observation "State", the action "Action" and the reward.
inline void RecordStep(IAgent& agent, float value) {
    agent.StartNewExperience();
    agent.RecordObservation("State", &value, 1);
    agent.RecordAction("Action", &value, 1);
    agent.GiveReward(value);
}

inline void RecordEpisode(IAgent& agent, const std::vector<float>& values) {
    for (const float value : values) {
        RecordStep(agent, value);
    }
    // The end comes after the last step, which thereby becomes the terminal one. An empty list of
    // values only ends the episode.
    agent.EndEpisode();
}

inline ValueMap MapOf(const std::vector<std::pair<const char*, std::vector<float>>>& entries) {
    ValueMap map;
    for (const auto& [name, values] : entries) {
        // Maps are keyed by the hash of a name, so look-ups must hash it as well.
        map.Append(HashString(name), values);
    }
    return map;
}

/// Empty when the name is absent.
inline std::vector<float> ValuesOf(const ValueMap& map, const char* name = "State") {
    const auto values = map.Find(HashString(name)).value_or(std::span<const float>());
    // The values are copied, so the result does not depend on the map staying alive.
    return {values.begin(), values.end()};
}

inline std::vector<EpisodeList>& ListsOf(IAgentDataStoreInternal& store, const char* name = "Actor") {
    int32_t count = 0;
    // This is a reference to the store's lists and not a copy, so read it before the store changes
    // again. The count is not needed here.
    return store.GetEpisodeLists(HashString(name), count);
}

using Rewards = std::vector<std::vector<float>>;

/// One number from each experience, list by list. Also checks the store's count against the lists.
inline Rewards RewardsOf(IAgentDataStoreInternal& store, const char* name = "Actor",
                         float Experience::*field = &Experience::Reward) {
    Rewards rewards;
    // Set by the store in the call below and counted down per experience. Lists {1, 3} and {2}
    // must come with a count of 3 to end at 0.
    int32_t count = 0;
    for (const EpisodeList& list : store.GetEpisodeLists(HashString(name), count)) {
        rewards.emplace_back();
        for (const Experience& experience : list) {
            rewards.back().push_back(experience.*field);
            --count;
        }
    }
    EXPECT_EQ(count, 0);
    return rewards;
}

}  // namespace Brackenwold::Testing
