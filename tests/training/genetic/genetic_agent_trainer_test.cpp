/*
 * Plays agents with scripted rewards and checks how a genetic trainer turns them into the ranking
 * of its chromosomes. An agent is mapped to a chromosome, its episodes go into the shared data
 * store, and `Step` sums them, ranks the population and breeds the next one. Tests change the
 * fixture's `info` before `MakeTrainer`, which reads it at that moment. Further tests cover
 * curiosity rewards, saving, refused input and release order, and the last one learns to balance a
 * pole.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include "brackenwold/c_api.h"
#include "capi/boundary.h"
#include "environments/cartpole.h"
#include "support/memory_assets.h"
#include "support/owned_handle.h"
#include "support/seed.h"
#include "training/agents/agent_fixture.h"
#include "training/batchers/genetic_agent_state_batcher.h"
#include "training/curiosity/curious_policy.h"

namespace Brackenwold::Testing {
namespace {

using Trainer = ObjectPtr<IGeneticAgentTrainer>;

const char* const kPolicyNodes[] = {"Action"};

/// A policy with the names that `RecordStep` records under.
class GeneticAgents : public testing::Test {
protected:
    GeneticAgents() {
        const std::string definition =
            DefinitionOf({BufferEntry("State", 1), LayerEntry("Action", "State", 1, "Linear")});
        // Replaces the empty graph that the member was built with, but stays on its context, which
        // the info below uses too.
        policy.Graph = CreateGraphFromDefinition({{}, policy.Context.Get()}, definition.c_str());
        info = {{}, policy.Context.Get(), policy.Graph.Get(), store.Get(), "Actor", kPolicyNodes, 1};
        // Powers of one half are exact in binary, so the expected sums can be compared for
        // equality.
        info.Gamma = 0.5f;
    }

    Trainer MakeTrainer(int32_t populationCount) const {
        Trainer trainer = CreateGeneticAgentTrainer(info);
        trainer->Initialize({.PopulationCount = populationCount});
        return trainer;
    }

    // Each inner list is one finished episode with one reward per step. The mapping has to come
    // before the recording, because rewards count for the chromosome that the agent has at that
    // time. Callers may drop the agent: what it stored is still counted.
    static ObjectPtr<IAgent> Play(const Trainer& trainer, int32_t chromosome, const Rewards& episodes) {
        ObjectPtr<IAgent> agent = trainer->CreateAgent();
        trainer->MapAgentToChromosome(agent.Get(), chromosome);
        for (const std::vector<float>& episode : episodes) {
            RecordEpisode(*agent, episode);
        }
        return agent;
    }

    LogCapture log;
    CuriousPolicy policy{1, {}};
    ObjectPtr<IAgentDataStoreInternal> store = MakeStore();
    GeneticAgentTrainerCInfo info;
};

TEST_F(GeneticAgents, RanksByDiscountedRewardAndTheSumsFollowTheirChromosomes) {
    const Trainer trainer = MakeTrainer(4);
    Play(trainer, 0, {{1, 1, 1}});
    Play(trainer, 2, {{2}, {2, 4}});
    Play(trainer, 3, {{0, 0, 0, 16}});
    Play(trainer, 3, {{-1}});
    trainer->Step();

    // Where it stood, its discounted and its plain reward per episode.
    const std::tuple<int32_t, float, float> expected[] = {{2, 3, 4}, {0, 1.75f, 3}, {3, 0.5f, 7.5f}, {1, 0, 0}};
    // With a discount of 0.5, chromosome 2 gets (2 + (2 + 2)) / 2 = 3, chromosome 0 gets 1 + 0.5 +
    // 0.25 = 1.75, and chromosome 3 gets (16 / 8 - 1) / 2 = 0.5. By plain rewards chromosome 3
    // would lead with 7.5.
    for (int32_t i = 0; i < 4; ++i) {
        const auto [lastIndex, discounted, plain] = expected[i];
        EXPECT_EQ(trainer->GetChromosomeLastIndex(i), lastIndex);
        // The chromosome that nobody played ranks last with -100000, although its reward sums read
        // 0. This keeps it behind one that played and earned a negative reward.
        EXPECT_EQ(trainer->GetLoss(i), i < 3 ? discounted : -100000.0f);
        EXPECT_EQ(trainer->GetSumRawRewards(i, true), discounted);
        EXPECT_EQ(trainer->GetSumRawRewards(i, false), plain);
    }
    EXPECT_EQ(trainer->GetLoss(), 3.0f);
    // The step empties the store: its record equals that of a new one.
    EXPECT_EQ(RecordOf(*store), RecordOf(*MakeStore()));

    // Nothing is counted twice, and the population breeds even when nobody played.
    Play(trainer, 1, {{-7}});
    trainer->Step();
    // The best loss is -7 because the rest of the population did not play. Rewards left over from
    // the first step would have given a higher value.
    EXPECT_EQ(trainer->GetLoss(), -7.0f);
    trainer->Step();
    EXPECT_EQ(trainer->GetLoss(), -100000.0f);
    EXPECT_EQ(trainer->GetGenerationCount(), 3);
    EXPECT_TRUE(log.IsQuiet());
}

TEST_F(GeneticAgents, CountsFinishedEpisodesEarlyAndLetsTheOthersGoOn) {
    // Episodes are added up instead of averaged.
    info.AverageRewardsPerEpisode = false;
    const Trainer trainer = MakeTrainer(2);
    const auto agent = Play(trainer, 0, {{2}});
    for (const float reward : {4, 4, 4}) {
        RecordStep(*agent, reward);
    }
    // Called in the middle of the second episode. The first one is finished and can be summed now,
    // while the running one must be able to go on.
    GeneticAgentTrainer_ProcessAgentData(AsHandle(trainer.Get()), 1);
    EXPECT_EQ(store->GetExperienceCount(Cast<IAgentInternal>(agent.Get())->GetAgentId()), 1);
    agent->EndEpisode();

    // What the agent stored stays with the chromosome that it was playing then.
    trainer->MapAgentToChromosome(agent.Get(), 1);
    RecordEpisode(*agent, {1});
    trainer->Step();
    // The early call does not break the discounting: the episode of three fours still gives 4 + 2
    // + 1 = 7, and with the first episode 9.
    EXPECT_EQ(trainer->GetLoss(0), 2 + (4 + 2 + 1));
    EXPECT_EQ(trainer->GetLoss(1), 1);
}

TEST_F(GeneticAgents, AddsTheCuriosityOfEachRowAndDiscountsItPerEpisode) {
    const ObjectPtr<ICuriosityModuleInternal> curiosity = CreateCuriosityModule(policy.Info({"Action"}));
    // The four steps below that have a next one.
    const ActionEntries actions{{HashString("Action"), {MatrixOf(4, 1, {1, 2, -1, -2}), {}, 1}}};
    // Must run before the trainer's step, which trains this same module and so changes what it
    // would answer. Observations and actions repeat the rewards played below. The last step of
    // each episode, 4 and 0, has no next one and gets no row.
    ASSERT_TRUE(curiosity->SetInput({{HashString("State"), MatrixOf(4, 1, {1, 2, -1, -2})}},
                                    {{HashString("State"), MatrixOf(4, 1, {2, 4, -2, 0})}}, actions, {}));
    const std::vector<float> c = ValuesOf(curiosity->CalculateRewards());

    info.CuriosityModule = curiosity.Get();
    const Trainer trainer = MakeTrainer(1);
    Play(trainer, 0, {{1, 2, 4}, {-1, -2, 0}});
    trainer->Step();
    // The discount starts anew with each episode, so `c[2]` counts in full. Halved because there
    // are two episodes.
    const float discounted = (c[0] + 0.5f * c[1] + c[2] + 0.5f * c[3]) / 2;
    const Handle handle = AsHandle(trainer.Get());
    EXPECT_NEAR(GeneticAgentTrainer_GetCuriosityRewards(handle, 0, 0), (c[0] + c[1] + c[2] + c[3]) / 2, 1e-5f);
    // The last argument selects the discounted sum; with 0 the call above returns the plain one.
    EXPECT_NEAR(GeneticAgentTrainer_GetCuriosityRewards(handle, 0, 1), discounted, 1e-5f);
    // The played rewards give 1 + 1 + 1 = 3 and -1 - 1 + 0 = -2, so 0.5 on average, and the
    // curiosity is added to that.
    EXPECT_NEAR(trainer->GetLoss(0), (3 - 2) / 2.0f + discounted, 1e-5f);
    // Shows that the step also trained the module.
    EXPECT_LT(curiosity->GetLoss(), kNoLoss);
    EXPECT_TRUE(log.IsQuiet());
}

TEST_F(GeneticAgents, AStepThatCuriosityRefusesCountsNothing) {
    const auto curiosity = CreateCuriosityModule(policy.Info({"Action"}));
    info.CuriosityModule = curiosity.Get();
    info.AverageRewardsPerEpisode = false;
    constexpr int32_t kCount = 6;
    const Trainer trainer = MakeTrainer(kCount);
    // Each agent is the faulty one once, so that others are summed before it whatever their order.
    std::vector<ObjectPtr<IAgent>> agents;
    for (int32_t i = 0; i < kCount; ++i) {
        // No episodes yet: this creates the agent and maps it to its chromosome.
        agents.push_back(Play(trainer, i, {}));
    }
    for (int32_t faulty = 0; faulty < kCount; ++faulty) {
        const float value = 1;
        agents[faulty]->StartNewExperience();
        // The policy's input is `State`, so this experience lacks it and curiosity has to refuse
        // the batch.
        agents[faulty]->RecordObservation("Misspelt", &value, 1);
        agents[faulty]->RecordAction("Action", &value, 1);
        agents[faulty]->EndEpisode();
        for (const auto& agent : agents) {
            if (agent != agents[faulty]) {
                RecordEpisode(*agent, {1});
            }
        }
        trainer->Step();
        EXPECT_TRUE(log.TakeError("Missing observation data for 'State'"));
        // The refused step does not breed. The count equals the number of successful steps, one
        // for each earlier round.
        EXPECT_EQ(trainer->GetGenerationCount(), faulty);

        // Removes the bad experience alone. What the other agents recorded stays in the store for
        // the second step.
        store->ClearAgentExperiences(Cast<IAgentInternal>(agents[faulty].Get())->GetAgentId(), false);
        RecordEpisode(*agents[faulty], {1});
        trainer->Step();
        for (int32_t i = 0; i < kCount; ++i) {
            // Had the refused step kept part of its sums, some of the chromosomes would show 2
            // here.
            EXPECT_EQ(trainer->GetSumRawRewards(i, false), 1.0f);
        }
    }
}

TEST_F(GeneticAgents, ForgetsIdsThatNobodyStoresUnder) {
    const auto batcher =
        ObjectFactory::MakeObject<GeneticAgentStateBatcher>(GeneticAgentStateBatcherCInfo{{store.Get(), "Actor"}});
    const auto renamed = MakeAgent(store);
    for (int generation = 0; generation < 10; ++generation) {
        // A new name for the same agent each round, while the agent created below goes away at the
        // end of the round. Both leave an old mapping behind.
        renamed->SetAgentName("Renamed" + std::to_string(generation));
        batcher->MapAgentToChromosome(renamed.Get(), 0);
        const auto passing = MakeAgent(store, ("Passing" + std::to_string(generation)).c_str());
        batcher->MapAgentToChromosome(passing.Get(), 1);
        RecordEpisode(*passing, {1});
        batcher->ClearAgentExperiences(false);
        // Just the current mappings of this round remain. If old ones were kept, the count would
        // grow with each generation.
        EXPECT_EQ(batcher->MappingCount(), 2u);
    }
}

TEST_F(GeneticAgents, SavesItsInnerTrainerBehindAVersion) {
    MemoryAssets assets;
    info.ResourceName = "Evolution";
    const Trainer saved = MakeTrainer(3);
    Play(saved, 2, {{5}});
    saved->Step();
    ASSERT_EQ(saved->Save(nullptr), ResultCode::Success);
    const Bytes record = assets.Assets.at("Evolution");

    // No `Initialize` here: the population comes from the record stored under the resource name.
    const Trainer loaded = CreateGeneticAgentTrainer(info);
    EXPECT_EQ(loaded->GetLoss(0), 5.0f);
    EXPECT_EQ(loaded->GetGenerationCount(), 1);
    ExpectPrefixesRefused(*loaded, record);
    EXPECT_EQ(RecordOf(*loaded), record);

    // The first four bytes are the version, which is 0. The rest is a complete record of a plain
    // genetic trainer, as the next lines show by reading it into one.
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), Bytes(4));
    const auto plain = CreateGeneticTrainer({{{}, info.Context, info.Graph}});
    ASSERT_EQ(ReadRecord(*plain, {record.begin() + 4, record.end()}), ResultCode::Success);
    // The sign is turned: the plain trainer minimizes its loss, so a reward of 5 is stored as -5.
    EXPECT_EQ(plain->GetLoss(0), -5.0f);
}

TEST_F(GeneticAgents, RefusesBadCalls) {
    const Trainer trainer = MakeTrainer(5);
    trainer->SetLoss(0, 1.0f);
    EXPECT_TRUE(log.TakeError("Cannot set loss - loss is automatically set from agent data."));
    // One past the end, as five chromosomes have the indices 0 to 4.
    trainer->MapAgentToChromosome(trainer->CreateAgent().Get(), 5);
    EXPECT_TRUE(log.TakeError("Chromosome index is out of the range [0..5)"));
    trainer->MapAgentToChromosome(nullptr, 0);
    EXPECT_TRUE(log.TakeError("GeneticAgentTrainer::MapAgentToChromosome(#) - Invalid agent"));

    // A graph without any nodes to train. The trainer object is created all the same, but it has
    // nothing inside, and the calls below must return their fallback values.
    const CuriousPolicy untrainable(1, {});
    info.Graph = untrainable.Graph.Get();
    const Trainer hollow = MakeTrainer(5);
    EXPECT_TRUE(log.TakeError("GeneticAgentTrainer::Initialize(#) - Invalid trainer"));
    hollow->Step();
    EXPECT_FALSE(hollow->CreateAgent());
    EXPECT_EQ(hollow->GetLoss(), 100000.0f);
    EXPECT_EQ(hollow->GetMutationStandardDeviation(), -1.0f);
    EXPECT_EQ(hollow->Serialize(CreateMemoryBuffer().Get()), ResultCode::InvalidObject);
}

TEST_F(GeneticAgents, RefusesBadCreationInfos) {
    using Info = GeneticAgentTrainerCInfo;
    const auto curiosity = CreateCuriosityModule(policy.Info({"Action"}));
    info.CuriosityModule = curiosity.Get();
    // Static, so that the lambdas below can use the arrays without capturing them. A null name and
    // an empty one are both refused, and the message gives their index 1.
    static const char* const kHoledNames[] = {"Action", nullptr};
    static const char* const kBlankNames[] = {"Action", ""};
    const std::pair<std::function<void(Info&)>, const char*> cases[] = {
        {[](Info& i) { i.Context = nullptr; }, "GeneticAgentTrainer::ValidateParameters(#) - Invalid context"},
        {[](Info& i) { i.Graph = nullptr; }, "Invalid graph"},
        {[](Info& i) { i.AgentDataStore = nullptr; }, "Invalid data store"},
        {[](Info& i) { i.AgentName = ""; }, "Invalid agent name"},
        {[](Info& i) { i.PolicyNodeNames = nullptr; }, "Must have at least one policy node"},
        {[](Info& i) { i.PolicyNodeNames = kHoledNames, i.PolicyNodeCount = 2; }, "node name for index 1"},
        {[](Info& i) { i.PolicyNodeNames = kBlankNames, i.PolicyNodeCount = 2; },
         "GeneticAgentTrainer::ValidateParameters(#) - Invalid policy node name for index 1"},
        {[](Info& i) { i.Gamma = NAN; }, "Gamma must be in the range [0..1]"},
        {[](Info& i) { i.CuriosityTrainEpochs = 0; }, "Curiosity train epochs must be greater than 0"},
    };
    for (const auto& [damage, message] : cases) {
        // A fresh copy for each case keeps the damage of one out of the next.
        Info damaged = info;
        damage(damaged);
        EXPECT_FALSE(CreateGeneticAgentTrainer(damaged));
        EXPECT_TRUE(log.TakeError(message));
    }
}

TEST_F(GeneticAgents, ItsPartsCanBeReleasedInAnyOrder) {
    const size_t aliveBefore = ObjectFactory::LiveObjectCount();
    // Starts sorted, because `next_permutation` ends when it has passed the last order. This way
    // all 120 orders of the five parts are tried.
    std::vector<size_t> order = {0, 1, 2, 3, 4};
    do {
        std::vector<ObjectPtr<IObject>> parts;
        {
            // The inner block ends the local handles, so that `parts` holds the test's last
            // references and each `Reset` really gives one up.
            CuriousPolicy own(1, {LayerEntry("Action", "X", 1, "Linear")});
            const auto ownStore = MakeStore();
            const auto curiosity = CreateCuriosityModule(own.Info({"Action"}));
            const Trainer trainer = CreateGeneticAgentTrainer(
                {{}, own.Context.Get(), own.Graph.Get(), ownStore.Get(), "Actor", kPolicyNodes, 1, curiosity.Get()});
            trainer->Initialize({.PopulationCount = 1});
            parts = {own.Graph, ownStore, curiosity, trainer, Play(trainer, 0, {{1, 2}})};
        }
        for (const size_t part : order) {
            parts[part].Reset();
        }
        // The context is not among the parts, so the count also shows that it went away with them.
        ASSERT_EQ(ObjectFactory::LiveObjectCount(), aliveBefore);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(GeneticAgentTrainer, LearnsCartPole) {
    constexpr int32_t kPopulationCount = 50;
    constexpr int kTrials = 20;
    CartPole world;
    CartPole_Init(&world, SeedTest());
    LogCapture log;
    const CuriousPolicy policy(CARTPOLE_OBSERVATION_SIZE,
                               {LayerEntry("Hidden", "X", 8, "Linear", "'ActivationType': 'Selu'"),
                                LayerEntry("Logits", "Hidden", 2, "Linear"), ChoiceEntry("Action", "Logits", "Max")});
    const auto store = MakeStore();
    const GeneticAgentTrainerCInfoFlat info{nullptr,
                                            AsHandle(policy.Context.Get()),
                                            AsHandle(policy.Graph.Get()),
                                            AsHandle(store.Get()),
                                            "Cart",
                                            kPolicyNodes,
                                            1,
                                            nullptr,
                                            0,
                                            0.99f,
                                            1};
    const Owned trainer = GeneticAgentTrainer_CreateInstance(&info);
    // All start from one random network, so that it takes breeding, and not a lucky first draw, to pass.
    GetRawPointer<IGeneticTrainer>(trainer)->Initialize({kPopulationCount, false});
    const Owned agent = GeneticAgentTrainer_CreateAgent(trainer);

    const auto input = policy.Graph->GetNode<IBufferInput>("X");
    const auto output = policy.Graph->GetNode("Action");
    const auto playEpisode = [&](bool record) {
        for (CartPole_Reset(&world); !CartPole_IsOver(&world);) {
            // The action depends on the observation before the step. It is therefore computed and
            // recorded first, and the reward is given to that same experience after the world has
            // moved.
            input->SetValues(world.Observation, CARTPOLE_OBSERVATION_SIZE);
            const float action = output->Execute()->GetValue(0, 0);
            if (record) {
                Agent_StartNewExperience(agent);
                Agent_RecordObservation(agent, "X", world.Observation, CARTPOLE_OBSERVATION_SIZE);
                Agent_RecordAction(agent, "Action", &action, 1);
            }
            const float reward = CartPole_Step(&world, static_cast<int>(action));
            if (record) {
                Agent_GiveReward(agent, reward);
            }
        }
        Agent_EndEpisode(agent);
        return world.Steps;
    };

    int generation = 0;
    float meanSteps = 0;
    for (; generation < 30 && meanSteps < 150; ++generation) {
        for (int32_t chromosome = 0; chromosome < kPopulationCount; ++chromosome) {
            // Two separate things: this puts the chromosome's weights into the policy graph, and
            // the mapping below credits the agent's rewards to it. Both must name the same
            // chromosome.
            GeneticTrainer_SetChromosome(trainer, chromosome);
            GeneticAgentTrainer_MapAgentToChromosome(trainer, agent, chromosome);
            for (int episode = 0; episode < 3; ++episode) {
                playEpisode(true);
            }
        }
        GeneticTrainer_Step(trainer);
        // Comes after the step, which does the ranking. The trials then play the best network
        // without recording, so they do not count in the next generation.
        GeneticTrainer_SetBestChromosome(trainer);
        meanSteps = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            // Adds up to the mean steps over the 20 trials. The loop ends once it reaches 150, or
            // after 30 generations.
            meanSteps += static_cast<float>(playEpisode(false)) / kTrials;
        }
    }
    EXPECT_GE(meanSteps, 150);
    EXPECT_TRUE(log.IsQuiet());
    RecordProperty("generations", generation);
}

}  // namespace
}  // namespace Brackenwold::Testing
