// Graphs, trainers and serving on a GPU context, against the same on the CPU.

#include <cmath>
#include <random>

#include "core/object_factory.h"
#include "engine/vulkan/gpu_test.h"
#include "support/agent_rig.h"
#include "support/bytes.h"
#include "support/seed.h"
#include "support/supervised_task.h"

namespace Brackenwold::Testing {
namespace {

using Values = std::vector<float>;

// Pointwise also fails when the lengths differ, so a run that yields fewer losses than the other
// can't pass. The tolerance is absolute: 0.5 matches anything from 0.499 to 0.501.
auto AreClose(const Values& expected) {
    return testing::Pointwise(testing::FloatNear(1e-3f), expected);
}

// Each value is drawn from -1 up to but not including 1. The draws advance the caller's generator,
// so a change in the order or the size of the calls changes the data of those after it.
Values RandomValues(int count, std::mt19937& random) {
    Values values(count);
    std::generate(values.begin(), values.end(), [&] { return std::uniform_real_distribution<float>(-1, 1)(random); });
    return values;
}

class GpuTraining : public GpuTest {
protected:
    // The check comes before the base class takes its part down. It covers what the body of the
    // test logged after its own checks.
    void TearDown() override {
        EXPECT_TRUE(log.IsQuiet());
        GpuTest::TearDown();
    }

    // Gives a CPU and a GPU task the same starting weights and data, trains each for five
    // iterations, and compares the loss after each iteration and the predictions at the end. The
    // GPU run loses its device on the way, so this also tests that training recovers without
    // leaving the path.
    void ExpectSamePath(const std::string& definition, const TrainingMethod& method = {false, nullptr, 0, 11}) {
        constexpr int kRows = 20;
        std::mt19937 random(SeedTest());
        const SupervisedTask onCpu(definition, nullptr, cpu);
        const SupervisedTask onGpu(definition, nullptr, gpu);
        // Copies the CPU graph's record into the GPU graph, so that both start from the same
        // weights. A failed ASSERT leaves this helper only, and the calling test goes on after it.
        ASSERT_EQ(ReadRecord(*onGpu.Graph, RecordOf(*onCpu.Graph)), ResultCode::Success);

        // Drawn once, before either run, so that both tasks see the same data. A network with 5
        // inputs and 2 outputs gets 100 input values and 40 targets.
        const Values inputs = RandomValues(kRows * onCpu.Inputs->GetOutputDimension(), random);
        const Values targets = RandomValues(kRows * onCpu.Output->GetOutputDimension(), random);
        const auto train = [&](const SupervisedTask& task) {
            task.SetData(inputs, targets);
            const auto trainer = task.MakeGradientDescent();
            trainer->SetTrainingMethod(method);
            // With its usual epsilon, Adam would blow the rounding of a vanishing gradient up to a full step.
            trainer->SetTrainingInfo({.WeightL1 = 0.001f, .LearningRate = 0.02f, .Epsilon = 1e-3f});
            Values losses;
            for (int iteration = 0; iteration < 5; ++iteration) {
                // The lambda serves both tasks, and the address tells which one is running. The
                // failure is armed after two good iterations: one more submission goes through and
                // the next reports a lost device, so the loss falls inside the work of training
                // and not at its start.
                if (&task == &onGpu && iteration == 2) {
                    VulkanSpy::Fail("vkQueueSubmit", VK_ERROR_DEVICE_LOST, 1);
                }
                trainer->Train(1);
                losses.push_back(trainer->GetLoss());
            }
            task.Graph->ResetNeuronLayers();
            return losses;
        };
        const Values expected = train(onCpu);
        // Guards the comparisons below: the loss has to fall by more than one percent, say from 1
        // to under 0.99. Two networks that both stood still would otherwise agree.
        EXPECT_LT(expected.back(), 0.99f * expected.front());
        EXPECT_THAT(train(onGpu), AreClose(expected));
        // The loss of the device may be told at info level, but must leave the log quiet. Finding
        // the message shows that the recovery took place, so the losses compared above span it.
        EXPECT_TRUE(log.IsQuiet());
        EXPECT_TRUE(log.Take(LogLevel::Info, "Device lost. Resetting and retrying."));
        EXPECT_THAT(onGpu.Predict(), AreClose(onCpu.Predict()));

        // A third task, on the CPU, takes over the record of the trained GPU graph, which shows
        // that the weights learned there can be read back. The tolerance is much tighter than
        // before because both sides now hold the same weights, and just one forward pass can
        // differ.
        const SupervisedTask loaded(definition, nullptr, cpu);
        ASSERT_EQ(ReadRecord(*loaded.Graph, RecordOf(*onGpu.Graph)), ResultCode::Success);
        loaded.SetData(inputs, targets);
        EXPECT_THAT(loaded.Predict(), testing::Pointwise(testing::FloatNear(2e-5f), onGpu.Predict()));
    }

    /// `run(context, random)` gets the same seeds on both, so it must not run a node that draws.
    template <class Run>
    void ExpectSameOutcome(Run run) {
        // Makes a fresh generator for each context, so the draws of the first run don't shift
        // those of the second.
        const auto outcomeOn = [&](const ObjectPtr<IEngineContext>& context) {
            std::mt19937 random(SeedTest());
            return run(ObjectPtr<IContext>(context), random);
        };
        const Values expected = outcomeOn(cpu);
        // Both bounds are excluded, and NaN fails both comparisons. Without this, two runs that
        // had nothing but kNoLoss to report would count as agreeing.
        EXPECT_THAT(expected, testing::Each(testing::AllOf(testing::Gt(-kNoLoss), testing::Lt(kNoLoss))));
        EXPECT_THAT(outcomeOn(gpu), AreClose(expected));
    }
};

TEST_F(GpuTraining, ADenseNetworkFollowsTheCpu) {
    ExpectSamePath(NetworkOf(5, {LayerEntry("First", "X", 17, "Linear", Activated("Selu")),
                                 LayerEntry("Second", "First", 9, "Linear", Activated("Softmax")),
                                 LayerEntry("Out", "Second", 2, "Linear", Activated("Tanh"))}));
}

TEST_F(GpuTraining, AnLstmFollowsTheCpu) {
    // As offsets into the 20 rows of ExpectSamePath these give stretches of 7, 3 and 10 rows, so
    // the lengths are uneven. The method holds a pointer to this array, which therefore has to
    // live until the call returns.
    const int64_t sessionStarts[] = {0, 7, 10};
    ExpectSamePath(NetworkOf(3, {LayerEntry("Memory", "X", 9, "LSTM", Activated("None", 0.5f)),
                                 LayerEntry("Out", "Memory", 2, "Linear")}),
                   {false, sessionStarts, 3, 0, 3});
}

TEST_F(GpuTraining, AConvolutionalNetworkFollowsTheCpu) {
    const std::string filters = R"("FilterWidth": 3, "FilterHeight": 2, "WeightStandardDeviation": 0.3, )";
    // The 60 inputs are 6 wide, 5 high and 2 channels deep. A filter 3 wide and 2 high, moved by
    // one without padding, leaves 6 - 3 + 1 = 4 by 5 - 2 + 1 = 4, the size the last layer declares
    // for its input. Changing the filter means changing that size too. The text ends in a comma
    // because more properties are appended to it.
    ExpectSamePath(NetworkOf(
        60, {NodeEntry("Down", "Conv2DLayer",
                       filters + R"("Input": "X", "Type": "Conv2DWithBias", "InputWidth": 6, "InputHeight": 5,
                                   "InputChannels": 2, "OutputChannels": 2, "ActivationType": "Tanh")"),
             NodeEntry("Pool", "PoolingLayer", R"("Input": "Down", "Type": "Max")"),
             NodeEntry("Unpool", "UnpoolingLayer", R"("Input": "Pool", "PoolingLayer": "Pool")"),
             NodeEntry("Out", "Conv2DLayer",
                       filters + R"("Input": "Unpool", "Type": "Conv2DTranspose", "InputWidth": 4, "InputHeight": 4,
                                   "InputChannels": 2, "OutputChannels": 1, "StrideWidth": 2)")}));
}

TEST_F(GpuTraining, ReleasedGraphsGiveUpTheirKernelsWhileAnotherGoesOn) {
    const SupervisedTask survivor(LineNetwork(), nullptr, gpu);
    // The line is 2x + 1, so the inputs 1 and 2 must give 3 and 5 in each round below, whatever
    // happens to the other graphs.
    survivor.SetLine(2, 1);
    survivor.SetData({1, 2}, {0, 0});
    // Counted once the survivor is set up, so that its own objects up to here don't show in the
    // differences.
    const size_t before = ObjectFactory::LiveObjectCount();
    size_t oneTask = 0;
    for (int round = 0; round < 20; ++round) {
        // From here on the rounds also show that the survivor and the graphs made later still work
        // after a lost device.
        if (round == 3) {
            VulkanSpy::Fail("vkQueueSubmit", VK_ERROR_DEVICE_LOST);
        }
        {
            // The inner block destroys this task before the survivor predicts again. The slope is
            // the round number, so the input 1 gives back the round, and a result left over from
            // an earlier graph would show.
            const SupervisedTask task(LineNetwork(), nullptr, gpu);
            task.SetLine(static_cast<float>(round), 0);
            task.SetData({1}, {0});
            EXPECT_THAT(task.Predict(), testing::ElementsAre(round));
            task.MakeGradientDescent()->Train(1);
            // Measured while the first task is still alive and has both predicted and trained, so
            // it includes the objects made on first use.
            if (round == 0) {
                oneTask = ObjectFactory::LiveObjectCount() - before;
            }
        }
        EXPECT_THAT(survivor.Predict(), testing::ElementsAre(3, 5));
    }
    // Leaves room for objects that are kept for reuse, but not for a leak: twenty rounds that each
    // left a task behind would come to about twenty times oneTask.
    EXPECT_LT(ObjectFactory::LiveObjectCount() - before, 3 * oneTask);
}

TEST_F(GpuTraining, GeneticSearchFollowsTheCpu) {
    ExpectSameOutcome([](const ObjectPtr<IContext>& context, std::mt19937& random) {
        const SupervisedTask task(NetworkOf(3, {LayerEntry("Out", "X", 1, "Linear", Activated("Tanh"))}), nullptr,
                                  context);
        // These 27 values are nine rows of three inputs, to go with nine targets. They are drawn
        // in a statement of their own because C++ doesn't fix the order in which the arguments of
        // a call are evaluated.
        const Values inputs = RandomValues(27, random);
        task.SetData(inputs, RandomValues(9, random));
        const auto trainer = task.MakeGenetic();
        trainer->Initialize({.PopulationCount = 10});
        Values losses;
        for (int generation = 0; generation < 4; ++generation) {
            trainer->Step();
            losses.push_back(trainer->GetLoss());
        }
        return losses;
    });
}

const char* const kActionNodes[] = {"Action"};
// Two states of two values, one after the other: (0.5, -1) and (-0.25, 0.75).
const Values kProbe = {0.5f, -1.0f, -0.25f, 0.75f};

// A learning rate of zero gives a module that rates steps without learning from them. The larger
// epsilon serves the same end as in ExpectSamePath.
ObjectPtr<ICuriosityModule> MakeCuriosity(const AgentRig& rig, float learningRate) {
    CuriosityModuleCInfo info{{}, rig.Context.Get(), rig.Graph.Get(), kActionNodes, 1};
    info.TrainingInfo.LearningRate = learningRate;
    info.TrainingInfo.Epsilon = 1e-3f;
    return CreateCuriosityModule(info);
}

/// Trains on made-up episodes with states of two values and actions of 0 or 1. Gives the losses, and then what `output`
/// makes of two states.
template <class Info, class Create>
Values TrainOnRandomEpisodes(const AgentRig& rig, Info info, Create create, const char* output, std::mt19937& random) {
    info.TrainingInfo.LearningRate = 0.01f;
    info.TrainingInfo.Epsilon = 1e-3f;
    const auto trainer = create(info);
    const ObjectPtr<IAgent> agent = trainer->CreateAgent();
    // Has to be taken before the first step, as the check at the end compares against it.
    const Values before = rig.Evaluate(output, kProbe);
    Values outcome;
    for (int episode = 0; episode < 2; ++episode) {
        // Twelve steps are more than the trajectory size of 10 and the batch size of 9 that the
        // callers set.
        for (int step = 0; step < 12; ++step) {
            const Values state = RandomValues(2, random);
            const auto action = static_cast<float>(random() % 2);
            // The last figure depends on both the state and the action: with a first state value
            // of 0.5 it is 0.5 for action 1 and 0 for action 0. That gives the trainer something
            // to learn.
            RecordStep(*agent, state, {action}, state[0] * action);
            // Policies without such a node skip this. For the others the two state values stand in
            // for logits, so the policy needn't be run and nothing is drawn.
            if (rig.Graph->GetNode("Logits")) {
                agent->RecordAction("Logits", state.data(), 2);  // Curiosity learns from these.
            }
        }
        agent->EndEpisode();
        trainer->Step();
        outcome.push_back(trainer->GetLoss());
    }
    const Values after = rig.Evaluate(output, kProbe);
    // Passes once a single value has moved by more than the tolerance. Otherwise the two contexts
    // might agree on a network that training never touched.
    EXPECT_THAT(after, testing::Not(AreClose(before)));
    outcome.insert(outcome.end(), after.begin(), after.end());
    return outcome;
}

TEST_F(GpuTraining, PPOWithCuriosityFollowsTheCpu) {
    ExpectSameOutcome([](const ObjectPtr<IContext>& context, std::mt19937& random) {
        const AgentRig rig(context.Get(), ChoicePolicy(2, 2));
        // Declared outside the helper because the info carries a bare pointer to it. The trainer
        // that uses it is gone when TrainOnRandomEpisodes returns.
        const ObjectPtr<ICuriosityModule> curiosity = MakeCuriosity(rig, 0.001f);
        PPOTrainerCInfo info = rig.PPO();
        info.CuriosityModule = curiosity.Get();
        info.TrajectorySize = 10;
        info.EpochCount = 2;
        Values outcome = TrainOnRandomEpisodes(rig, info, CreatePPOTrainer, "Logits", random);
        // A positive reward shows that the module took part in the training and wasn't just
        // attached.
        EXPECT_GT(curiosity->GetReward(), 0);
        outcome.insert(outcome.end(), {curiosity->GetLoss(), curiosity->GetReward()});
        return outcome;
    });
}

TEST_F(GpuTraining, A2CWithAGaussianPolicyFollowsTheCpu) {
    ExpectSameOutcome([](const ObjectPtr<IContext>& context, std::mt19937& random) {
        const AgentRig rig(context.Get(), GaussianPolicy(2, 1));
        A2CTrainerCInfo info = rig.A2C();
        info.TrajectorySize = 10;
        return TrainOnRandomEpisodes(rig, info, CreateA2CTrainer, "Greedy", random);
    });
}

TEST_F(GpuTraining, D4PGFollowsTheCpu) {
    ExpectSameOutcome([](const ObjectPtr<IContext>& context, std::mt19937& random) {
        const AgentRig rig(context.Get(), DeterministicPolicy(2, 1));
        D4PGTrainerCInfo info = rig.D4PG();
        info.CriticNeuronCount = 16;
        info.AtomCount = 11;
        info.BatchSize = 9;
        return TrainOnRandomEpisodes(rig, info, CreateD4PGTrainer, "Action", random);
    });
}

TEST_F(GpuTraining, GeneticAgentsWithCuriosityFollowTheCpu) {
    ExpectSameOutcome([](const ObjectPtr<IContext>& context, std::mt19937& random) {
        constexpr int kPopulation = 2;
        const AgentRig rig(context.Get(), DeterministicPolicy(2, 1));
        // It meets the chromosomes in an order that depends on object ids, so it must not learn between them.
        const ObjectPtr<ICuriosityModule> curiosity = MakeCuriosity(rig, 0.0f);
        const auto trainer = CreateGeneticAgentTrainer(
            {{}, context.Get(), rig.Graph.Get(), rig.Store.Get(), "Agent", kActionNodes, 1, curiosity.Get()});
        trainer->Initialize({.PopulationCount = kPopulation});
        const ObjectPtr<IAgent> agent = trainer->CreateAgent();
        Values outcome;
        for (int generation = 0; generation < 2; ++generation) {
            for (int chromosome = 0; chromosome < kPopulation; ++chromosome) {
                // The chromosome is set before the policy is evaluated, so that the actions below
                // are its own, and the agent is mapped to it before the steps are recorded.
                trainer->SetChromosome(chromosome);
                trainer->MapAgentToChromosome(agent.Get(), chromosome);
                for (int step = 0; step < 3; ++step) {
                    const Values state = RandomValues(2, random);
                    const Values action = rig.Evaluate("Action", state);
                    RecordStep(*agent, state, action, action.at(0));
                }
                agent->EndEpisode();
            }
            // Comes after both chromosomes have played an episode, so that there is a result for
            // each to compare.
            trainer->Step();
            outcome.insert(outcome.end(), {trainer->GetLoss(), trainer->GetCuriosityRewards(0, false)});
        }
        return outcome;
    });
}

TEST_F(GpuTraining, PPOLearnsToChooseBySignThroughAGraphManager) {
    constexpr int kPlayers = 64;
    std::mt19937 random(SeedTest());
    const AgentRig rig(gpu.Get(), ChoicePolicy(1, 2));
    PPOTrainerCInfo info = rig.PPO();
    // One round gives 64 steps, one per player, so a trajectory of 128 is full after two rounds.
    info.TrajectorySize = 2 * kPlayers;
    info.EpochCount = 2;
    info.TrainingInfo.LearningRate = 0.03f;
    const ObjectPtr<IPPOTrainer> trainer = CreatePPOTrainer(info);

    const ObjectPtr<IGraphManager> manager = CreateGraphManager({gpu.Get()});
    manager->RegisterModelFromGraph(rig.Graph.Get(), "Policy", 0.0f);
    struct Player {
        ObjectPtr<IGraphController> Controller;
        ObjectPtr<IAgent> Agent;
    };
    std::vector<Player> players;
    for (int i = 0; i < kPlayers; ++i) {
        // The reference is good only until the next emplace_back, which may move the players, so
        // it isn't kept beyond this pass of the loop.
        const Player& player = players.emplace_back(Player{CreateGraphController({}), trainer->CreateAgent()});
        manager->RegisterController(player.Controller.Get(), "Policy", kUpdateWithModel);
        manager->RegisterAgent(player.Agent.Get(), player.Controller.Get());
        player.Controller->RequestOutput("Action", 1);
    }

    // An episode is one step, in which the right action is 1 for a positive state and 0 for a negative one.
    const auto playRounds = [&](int rounds) {
        int hits = 0;
        for (int round = 0; round < rounds; ++round) {
            const Values states = RandomValues(kPlayers, random);
            for (int i = 0; i < kPlayers; ++i) {
                const ObjectPtr<IMatrix> input = players[i].Controller->GetInput("State");
                input->Resize(1, 1);
                // Pushes the state away from zero without changing its sign: 0.05 becomes 0.25 and
                // -0.6 becomes -0.8. No state is then too close to the boundary to be told apart,
                // and the check below can still use the sign of the original value.
                input->SetValue(0, 0, states[i] + std::copysign(0.2f, states[i]));
            }
            // One update serves the 64 controllers together, so the inputs have to be set before
            // it and the outputs read after it.
            manager->Update(1.0f);
            for (int i = 0; i < kPlayers; ++i) {
                const bool isHit =
                    players[i].Controller->GetOutput("Action")->GetValue(0, 0) == (states[i] > 0 ? 1 : 0);
                players[i].Agent->GiveReward(isHit ? 1.0f : 0.0f);
                players[i].Agent->EndEpisode();
                hits += isHit ? 1 : 0;
            }
            trainer->Step();
        }
        return static_cast<float>(hits) / static_cast<float>(rounds * kPlayers);
    };
    // Measured first, while the policy has had next to no training. Two rounds are 128 choices, so
    // at most 102 may be right here.
    EXPECT_LT(playRounds(2), 0.8f);
    // Ten rounds fill five more trajectories, and their hits are ignored. The last two rounds then
    // need at least 116 hits out of 128.
    playRounds(10);
    EXPECT_GT(playRounds(2), 0.9f);
}

}  // namespace
}  // namespace Brackenwold::Testing
