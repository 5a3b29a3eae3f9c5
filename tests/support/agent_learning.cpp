/*
 * Trains small policies on cart-pole, pendulum and a one-step halving task, and reports whether
 * each learned enough within its budget of steps. The cart-pole and pendulum runs share one loop,
 * which alternates between training steps and regular scoring on separate episodes. In every task
 * the policy picks an action, the environment's reward is recorded with the state and action, and
 * the trainer then gets a chance to learn. The caller's seed drives the environments, and its
 * bitwise complement keeps the scoring episodes apart from the training.
 */
#include "support/agent_learning.h"

#include <algorithm>
#include <iterator>
#include <ostream>
#include <vector>

#include "environments/cartpole.h"
#include "environments/pendulum.h"
#include "support/agent_rig.h"

namespace Brackenwold::Testing {
namespace {

constexpr int kEvaluationEpisodes = 10;

// Returns a copy, because the world overwrites its observation on the next step while the recorded
// state must stay the earlier one.
template <class World>
std::vector<float> StateOf(const World& world) {
    return {std::begin(world.Observation), std::end(world.Observation)};
}

/// The mean total reward of `node`'s actions. The episodes run side by side, one row each, and never start like those
/// of the training.
template <class World, class Step>
float MeanReturn(const AgentRig& rig, const char* node, uint32_t seed, void (*init)(World*, uint32_t),
                 int (*isOver)(const World*), Step step) {
    std::vector<World> worlds(kEvaluationEpisodes);
    for (World& world : worlds) {
        // The complement sends small seeds to the far end of the range: 5 starts the episodes at
        // 4294967290, 4294967289 and so on downwards.
        init(&world, ~seed++);
    }
    float total = 0.0f;
    while (!std::all_of(worlds.begin(), worlds.end(), [&](const World& world) { return isOver(&world); })) {
        std::vector<float> states;
        for (const World& world : worlds) {
            // Finished worlds keep their row, so that action i still belongs to world i.
            states.insert(states.end(), std::begin(world.Observation), std::end(world.Observation));
        }
        const std::vector<float> actions = rig.Evaluate(node, states);
        for (size_t i = 0; i < worlds.size(); ++i) {
            // A finished world is neither stepped nor rewarded again, while the others play on.
            total += isOver(&worlds[i]) ? 0.0f : step(&worlds[i], actions.at(i));
        }
    }
    return total / kEvaluationEpisodes;
}

/// Calls `step` until `score`, which is asked every `interval` steps, reaches `goal`.
template <class Step, class Score>
LearningOutcome RunUntil(float goal, int budget, int interval, Step step, Score score) {
    // If the goal is never reached, the outcome carries the last score and the whole budget as its
    // steps.
    LearningOutcome outcome;
    while (!outcome.Passed && outcome.Steps < budget) {
        // The step gets its index from zero, while the count already includes it when the interval
        // is tested.
        step(outcome.Steps++);
        if (outcome.Steps % interval == 0) {
            outcome.Score = score();
            outcome.Passed = outcome.Score >= goal;
        }
    }
    return outcome;
}

LearningOutcome LearnCartPole(const AgentRig& rig, IRLTrainer& trainer, uint32_t seed, int budget) {
    // The policy delivers its choice as a float, whereas the environment takes an integer action.
    const auto push = [](CartPole* world, float action) { return CartPole_Step(world, static_cast<int>(action)); };
    const ObjectPtr<IAgent> agent = trainer.CreateAgent();
    CartPole world;
    CartPole_Init(&world, seed);
    const auto step = [&](int /*index*/) {
        const std::vector<float> state = StateOf(world);
        const std::vector<float> action = rig.Evaluate("Action", state);
        // The state was copied before the push, so the experience pairs the action with the state
        // it was chosen in.
        RecordStep(*agent, state, action, push(&world, action.at(0)));
        if (CartPole_IsOver(&world)) {
            // The episode is closed before the world is reset, so that no experience runs from one
            // attempt into the next.
            agent->EndEpisode();
            CartPole_Reset(&world);
        }
        trainer.Step();
    };
    const auto score = [&] { return MeanReturn(rig, "Greedy", seed, CartPole_Init, CartPole_IsOver, push); };
    // Training follows the sampled "Action", while the score follows "Greedy" and so leaves out
    // the exploration.
    return RunUntil(150.0f, budget, 2000, step, score);
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const LearningOutcome& outcome) {
    return stream << "score " << outcome.Score << " after " << outcome.Steps << " steps";
}

LearningOutcome LearnCartPoleByPPO(IContext* context, uint32_t seed) {
    const AgentRig rig(context, ChoicePolicy(CARTPOLE_OBSERVATION_SIZE, CARTPOLE_ACTION_COUNT));
    PPOTrainerCInfo info = rig.PPO();
    info.TrajectorySize = 1024;
    info.TrainingInfo.LearningRate = 0.003f;
    // The temporary trainer pointer lives until the end of the return statement and thus through
    // the whole run. A budget of 50000 steps fills at most 48 trajectories.
    return LearnCartPole(rig, *CreatePPOTrainer(info), seed, 50000);
}

LearningOutcome LearnCartPoleByA2C(IContext* context, uint32_t seed) {
    const AgentRig rig(context, ChoicePolicy(CARTPOLE_OBSERVATION_SIZE, CARTPOLE_ACTION_COUNT));
    A2CTrainerCInfo info = rig.A2C();
    info.TrajectorySize = 128;
    info.LookAheadSteps = 7;
    info.TrainingInfo.LearningRate = 0.003f;
    // Trajectories of 128 steps let this trainer learn far more often than the PPO run: up to 468
    // times in 60000 steps.
    return LearnCartPole(rig, *CreateA2CTrainer(info), seed, 60000);
}

LearningOutcome LearnHalvingByPPO(IContext* context, uint32_t seed) {
    constexpr int kSteps = 10000;
    const AgentRig rig(context, GaussianPolicy(1, 1));
    PPOTrainerCInfo info = rig.PPO();
    info.TrajectorySize = 256;
    info.TrainingInfo.LearningRate = 0.01f;
    const ObjectPtr<IPPOTrainer> trainer = CreatePPOTrainer(info);
    const ObjectPtr<IAgent> agent = trainer->CreateAgent();
    // The best answer to x is x / 2. For x = 0.8 an answer of 0.1 misses by 0.3, which gives an
    // error of 0.09 and a reward of -0.09.
    const auto squaredError = [](float x, float answer) { return (answer - x / 2) * (answer - x / 2); };

    EnvironmentRandom random;
    EnvironmentRandom_Seed(&random, seed);
    for (int step = 0; step < kSteps; ++step) {
        const float x = EnvironmentRandom_Uniform(&random, -1.0f, 1.0f);
        const std::vector<float> action = rig.Evaluate("Action", {x});
        RecordStep(*agent, {x}, action, -squaredError(x, action.at(0)));
        // Each question is an episode of one step, so no later reward mixes into its value.
        agent->EndEpisode();
        trainer->Step();
    }

    float error = 0.0f;
    // Averages the squared error over the 21 points from -1 to 1. Counting in whole tenths avoids
    // the drift of adding 0.1 repeatedly.
    for (int tenths = -10; tenths <= 10; ++tenths) {
        const float x = static_cast<float>(tenths) / 10;
        error += squaredError(x, rig.Evaluate("Greedy", {x}).at(0)) / 21;
    }
    // The score here is an error, so lower is better, unlike in the other tasks. The limit
    // corresponds to answers that are off by 0.1.
    return {error < 0.01f, kSteps, error};
}

LearningOutcome LearnPendulumByD4PG(IContext* context, uint32_t seed) {
    constexpr int kRandomSteps = 3000;
    const AgentRig rig(context, DeterministicPolicy(PENDULUM_OBSERVATION_SIZE, 1));
    D4PGTrainerCInfo info = rig.D4PG();
    info.Gamma = 0.95f;
    // The bounds apply to rewards already scaled by 0.1. At a Gamma of 0.95 a constant reward sums
    // to 20 times itself, so -35 leaves room for -1.75 on every step.
    info.MinValue = -35.0f;
    info.MaxValue = 0.0f;
    // Matches the length of the random phase, so that the policy takes over the acting once this
    // many experiences exist.
    info.MinExperienceCount = kRandomSteps;
    info.ActorStartGeneration = 1000;
    const ObjectPtr<ID4PGTrainer> trainer = CreateD4PGTrainer(info);
    ObjectPtr<IAgent> agent = trainer->CreateAgent();

    Pendulum world;
    Pendulum_Init(&world, seed);
    const auto step = [&](int index) {
        const std::vector<float> state = StateOf(world);
        const float wanted = index < kRandomSteps
                                 ? EnvironmentRandom_Uniform(&world.Random, -1.0f, 1.0f)
                                 : rig.Evaluate("Action", state).at(0) + EnvironmentRandom_Normal(&world.Random, 0.3f);
        // The clamped value is both recorded and played: a policy output of 0.9 with noise of 0.25
        // becomes 1, not 1.15.
        const float action = std::clamp(wanted, -1.0f, 1.0f);
        RecordStep(*agent, state, {action}, 0.1f * Pendulum_Step(&world, action));
        if (Pendulum_IsOver(&world)) {
            agent = trainer->CreateAgent();  // Ending the episode would claim that nothing follows this state.
            Pendulum_Reset(&world);
        }
        trainer->Step();
    };
    // The policy is deterministic, so "Action" itself can be scored, without the noise added in
    // training. These returns are unscaled, and so is the goal of -400.
    const auto score = [&] { return MeanReturn(rig, "Action", seed, Pendulum_Init, Pendulum_IsOver, Pendulum_Step); };
    return RunUntil(-400.0f, 12000, 500, step, score);
}

}  // namespace Brackenwold::Testing
