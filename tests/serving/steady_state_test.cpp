// A host that runs for hours: repeated work must not allocate, and memory must not creep.

#include <chrono>
#include <ctime>
#include <thread>

#include "environments/cartpole.h"
#include "serving/serving_fixture.h"
#include "support/agent_rig.h"
#include "support/definitions.h"
#include "support/heap.h"
#include "support/seed.h"

namespace Brackenwold::Testing {
namespace {

// Shares one log, context and manager among the helpers. Serve fills the list of controllers that
// Update feeds, so it has to come first, and each test ends with a check that nothing was logged.
class SteadyState : public testing::Test {
protected:
    SteadyState() { SeedTest(); }
    void TearDown() override { EXPECT_TRUE(log_.IsQuiet()); }

    /// Serves `graph` to that many controllers, which ask for "Action".
    void Serve(IGraph* graph, int count) {
        manager_->RegisterModelFromGraph(graph, "M", 0.0f);
        for (int i = 0; i < count; ++i) {
            const auto& controller = controllers_.emplace_back(CreateGraphController({}));
            manager_->RegisterController(controller.Get(), "M", kUpdateWithModel);
            controller->RequestOutput("Action", kEstimateRowCount);
        }
    }

    void Update(const Values& state) {
        // Each controller gets the same single row, so one update runs a batch with one row per
        // controller.
        for (const auto& controller : controllers_) {
            SetRows(*controller->GetInput("State"), CARTPOLE_OBSERVATION_SIZE, state);
        }
        manager_->Update(1.0f);
    }

    /// How much the heap grows in `rounds` rounds, after a tenth as many to warm up.
    template <class Round>
    static int64_t Growth(int rounds, Round round) {
        int64_t start = 0;
        // Negative indices are the warm-up: 300 rounds run from -30 to 299, so `round` is called
        // 330 times.
        for (int i = -rounds / 10; i < rounds; ++i) {
            // The baseline is taken just before round 0, once the warm-up has left its buffers
            // behind.
            start = i == 0 ? HeapBytesInUse() : start;
            round();
        }
        return HeapBytesInUse() - start;
    }

    LogCapture log_;
    const Values state_ = {0.01f, -0.02f, 0.03f, 0.0f};
    const ObjectPtr<IContext> context_ = CreateContext();
    const ObjectPtr<IGraphManager> manager_ = CreateGraphManager({context_.Get()});
    std::vector<ObjectPtr<IGraphController>> controllers_;
};

TEST_F(SteadyState, InferenceAllocatesNothing) {
    const auto graph = BuildGraph(context_.Get(), ChoicePolicy(CARTPOLE_OBSERVATION_SIZE, 2, "LSTM"));
    const auto infer = [&] {
        float action = 0;
        graph->GetNode<IBufferInput>("State")->SetValues(state_.data(), std::ssize(state_));
        graph->GetNode("Action")->Execute()->GetBuffer(&action, 1);
        graph->StepNeuronLayers(false);
    };
    // The order matters: the first call fills the buffers and shows that the counter does see
    // allocations, and only the second must do without them.
    ASSERT_GT(AllocationsOf(infer), 0U);
    EXPECT_EQ(AllocationsOf(infer), 0U);
}

TEST_F(SteadyState, ServingAllocatesNothingOverAMillionSteps) {
    // The pointer to the graph ends with this statement, so the registration has to keep the graph
    // alive for the updates below.
    Serve(BuildGraph(context_.Get(), ChoicePolicy(CARTPOLE_OBSERVATION_SIZE, 2, "LSTM")).Get(), 1000);
    const auto serve = [&] { Update(state_); };
    ASSERT_GT(AllocationsOf(serve), 0U);
    // Starts at -1 so that a measurement that never ran cannot pass for zero growth. The 100
    // warm-up rounds also run inside the allocation count, after the one update above.
    int64_t growth = -1;
    // A thousand controllers, a thousand times.
    EXPECT_EQ(AllocationsOf([&] { growth = Growth(1000, serve); }), 0U);
    EXPECT_EQ(growth, 0);
    // Shows that the updates really delivered something, since idle ones would allocate nothing
    // either.
    EXPECT_TRUE(controllers_.back()->HaveNewOutputData());
}

TEST_F(SteadyState, MemoryStaysFlatWhilePPOLearnsFromServedAgents) {
    const AgentRig rig(context_.Get(), ChoicePolicy(CARTPOLE_OBSERVATION_SIZE, 2));
    PPOTrainerCInfo info = rig.PPO();
    // Four agents with eight steps each make exactly 32 experiences, so every round fills one
    // trajectory and, with one epoch, adds one generation.
    info.TrajectorySize = 32;
    info.EpochCount = 1;
    const auto trainer = CreatePPOTrainer(info);
    Serve(rig.Graph.Get(), 4);

    // Agents come and go too: each lives for one episode, which makes one trajectory.
    const int64_t growth = Growth(300, [&] {
        // The list is local to the round, so its pointers are dropped before the next round
        // creates four new agents for the same controllers.
        std::vector<ObjectPtr<IAgent>> agents;
        for (const auto& controller : controllers_) {
            manager_->RegisterAgent(agents.emplace_back(trainer->CreateAgent()).Get(), controller.Get());
        }
        for (int step = 0; step < 8; ++step) {
            Update(state_);
            // Over eight steps each agent is rewarded twice.
            agents[step % 4]->GiveReward(1.0f);
        }
        for (const auto& agent : agents) {
            agent->EndEpisode();
        }
        trainer->Step();
    });
    // 30 warm-up rounds and 300 measured ones.
    EXPECT_EQ(trainer->GetGenerationCount(), 330);
    // Spread over 300 rounds this is less than 14 bytes each, so even a steady loss of 16 bytes a
    // round, 4800 in all, would show.
    EXPECT_LT(growth, 4096);
}

TEST_F(SteadyState, MemoryStaysFlatThroughAGeneticSearch) {
    const auto graph = BuildGraph(context_.Get(), DeterministicPolicy(CARTPOLE_OBSERVATION_SIZE, 1));
    const auto target = CreateBufferInput({{"Target", context_.Get()}, 1});
    const auto loss = CreateLoss({{"Loss", context_.Get()}, graph->GetNode("Action").Get(), target.Get()});
    const auto trainer = CreateGeneticTrainer({{{}, context_.Get(), graph.Get()}, loss.Get()});
    trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 0});
    trainer->Initialize({.PopulationCount = 6});
    const int64_t growth = Growth(500, [&] {
        trainer->Step();
        // Writing the average back into the graph is part of each round, so its memory is measured
        // along with the step.
        trainer->CopyOutTopAverage(0.5f, graph.Get(), true);
    });
    // 50 warm-up rounds and 500 measured ones, with one generation each.
    EXPECT_EQ(trainer->GetGenerationCount(), 550);
    // Each chromosome's list of changes keeps the room of its longest, which takes thousands of generations to meet.
    EXPECT_LT(growth, 65536);
}

TEST_F(SteadyState, IdleWorkersUseNoProcessorTime) {
    // With a single thread there would be no idle worker to measure.
    ASSERT_GT(GetEngineSettings().ThreadCount, 1);
    // Four independent products, large enough to be shared out, wake the workers first.
    std::vector<std::string> nodes = {BufferEntry("X", 128)};
    for (const char* branch : {"A", "B", "C", "D"}) {
        nodes.push_back(LayerEntry(branch, "X", 128));
    }
    // The sums join all four branches into "Out", so executing that one node computes every
    // product.
    nodes.push_back(NodeEntry("AB", "Add", "'InputA': 'A', 'InputB': 'B'"));
    nodes.push_back(NodeEntry("CD", "Add", "'InputA': 'C', 'InputB': 'D'"));
    nodes.push_back(NodeEntry("Out", "Add", "'InputA': 'AB', 'InputB': 'CD'"));
    const auto graph = BuildGraph(context_.Get(), DefinitionOf(nodes));
    // 128 rows of 128 columns.
    const Values rows(128 * 128, 0.5f);
    graph->GetNode<IBufferInput>("X")->SetValues(rows.data(), std::ssize(rows));
    for (int run = 0; run < 20; ++run) {
        ASSERT_TRUE(graph->GetNode("Out")->Execute());
    }

    // std::clock counts the processor time of the whole process, and this thread sleeps meanwhile.
    // A single worker spinning through the 200 ms would use about four times the 50 ms allowed.
    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(std::clock() - before, CLOCKS_PER_SEC / 20);
}

}  // namespace
}  // namespace Brackenwold::Testing
