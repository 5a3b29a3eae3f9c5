/*
 * Tests how an agent turns recording calls into stored experiences, and how a user agent passes
 * the same calls on to callbacks. An agent collects a step between StartNewExperience calls, drops
 * it if it lacks an observation or an action, and hands it to the store with its discounted sum
 * and its look-ahead state once these are known. The results are therefore read from the store
 * after EndEpisode, and refused calls are told apart by their log messages. A user agent checks
 * none of this and forwards what it gets.
 */
#include <cmath>
#include <string>

#include "brackenwold/c_api.h"
#include "capi/boundary.h"
#include "support/bytes.h"
#include "support/owned_handle.h"
#include "training/agents/agent_fixture.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

TEST(Agent, SumsItsLookAheadAndThenTheRestOfTheEpisode) {
    // With n look-ahead steps a sum covers n + 1 rewards, and the state n + 1 steps on goes with
    // it. If that state is the last of the episode or beyond, the sum runs to the end and there is
    // no state. In the third case n is 1: step 3 sums 8 + 32 / 2... up to its second reward as 8 +
    // 16 / 2 = 16 and looks at 32, while step 4 sums 16 + 32 / 2 + 64 / 4 = 48.
    const struct {
        int32_t LookAheadSteps;
        float Gamma;
        std::vector<float> Rewards, Sums, LookAheadStates;  // A look-ahead state of 0 stands for none.
    } cases[] = {
        {0, 0.5f, {1, 2, 3}, {1, 3.5f, 3}, {2, 0, 0}},
        {2, 1.0f, {1, 1, 1, 1, 1}, {3, 4, 3, 2, 1}, {1, 0, 0, 0, 0}},
        {1, 0.5f, {1, 2, 4, 8, 16, 32, 64}, {2, 4, 8, 16, 48, 64, 64}, {4, 8, 16, 32, 0, 0, 0}},
        {INT32_MAX, 0.5f, {4, 8}, {8, 8}, {0, 0}},
    };
    for (const auto& c : cases) {
        const auto store = MakeStore();
        const auto agent = MakeAgent(store, "Actor", c.LookAheadSteps, c.Gamma);
        // The second episode runs through the slots that the first has used.
        RecordEpisode(*agent, c.Rewards);
        RecordEpisode(*agent, c.Rewards);

        // Both episodes must give the same sums, so nothing of the first may leak into the second.
        ASSERT_EQ(RewardsOf(*store, "Actor", &Experience::DiscountedReward), (Rewards{c.Sums, c.Sums}));
        const auto stateOf = [](const ValueMap& map) { return map.IsEmpty() ? 0.0f : ValuesOf(map).at(0); };
        for (const EpisodeList& list : ListsOf(*store)) {
            for (size_t i = 0; i < list.size(); ++i) {
                EXPECT_THAT(ValuesOf(list[i].Observations), ElementsAre(c.Rewards[i]));
                // The next state is independent of the look-ahead: every step but the last has the
                // one that follows it.
                EXPECT_EQ(stateOf(list[i].NextObservations), i + 1 < list.size() ? c.Rewards[i + 1] : 0.0f);
                EXPECT_EQ(stateOf(list[i].LookAheadObservations), c.LookAheadStates[i]);
            }
        }
    }
}

TEST(Agent, JoinsObservationsAndAddsRewardsButTakesEachActionOnce) {
    LogCapture log;
    const auto store = MakeStore();
    const auto agent = MakeAgent(store);
    const float values[] = {1, 2, 3, 4};
    agent->StartNewExperience();
    agent->RecordObservation("Eyes", values, 2);
    agent->RecordObservation("Ears", values + 2, 1);
    agent->RecordObservation("Eyes", values + 3, 1);
    // A count of 0 records nothing, so null is accepted here and "Left" can still be recorded
    // below.
    agent->RecordAction("Left", nullptr, 0);
    agent->RecordAction("Right", values + 1, 2);
    agent->RecordAction("Left", values, 1);
    agent->GiveReward(1.5f);
    agent->GiveReward(2.0f);
    EXPECT_TRUE(log.IsQuiet());
    // The refused second recording must leave the first value in place, which is why a different
    // one is passed.
    agent->RecordAction("Left", values + 3, 1);
    EXPECT_TRUE(log.TakeError("RecordAction - Action can only be recorded once per experience"));
    agent->EndEpisode();

    const Experience& stored = ListsOf(*store).at(0).at(0);
    // Values under one name are joined in call order, even with another name in between: 1, 2 and
    // then 4.
    EXPECT_THAT(ValuesOf(stored.Observations, "Eyes"), ElementsAre(1, 2, 4));
    EXPECT_THAT(ValuesOf(stored.Observations, "Ears"), ElementsAre(3));
    EXPECT_THAT(ValuesOf(stored.Actions, "Left"), ElementsAre(1));
    EXPECT_THAT(ValuesOf(stored.Actions, "Right"), ElementsAre(2, 3));
    EXPECT_EQ(stored.Reward, 3.5f);
}

TEST(Agent, RefusesBadCalls) {
    LogCapture log;
    const auto store = MakeStore();
    const auto agent = MakeAgent(store);
    const float value = 1;
    // Ending an episode that has no steps is allowed and logs nothing.
    agent->EndEpisode();
    EXPECT_TRUE(log.IsQuiet());
    agent->RecordObservation("State", &value, 1);
    EXPECT_TRUE(log.TakeError("RecordObservation - Must call StartNewExperience"));
    agent->RecordAction("Action", &value, 1);
    EXPECT_TRUE(log.TakeError("RecordAction - Must call StartNewExperience"));
    agent->GiveReward(1);
    EXPECT_TRUE(log.TakeError("GiveReward - Must call StartNewExperience"));

    // A valid step is open from here on, so the calls below fail for their arguments and not for a
    // missing StartNewExperience.
    RecordStep(*agent, 5);
    agent->RecordObservation(nullptr, &value, 1);
    EXPECT_TRUE(log.TakeError("RecordObservation - Invalid input name"));
    agent->RecordAction("", &value, 1);
    EXPECT_TRUE(log.TakeError("RecordAction - Invalid action name"));
    agent->RecordObservation("Other", nullptr, 1);
    EXPECT_TRUE(log.TakeError("RecordObservation - Invalid values"));
    agent->RecordAction("Other", &value, INT64_MAX);
    EXPECT_TRUE(log.TakeError("RecordAction - Invalid count"));
    agent->EndEpisode();
    // The step is stored with just "State" and "Action". None of the refused calls has left an
    // entry behind.
    EXPECT_EQ(ListsOf(*store).at(0).at(0).Observations.EntryCount(), 1u);
    EXPECT_EQ(ListsOf(*store).at(0).at(0).Actions.EntryCount(), 1u);
}

TEST(Agent, DropsIncompleteStepsAndCannotEndOnOne) {
    LogCapture log;
    const auto store = MakeStore();
    const auto agent = MakeAgent(store);
    const float value = 9;
    const auto observeOnly = [&] {
        agent->StartNewExperience();
        agent->RecordObservation("State", &value, 1);
    };
    // The first step has no action and is dropped, the step with reward 1 is complete, and the
    // third is left open without an action.
    observeOnly();
    RecordStep(*agent, 1);
    observeOnly();
    EXPECT_TRUE(
        log.TakeError("FlushExperiences - Invalid experience state. Check that observations and actions were "
                      "recorded with each call"));

    // An action without values does not complete the step, so the episode cannot end and nothing
    // reaches the store yet.
    agent->RecordAction("Action", nullptr, 0);
    agent->EndEpisode();
    EXPECT_TRUE(log.TakeError("were recorded before calling EndEpisode()"));
    EXPECT_EQ(RewardsOf(*store), Rewards{});

    // The failed end has left the step open. With a real action it becomes valid, and it is stored
    // with reward 0 because none was given.
    agent->RecordAction("Action", &value, 1);
    agent->EndEpisode();
    EXPECT_EQ(RewardsOf(*store), (Rewards{{1, 0}}));

    observeOnly();
    // The incomplete step before this episode is dropped, so only 2 is in the new list.
    RecordEpisode(*agent, {2});
    EXPECT_TRUE(log.TakeError("recorded with each call"));
    EXPECT_EQ(RewardsOf(*store), (Rewards{{1, 0}, {2}}));
}

TEST(Agent, RefusesBadCreationInfos) {
    LogCapture log;
    const auto store = MakeStore();
    // Each info has a single bad field, so its message shows which check refused it. NAN needs
    // care in a range check, as it is neither below 0 nor above 1.
    const std::pair<AgentCInfo, const char*> cases[] = {
        {{nullptr, "A", {"X"}}, "Agent::ValidateParameters(#) - Data store is invalid"},
        {{store.Get(), nullptr, {"X"}}, "Invalid agent name"},
        {{store.Get(), "A", {"X"}, -1}, "Look ahead steps must be >= 0"},
        {{store.Get(), "A", {"X"}, 0, NAN}, "Gamma must be in the range [0..1]"},
        {{store.Get(), "A", {}}, "Must have at least one action node"},
        {{store.Get(), "A", {""}}, "Invalid action node name at index 0"},
    };
    for (const auto& [info, message] : cases) {
        EXPECT_FALSE(CreateAgent(info));
        EXPECT_TRUE(log.TakeError(message));
    }
}

/// Writes the calls that it gets into the string that is its user data.
UserAgentCInfoFlat Transcriber(std::string* calls) {
    // Being static, note can be used without a capture, and only lambdas without captures convert
    // to the plain function pointers of the info.
    static constexpr auto note = [](void* user, const std::string& call) { *static_cast<std::string*>(user) += call; };
    return {calls,
            [](void* user) { note(user, "start "); },
            [](void* user, const char* name, const float* values, int64_t count) {
                note(user, std::string("see:") + name + std::to_string(count) + (values ? " " : "null "));
            },
            [](void* user, const char* name, const float* values, int64_t count) {
                note(user, std::string("do:") + name + std::to_string(count) + (values ? " " : "null "));
            },
            [](void* user, float reward) { note(user, "reward:" + std::to_string(static_cast<int>(reward)) + " "); },
            [](void* user) { note(user, "end"); }};
}

TEST(UserAgent, ForwardsEveryCallUnchecked) {
    LogCapture log;
    std::string calls;
    // The info carries the address of calls, so the string must outlive the agent's last call.
    UserAgentCInfoFlat info = Transcriber(&calls);
    const Owned agent = UserAgent_CreateInstance(&info);
    const float value = 1;
    Agent_StartNewExperience(agent);
    // Null values and a count beyond 32 bits go through unchanged, where an ordinary agent would
    // refuse the null.
    Agent_RecordObservation(agent, "Eyes", nullptr, 5000000000);
    Agent_RecordAction(agent, "Legs", &value, 1);
    Agent_GiveReward(agent, 7);
    Agent_EndEpisode(agent);
    EXPECT_EQ(calls, "start see:Eyes5000000000null do:Legs1 reward:7 end");

    // One missing callback is enough for creation to fail.
    info.GiveRewardFunction = nullptr;
    EXPECT_EQ(UserAgent_CreateInstance(&info), nullptr);
    EXPECT_TRUE(log.TakeError("Invalid user functions"));
}

TEST(UserAgent, TakesItsIdAndActionNodesFromAnAgentsRecord) {
    LogCapture log;
    const auto agent = MakeAgent(MakeStore());
    agent->SetAgentName("Renamed");
    const auto expected = CreateMemoryBuffer();
    // The record holds the hash of the current name, not of the one given at creation, and then
    // the number of action nodes.
    for (const uint32_t word : {0u, 0u, HashString("Renamed"), 1u}) {
        expected->WriteInt(static_cast<int32_t>(word));
    }
    expected->WriteString("Action");
    const Bytes record = RecordOf(*agent);
    ASSERT_EQ(record, BytesOf(*expected));
    EXPECT_EQ(static_cast<int>(ReadRecord(*agent, record)), 3);
    EXPECT_TRUE(log.TakeError("Agent does not support deserialization"));
    EXPECT_EQ(agent->Serialize(nullptr), ResultCode::InvalidBuffer);
    EXPECT_TRUE(log.TakeError("Agent::Serialize(#) - Invalid buffer"));

    // The callbacks would write through this null pointer, so no recording call may be made on
    // this agent.
    const UserAgentCInfoFlat info = Transcriber(nullptr);
    const Owned handle = UserAgent_CreateInstance(&info);
    auto& userAgent = *GetRawPointer<IAgentInternal>(handle);
    EXPECT_EQ(ReadRecord(userAgent, record), ResultCode::Success);
    // This runs after a successful read on purpose: the checks below show that the refused records
    // have changed neither the id nor the action nodes.
    ExpectPrefixesRefused(userAgent, record);
    EXPECT_EQ(userAgent.GetAgentId(), HashString("Renamed"));
    EXPECT_THAT(userAgent.GetActionNodeNames(), ElementsAre("Action"));
    EXPECT_EQ(RecordOf(userAgent), record);
}

}  // namespace
}  // namespace Brackenwold::Testing
