/*
 * Checks an agent data store through what can be read back from it: the episode lists of ordinary
 * agents, the ring that takes their place for a name with prioritized replay, and the binary
 * record of both. Experiences go in with telling rewards, so most expected contents are plain
 * tables of rewards. Lists are read with RewardsOf, while the contents of a ring show up by
 * drawing from it, which SequencesOf does many times over. The record tests spell out bytes word
 * by word and compare the store's own record before and after a refused read.
 */
#include <bit>
#include <cmath>
#include <map>
#include <set>

#include "brackenwold/c_api.h"
#include "capi/boundary.h"
#include "core/random.h"
#include "support/memory_assets.h"
#include "support/owned_handle.h"
#include "training/agents/agent_fixture.h"

namespace Brackenwold::Testing {
namespace {

using Store = ObjectPtr<IAgentDataStoreInternal>;

const uint32_t kActor = HashString("Actor");

/// Stores an experience that is known by its reward.
void Add(const Store& store, const ObjectPtr<IAgentInternal>& agent, float reward, bool isTerminal = false) {
    Experience experience;
    experience.Observations = MapOf({{"State", {reward}}});
    // A terminal step is marked by having no look-ahead state. Other steps reuse their own
    // observations, so that the map is not empty.
    experience.LookAheadObservations = isTerminal ? ValueMap() : experience.Observations;
    experience.Reward = reward;
    // This goes straight to the store and not through the agent's recording calls, so the
    // experience is stored at once instead of waiting for later steps.
    store->AddExperience(agent.Get(), experience);
    if (isTerminal) {
        // The episode ends after the add, because the terminal step still belongs to the list that
        // it closes.
        store->EndEpisode(agent.Get());
    }
}

ObjectPtr<IAgentInternal> MakeReplayAgent(const Store& store) {
    // The last argument asks for prioritized replay, which gives the name a ring instead of lists.
    return MakeAgent(store, "Actor", 0, 1.0f, true);
}

std::vector<SampledExperience> Sample(const Store& store, int32_t count) {
    std::vector<SampledExperience> samples;
    std::vector<int64_t> starts;
    // With a length of 1 each row is a sequence of its own, so the start offsets tell nothing new
    // and are dropped.
    store->SampleExperiences(kActor, count, 1, samples, starts);
    return samples;
}

/// Every sequence that can be drawn, by its first reward.
Rewards SequencesOf(const Store& store, int32_t length) {
    std::vector<SampledExperience> samples;
    std::vector<int64_t> starts;
    // Drawing is random, so 100 draws are made to meet every possible sequence of the few
    // experiences that a test stores. Those near the end of an episode come out shorter than the
    // requested length.
    store->SampleExperiences(kActor, 100, length, samples, starts);
    // The end of the samples closes the last sequence. With starts {0, 3} and five samples this
    // gives {0, 3, 5}, so the rows are 0 to 2 and 3 to 4.
    starts.push_back(std::ssize(samples));
    std::set<std::vector<float>> sequences;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        std::vector<float> rewards;
        for (int64_t row = starts[i]; row < starts[i + 1]; ++row) {
            rewards.push_back(samples[row].Experience->Reward);
        }
        // The set drops repeated draws and sorts by reward, so expected tables must be in
        // ascending order: {3, 4} before {4}.
        sequences.insert(rewards);
    }
    return {sequences.begin(), sequences.end()};
}

TEST(AgentDataStore, GivesEachAgentOfANameItsOwnList) {
    const auto store = MakeStore();
    auto a = MakeAgent(store);
    const auto b = MakeAgent(store);
    Add(store, a, 1);
    Add(store, b, 2, true);
    Add(store, a, 3);
    Add(store, b, 4);
    // Lists stand in the order in which they were opened. The end of b's episode closes {2}, so 4
    // opens a third list, while a still extends its first.
    EXPECT_EQ(RewardsOf(*store), (Rewards{{1, 3}, {2}, {4}}));

    // A successor, which may well have the same address, does not continue the list. Nor does a name that comes back.
    a.Reset();
    a = MakeAgent(store);
    Add(store, a, 5);
    b->SetAgentName("Other");
    Add(store, b, 6);
    // Back under its first name, b opens {7} although its earlier list {4} was never ended.
    b->SetAgentName("Actor");
    Add(store, b, 7);
    EXPECT_EQ(RewardsOf(*store), (Rewards{{1, 3}, {2}, {4}, {5}, {7}}));
    EXPECT_EQ(RewardsOf(*store, "Other"), (Rewards{{6}}));
}

TEST(AgentDataStore, DropsTheOldestListWhenFull) {
    const auto store = MakeStore(3);
    const auto a = MakeAgent(store);
    const auto b = MakeAgent(store);
    Add(store, a, 1);
    Add(store, a, 2);
    Add(store, b, 3);
    Add(store, b, 4);
    Add(store, a, 5);
    // The fourth experience exceeds the limit of 3, so {1, 2} goes as a whole. The list that a was
    // writing is gone with it, and 5 opens a new one.
    EXPECT_EQ(RewardsOf(*store), (Rewards{{3, 4}, {5}}));
    Add(store, b, 6);
    // The same happens to b in the middle of its own list: {3, 4} is dropped to make room for 6,
    // which then starts afresh instead of extending it.
    EXPECT_EQ(RewardsOf(*store), (Rewards{{5}, {6}}));
}

TEST(AgentDataStore, ClearsFinishedEpisodesOneNameOrEverything) {
    LogCapture log;
    AgentDataStoreCInfoFlat info{nullptr, 100};
    const Owned handle = AgentDataStore_CreateInstance(&info);
    const Store store = GetRawPointer<IAgentDataStoreInternal>(handle);
    const auto a = MakeAgent(store);
    const auto b = MakeAgent(store);
    Add(store, MakeAgent(store, "Other"), 9);
    Add(store, a, 1, true);
    Add(store, b, 2);
    Add(store, a, 3, true);
    // With true only the finished lists {1} and {3} go. The list of b is still open, so 4
    // continues it as {2, 4}.
    store->ClearAgentExperiences(kActor, true);
    Add(store, b, 4);
    EXPECT_EQ(RewardsOf(*store), (Rewards{{2, 4}}));

    AgentDataStore_ClearExperiences(handle, "");
    EXPECT_TRUE(log.TakeError("ClearExperiences - Invalid agent name"));
    AgentDataStore_ClearExperiences(handle, "Actor");
    Add(store, b, 5);
    EXPECT_EQ(RewardsOf(*store), (Rewards{{5}}));
    // Clearing one name leaves the others alone, so the 9 stored under "Other" is still counted.
    EXPECT_EQ(store->GetExperienceCount(HashString("Other")), 1);
    AgentDataStore_ClearAllExperiences(handle);
    EXPECT_EQ(store->GetExperienceCount(HashString("Other")), 0);

    info.MaxExperiences = 0;
    EXPECT_EQ(AgentDataStore_CreateInstance(&info), nullptr);
    EXPECT_TRUE(log.TakeError("Max experiences must be greater than 0"));
}

TEST(PrioritizedReplay, SamplesInProportionToPriority) {
    // A fixed seed keeps the statistical check below from depending on chance between runs.
    SeedRandomEngine(1);
    // Not a power of two, so the leaves lie on two levels, and with a slot that is never written.
    const auto store = MakeStore(6);
    const auto agent = MakeReplayAgent(store);
    EXPECT_TRUE(Sample(store, 4).empty());
    // Each error doubles as the reward of its experience, which lets a drawn sample be traced back
    // to the priority it should have.
    const std::vector<float> errors = {0.0f, 0.99f, 3.0f, 0.2f, 10.0f};
    double total = 0;
    for (const float error : errors) {
        Add(store, agent, error);
        // The priority of an error is (error + 0.01)^0.6. The small addend keeps an error of 0
        // drawable.
        total += std::pow(error + 0.01, 0.6);
    }
    for (const SampledExperience& sample : Sample(store, 50)) {
        // Before any update an experience has the priority of a zero error, 0.01^0.6 = 0.0630957,
        // whatever its reward.
        EXPECT_NEAR(sample.Priority, 0.0630957f, 1e-6f);
    }
    for (int32_t slot = 0; slot < 5; ++slot) {
        // A tree over 6 slots has 5 inner nodes, at 0 to 4, so the leaf of a slot is at 5 + slot.
        store->UpdatePriority(kActor, 5 + slot, errors[slot]);
        // An error that is not finite must leave the priority just set as it is. If it got into
        // the sums of the tree, the counts below would be off.
        store->UpdatePriority(kActor, 5 + slot, slot % 2 ? NAN : INFINITY);
    }
    // These indexes are a negative one, the root, the last inner node and the first one past the
    // leaves 5 to 10. A stored 1000 would outweigh all real priorities.
    for (const int32_t noLeaf : {-1, 0, 4, 11}) {
        store->UpdatePriority(kActor, noLeaf, 1000.0f);
    }

    constexpr int kRounds = 10000;
    std::map<float, int> counts;
    for (int round = 0; round < kRounds; ++round) {
        for (const SampledExperience& sample : Sample(store, 3)) {
            // If the unwritten slot 5 were drawn, at() would throw.
            ASSERT_EQ(errors.at(sample.TreeIndex - 5), sample.Experience->Reward);
            ++counts[sample.Experience->Reward];
        }
    }
    for (const float error : errors) {
        // The priorities add up to about 7.38. An error of 0 is thus expected about 30000 * 0.063
        // / 7.38 = 257 times and may miss that by 4 * sqrt(257), about 64.
        const double expected = 3 * kRounds * std::pow(error + 0.01, 0.6) / total;
        EXPECT_NEAR(counts[error], expected, 4 * std::sqrt(expected)) << error;
    }
}

TEST(PrioritizedReplay, SequencesFollowOneAgentToTheEndOfItsEpisode) {
    const auto store = MakeStore(8);
    const auto a = MakeReplayAgent(store);
    const auto b = MakeReplayAgent(store);
    Add(store, a, 1);
    Add(store, b, 10);
    Add(store, a, 2);
    Add(store, a, 3);
    Add(store, b, 11);
    Add(store, a, 4, true);
    Add(store, a, 5);
    // The steps of a and b are interleaved in the ring, yet a sequence keeps to one agent. It also
    // stops at the end of the episode: 3 is followed by 4 but not by 5.
    EXPECT_EQ(SequencesOf(store, 3), (Rewards{{1, 2, 3}, {2, 3, 4}, {3, 4}, {4}, {5}, {10, 11}, {11}}));
}

TEST(PrioritizedReplay, OverwritesTheOldestAndNeverLinksFromATakenSlot) {
    const auto store = MakeStore(3);
    const auto slow = MakeReplayAgent(store);
    const auto fast = MakeReplayAgent(store);
    Add(store, slow, 10);
    for (const float reward : {1, 2, 3}) {
        Add(store, fast, reward);
    }
    Add(store, slow, 11);
    EXPECT_EQ(store->GetExperienceCount(kActor), 3);
    // The 3 of fast takes slot 0 from the 10 of slow, and 11 takes slot 1 from 1. A link from the
    // last slot that slow wrote would now start at the 3 of fast and yield {3, 11}.
    EXPECT_EQ(SequencesOf(store, 4), (Rewards{{2, 3}, {3}, {11}}));

    const auto single = MakeStore(1);
    const auto agent = MakeReplayAgent(single);
    Add(single, agent, 1);
    Add(single, agent, 2);
    // In a ring of one slot the predecessor is the slot being overwritten. A link from it would
    // lead to itself, and 2 would repeat up to the requested length.
    EXPECT_EQ(SequencesOf(single, 4), (Rewards{{2}}));
}

TEST(PrioritizedReplay, ReplacesListsAndComesBackAfterClearing) {
    const auto store = MakeStore(8);
    RecordEpisode(*MakeAgent(store), {9});
    const auto agent = MakeReplayAgent(store);
    // Creating the replay agent has already dropped the list {9} under the same name.
    EXPECT_EQ(RewardsOf(*store), Rewards{});
    RecordEpisode(*agent, {1, 2});
    store->ClearExperiences("Actor");
    EXPECT_EQ(store->GetExperienceCount(kActor), 0);
    // The agent outlives the clearing and can go on recording, without being created again.
    RecordEpisode(*agent, {3});
    EXPECT_EQ(SequencesOf(store, 2), (Rewards{{3}}));
    store->ClearAllExperiences();
    RecordEpisode(*agent, {4, 5});
    EXPECT_EQ(SequencesOf(store, 2), (Rewards{{4, 5}, {5}}));
}

using Words = std::vector<uint32_t>;

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The grouping into parts is for the reader alone. The words are written one after another as they
// lie in memory.
Bytes Join(const std::vector<Words>& parts) {
    const auto buffer = CreateMemoryBuffer();
    for (const Words& words : parts) {
        buffer->WriteBuffer(words.data(), words.size() * sizeof(uint32_t));
    }
    return BytesOf(*buffer);
}

// Stands where a record has the slot that follows an experience, and means that there is none.
// Read as a signed number it is -1.
constexpr uint32_t kNone = UINT32_MAX;

/// A record of nothing but one ring of two unwritten slots.
Bytes RingRecord(uint32_t count, uint32_t position, uint32_t capacity, uint32_t nextIndex) {
    // The opening words announce no lists and one ring. Each slot is written out as an empty
    // experience: three zero rewards, the slot that follows and four empty maps. Only the second
    // slot takes nextIndex, so a test can break a single link.
    return Join({{0, 0, 1},
                 {kActor, 0, count, position, capacity},
                 {0, 0, 0},
                 {1, 0, 0, 0, kNone, 0, 0, 0, 0},
                 {1, 0, 0, 0, nextIndex, 0, 0, 0, 0}});
}

TEST(AgentDataStoreRecord, HasTheStoredLayout) {
    const auto store = MakeStore(2);
    // Asking for the lists of an unknown name must leave no trace in the record.
    ListsOf(*store, "NeverStored");
    EXPECT_EQ(RecordOf(*store), Join({{0, 0, 0}}));

    const Experience experience{MapOf({{"A", {1, 2}}}), MapOf({{"B", {3}}}), {}, MapOf({{"C", {4}}}), 5, 6, 7};
    store->AddExperience(MakeAgent(store).Get(), experience);
    EXPECT_EQ(RecordOf(*store), Join({{0, 1, kActor, 1},
                                      {1, 1},
                                      {1, Bits(5), Bits(6), Bits(7), kNone},
                                      {1, HashString("A"), 0, 2, Bits(1), Bits(2)},
                                      {1, HashString("B"), 0, 1, Bits(3)},
                                      {0},
                                      {1, HashString("C"), 1, 0, 1, Bits(4)},
                                      {0}}));

    // Turning the name into a ring discards its lists, so the record switches from one list entry
    // to one ring with the capacity of the store.
    store->CreateAgentStore(kActor);
    EXPECT_EQ(RecordOf(*store), RingRecord(0, 0, 2, kNone));
}

TEST(AgentDataStoreRecord, ReadsOlderExperiences) {
    const uint32_t key = HashString("State");
    // The older experience starts with 0 instead of 1 and has three maps instead of four, as next
    // observations are absent. Its observations hold the same key twice, with 1 and 9, and the
    // first one counts.
    Bytes record = Join({{0, 1, kActor, 1, 1, 1},
                         {0, Bits(5), 0, 0, kNone},
                         {2, key, 0, 1, Bits(1), key, 0, 1, Bits(9)},
                         {1, key, 0, 1, Bits(2)},
                         {1, key, 0, 0, 1, Bits(3)}});
    record.insert(record.end(), {0xFF, 0, 0, 0, 0});  // The old action's extra byte, and no rings.
    const auto store = MakeStore();
    ASSERT_EQ(ReadRecord(*store, record), ResultCode::Success);

    const Experience& experience = ListsOf(*store).at(0).at(0);
    EXPECT_EQ(ValuesOf(experience.Observations), std::vector{1.0f});
    EXPECT_TRUE(experience.NextObservations.IsEmpty());
    EXPECT_EQ(ValuesOf(experience.LookAheadObservations), std::vector{2.0f});
    EXPECT_EQ(ValuesOf(experience.Actions), std::vector{3.0f});
}

TEST(AgentDataStoreRecord, IsLoadedAtCreationAndMergedByName) {
    MemoryAssets assets;
    const auto saved = MakeStore(3, "Replay");
    RecordEpisode(*MakeAgent(saved, "Lists"), {7, 8});
    RecordEpisode(*MakeReplayAgent(saved), {1, 2, 3, 4});
    // In a ring of 3 the leaves start at 2, so index 3 is slot 1, which holds reward 2. The saved
    // tree thus has unequal priorities to compare.
    saved->UpdatePriority(kActor, 3, 0.5f);
    ASSERT_EQ(saved->Save(nullptr), ResultCode::Success);

    const auto store = MakeStore(100, "Replay");
    EXPECT_EQ(RecordOf(*store), RecordOf(*saved));
    const auto agent = MakeReplayAgent(store);
    Add(store, agent, 5);
    // The loaded ring keeps its own capacity of 3 and its position, not the 100 of the new store.
    // Reward 4 had wrapped into slot 0, so 5 overwrites the 2 in slot 1. Creating the replay agent
    // does not reset a ring that is already there.
    EXPECT_EQ(SequencesOf(store, 3), (Rewards{{3, 4}, {4}, {5}}));

    const auto other = MakeAgent(store, "Other");
    Add(store, other, 20);
    RecordEpisode(*MakeAgent(store, "Lists"), {9});
    ASSERT_EQ(store->Load(nullptr), ResultCode::Success);
    Add(store, other, 21);
    // A name that is in the record is replaced as a whole, so the later {9} is gone.
    EXPECT_EQ(RewardsOf(*store, "Lists"), (Rewards{{7, 8}}));
    // A name that is not in the record keeps its lists, but loading breaks off the open one: 21
    // starts a new list although 20 did not end an episode.
    EXPECT_EQ(RewardsOf(*store, "Other"), (Rewards{{20}, {21}}));
    EXPECT_EQ(SequencesOf(store, 3), (Rewards{{2, 3, 4}, {3, 4}, {4}}));
}

TEST(AgentDataStoreRecord, DamageIsRefusedAndChangesNothing) {
    LogCapture log;
    const auto other = MakeStore(2);
    RecordEpisode(*MakeAgent(other, "Lists"), {1, 2});
    RecordEpisode(*MakeReplayAgent(other), {3, 4});

    const auto store = MakeStore();
    RecordEpisode(*MakeAgent(store, "Lists"), {5});
    const Bytes before = RecordOf(*store);
    ExpectPrefixesRefused(*store, RecordOf(*other));
    // In turn: a count above the capacity, a position past the last slot, no capacity at all, and
    // a link that is past the last slot or negative without being kNone.
    for (const Bytes& record : {RingRecord(3, 0, 2, kNone), RingRecord(0, 2, 2, kNone), RingRecord(0, 0, 0, kNone),
                                RingRecord(0, 0, 2, 2), RingRecord(0, 0, 2, kNone - 1)}) {
        EXPECT_EQ(ReadRecord(*store, record), ResultCode::InvalidData);
    }
    // These claim far more content than follows, so reading runs out of data instead of meeting a
    // bad value.
    for (const Bytes& record : {RingRecord(0, 0, INT32_MAX, kNone), Join({{0, 1, kActor, INT32_MAX, 1, 0, 0}}),
                                Join({{0, 1, kActor, 1, 1, kNone, 0}})}) {
        EXPECT_EQ(ReadRecord(*store, record), ResultCode::EndOfStream);
    }
    // The refused records share the name "Lists" with this store, so a read that applied its parts
    // as it went would show up here.
    EXPECT_EQ(RecordOf(*store), before);
    // The largest values that fit two slots are still accepted: a count of 2, and 1 as position
    // and as link.
    EXPECT_EQ(ReadRecord(*store, RingRecord(2, 1, 2, 1)), ResultCode::Success);
}

}  // namespace
}  // namespace Brackenwold::Testing
