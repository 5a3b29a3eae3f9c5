// Host threads that share no object still share the workers, the random engine, the log and the object registry.

#include <gmock/gmock.h>

#include <latch>
#include <thread>
#include <vector>

#include "support/agent_rig.h"
#include "support/log_capture.h"
#include "support/supervised_task.h"

namespace Brackenwold::Testing {
namespace {

constexpr int kThreads = 4;
constexpr int kControllers = 8;

/// What a controller feeds in.
float InputOf(int controller) {
    // Dividing after the cast keeps the fraction: controller 3 of 8 gets 0.375. All eight inputs
    // lie in [0, 1) and are exact in a float.
    return static_cast<float>(controller) / kControllers;
}

/// A graph manager with controllers that all run in every update.
struct Server {
    // The manager lives in the graph's own context. Controllers are created in index order, and
    // that index picks both the input value and the answer.
    explicit Server(IGraph& graph) : Manager(CreateGraphManager({graph.GetContext().Get()})) {
        Manager->RegisterModelFromGraph(&graph, "Model", 0.0f);
        for (int i = 0; i < kControllers; ++i) {
            Controllers.push_back(CreateGraphController({}));
            Manager->RegisterController(Controllers.back().Get(), "Model", kUpdateWithModel);
        }
    }

    // Every controller must have its row and its request before the single update, because that
    // update serves all eight together.
    void Run(const char* input, const char* output) const {
        for (int i = 0; i < kControllers; ++i) {
            const ObjectPtr<IMatrix> row = Controllers[i]->GetInput(input);
            row->Resize(1, 1);
            row->SetValue(0, 0, InputOf(i));
            Controllers[i]->RequestOutput(output, 1);
        }
        Manager->Update(1.0f);
    }

    // The output is dereferenced unchecked, so Run must have asked for the same output name first.
    float Answer(int controller, const char* output) const {
        return Controllers[controller]->GetOutput(output)->GetValue(0, 0);
    }

    ObjectPtr<IGraphManager> Manager;
    std::vector<ObjectPtr<IGraphController>> Controllers;
};

void LearnAndServeALine(float slope) {
    // Three layers side by side, with enough work that the workers take some of it.
    const auto wide = [](const char* name, const char* input) {
        return LayerEntry(name, input, 64, "Linear", Activated("None", 0.05f));
    };
    const SupervisedTask task(NetworkOf(1, {wide("Stem", "X"), wide("A", "Stem"), wide("B", "Stem"), wide("C", "Stem"),
                                            NodeEntry("All", "Concat", R"("Inputs": ["A", "B", "C"])"),
                                            LayerEntry("Out", "All", 1, "Linear", Activated("None", 0.05f))}));
    std::vector<float> inputs;
    std::vector<float> targets;
    // The 192 rows repeat the eight controller inputs 24 times. With slope -3, row 11 holds input
    // 0.375 and target -1.125.
    for (int row = 0; row < 192; ++row) {
        inputs.push_back(InputOf(row % kControllers));
        targets.push_back(slope * inputs.back());
    }
    task.SetData(inputs, targets);
    const float firstLoss = task.Loss->GetLoss();
    task.MakeGradientDescent()->Train(40);
    EXPECT_LT(task.Loss->GetLoss(), firstLoss / 2);

    const std::vector<float> predictions = task.Predict();
    const Server server(*task.Graph);
    server.Run("X", "Out");
    // Rows 0 to 7 of the training data hold the inputs of controllers 0 to 7, so prediction i and
    // answer i belong to the same input.
    for (int i = 0; i < kControllers; ++i) {
        EXPECT_NEAR(server.Answer(i, "Out"), predictions[i], 1e-3f);
    }
}

void LearnToChooseWhileServing(int rewardedChoice) {
    constexpr int kRunsPerStep = 16;
    const AgentRig rig(CreateContext().Get(), ChoicePolicy(1, 2));
    PPOTrainerCInfo info = rig.PPO();
    // Each update yields one experience per controller, so 16 updates fill a trajectory of 128.
    info.TrajectorySize = kRunsPerStep * kControllers;
    info.TrainingInfo.LearningRate = 0.003f;
    const ObjectPtr<IPPOTrainer> trainer = CreatePPOTrainer(info);
    const Server server(*rig.Graph);
    std::vector<ObjectPtr<IAgent>> agents;
    for (const ObjectPtr<IGraphController>& controller : server.Controllers) {
        agents.push_back(trainer->CreateAgent());
        // The loop below gives the agents nothing but rewards; states and actions have to reach
        // them through this registration.
        server.Manager->RegisterAgent(agents.back().Get(), controller.Get());
    }

    for (int run = 0; run < 6 * kRunsPerStep; ++run) {
        server.Run("State", "Action");
        for (int i = 0; i < kControllers; ++i) {
            agents[i]->GiveReward(server.Answer(i, "Action") == static_cast<float>(rewardedChoice) ? 1.0f : 0.0f);
            // Every served action is an episode of its own, so its reward depends on that choice
            // alone.
            agents[i]->EndEpisode();
        }
        trainer->Step();
    }
    // 96 runs of 8 experiences make 768, which is six full trajectories, each trained for
    // EpochCount generations.
    EXPECT_EQ(trainer->GetGenerationCount(), 6 * info.EpochCount);
    EXPECT_THAT(rig.Evaluate("Greedy", {0.25f, 0.5f, 0.75f}), testing::Each(rewardedChoice));
}

TEST(IndependentContexts, TrainAndServeOnSeveralHostThreads) {
    const LogCapture log;
    std::latch start(kThreads);
    // Declared after the log and the latch, so the threads are joined before either is destroyed,
    // even on an early exit.
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        // Each thread learns something else, so that another's data would show in its answers.
        threads.emplace_back([&start, thread] {
            // No thread starts work until all four have arrived, which makes their work overlap.
            start.arrive_and_wait();
            // Threads 0 to 3 learn the slopes -3, -1, 1 and 3, then the choices 0, 1, 0 and 1.
            LearnAndServeALine(2.0f * static_cast<float>(thread) - 3.0f);
            LearnToChooseWhileServing(thread % 2);
        });
    }
    // Destroying a jthread joins it, so the log is checked only after all work has ended.
    threads.clear();
    EXPECT_TRUE(log.IsQuiet());
}

}  // namespace
}  // namespace Brackenwold::Testing
