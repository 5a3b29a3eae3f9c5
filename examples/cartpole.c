/* Teaches one policy to balance poles. Several cart-poles run side by side, each with a controller and an agent; the
 * graph manager serves them all in one batch, and PPO learns from what the agents record. The policy is then saved,
 * loaded into a new graph and tried on fresh cart-poles.
 *
 * It reads CartPoleDefinition.json from the working directory and writes CartPoleData.vorn there. */
#include <brackenwold/c_api.h>
#include <stdio.h>
#include <stdlib.h>

#include "environments/cartpole.h"

enum {
    WORLD_COUNT = 8,
    MAX_STEPS = 500000,
    EPISODES_PER_REPORT = 50,
    TRIAL_COUNT = 20,
    GOOD_MEAN = 190,   /* Training stops when two reports in a row reach this. */
    LEARNED_MEAN = 150 /* The saved policy must reach this. */
};

typedef struct Player {
    CartPole World;
    BrackenwoldHandle Controller;
    BrackenwoldHandle Agent;
} Player;

/* A graph with random weights that saves under the name "CartPole", or null. */
static BrackenwoldHandle DefineGraph(BrackenwoldHandle context) {
    static char definition[8192];
    const GraphCInfoFlat info = {.ResourceName = "CartPole", .Context = context};
    FILE* file = fopen("CartPoleDefinition.json", "r");
    if (!file) {
        perror("CartPoleDefinition.json");
        return NULL;
    }
    definition[fread(definition, 1, sizeof definition - 1, file)] = '\0';
    fclose(file);
    return Graph_CreateFromDefinition(&info, definition);
}

static BrackenwoldHandle CreateTrainer(BrackenwoldHandle context, BrackenwoldHandle graph) {
    const AgentDataStoreCInfoFlat storeInfo = {.MaxExperiences = 100000};
    const char* const policyNodes[] = {"Action"};
    const PPOTrainerCInfoFlat info = {
        .Context = context,
        .AgentDataStore = AgentDataStore_CreateInstance(&storeInfo),
        .AgentName = "Balancer",
        .PolicyNodeNames = policyNodes,
        .PolicyNodeCount = 1,
        .Gamma = 0.99f,
        .TrainingInfo = {.LearningRate = 0.003f, .Beta1 = 0.9f, .Beta2 = 0.999f, .Epsilon = 1e-8f},
        .SequenceLength = 1,
        .Graph = graph,
        .ValueNodeName = "Value",
        .ValueLossCoefficient = 1.0f,
        .EntropyCoefficient = 0.01f,
        .ClipEpsilon = 0.2f,
        .GAELambda = 0.95f,
        .TrajectorySize = 1024,
        .EpochCount = 10,
        .NormalizeAdvantages = 1,
    };
    BrackenwoldHandle trainer = PPOTrainer_CreateInstance(&info);
    Object_Release(info.AgentDataStore); /* The trainer holds its own reference. */
    return trainer;
}

static void Observe(const Player* player) {
    BrackenwoldHandle input = GraphInputOutput_GetInput(player->Controller, "Observation");
    Matrix_Resize(input, 1, CARTPOLE_OBSERVATION_SIZE);
    for (int i = 0; i < CARTPOLE_OBSERVATION_SIZE; ++i) {
        Matrix_SetValue(input, 0, i, player->World.Observation[i]);
    }
    Object_Release(input);
}

/* Takes the action that the policy chose. Gives the episode's total reward if that ended it, and else 0. */
static int Act(Player* player) {
    BrackenwoldHandle output = GraphInputOutput_GetOutput(player->Controller, "Action");
    Agent_GiveReward(player->Agent, CartPole_Step(&player->World, (int)Matrix_GetValue(output, 0, 0)));
    Object_Release(output);
    if (!CartPole_IsOver(&player->World)) {
        return 0;
    }
    const int total = player->World.Steps;
    Agent_EndEpisode(player->Agent);
    CartPole_Reset(&player->World);
    return total;
}

static void Train(BrackenwoldHandle context, BrackenwoldHandle graph) {
    const GraphManagerCInfoFlat managerInfo = {.Context = context};
    BrackenwoldHandle manager = GraphManager_CreateInstance(&managerInfo);
    BrackenwoldHandle trainer = CreateTrainer(context, graph);
    GraphManager_RegisterModelFromGraph(manager, graph, "Policy", 0.0f);

    Player players[WORLD_COUNT];
    for (Player* player = players; player < players + WORLD_COUNT; ++player) {
        CartPole_Init(&player->World, (uint32_t)(player - players));
        player->Controller = GraphController_CreateInstance();
        player->Agent = RLTrainer_CreateAgent(trainer);
        GraphManager_RegisterController(manager, player->Controller, "Policy", BRACKENWOLD_UPDATE_WITH_MODEL);
        GraphManager_RegisterAgent(manager, player->Agent, player->Controller);
        GraphInputOutput_RequestOutput(player->Controller, "Action", BRACKENWOLD_ESTIMATE_ROW_COUNT);
    }

    int episodes = 0;
    int rewards = 0;
    int goodReports = 0; /* One good mean may be luck. */
    for (int steps = WORLD_COUNT; steps <= MAX_STEPS && goodReports < 2; steps += WORLD_COUNT) {
        for (int i = 0; i < WORLD_COUNT; ++i) {
            Observe(&players[i]);
        }
        GraphManager_Update(manager, 0.02f);
        for (int i = 0; i < WORLD_COUNT; ++i) {
            const int total = Act(&players[i]);
            episodes += total > 0;
            rewards += total;
        }
        RLTrainer_Step(trainer); /* Trains whenever a trajectory is complete. */

        if (episodes >= EPISODES_PER_REPORT) {
            const int mean = rewards / episodes;
            printf("%6d steps: mean reward %3d\n", steps, mean);
            goodReports = mean >= GOOD_MEAN ? goodReports + 1 : 0;
            episodes = rewards = 0;
        }
    }

    for (int i = 0; i < WORLD_COUNT; ++i) {
        Object_Release(players[i].Controller);
        Object_Release(players[i].Agent);
    }
    Object_Release(trainer);
    Object_Release(manager);
}

/* The mean number of steps for which the saved policy, in a new graph, keeps the pole up. */
static int TrySavedPolicy(BrackenwoldHandle context) {
    const GraphCInfoFlat info = {.ResourceName = "CartPole", .Context = context};
    BrackenwoldHandle graph = Graph_CreateFromResource(&info, NULL);
    BrackenwoldHandle input = Graph_GetNode(graph, "Observation", "BufferInput");
    BrackenwoldHandle choice = Graph_GetNode(graph, "BestAction", "GraphNode");

    CartPole world;
    int steps = 0;
    for (uint32_t trial = 0; trial < TRIAL_COUNT; ++trial) {
        for (CartPole_Init(&world, WORLD_COUNT + trial); !CartPole_IsOver(&world); ++steps) {
            BufferInput_SetValues(input, world.Observation, CARTPOLE_OBSERVATION_SIZE);
            BrackenwoldHandle action = GraphNode_Execute(choice);
            CartPole_Step(&world, (int)Matrix_GetValue(action, 0, 0));
            Object_Release(action);
        }
    }

    Object_Release(choice);
    Object_Release(input);
    Object_Release(graph);
    return steps / TRIAL_COUNT;
}

int main(void) {
    BrackenwoldHandle context = Context_CreateInstance(BRACKENWOLD_DEVICE_CPU);
    BrackenwoldHandle graph = DefineGraph(context);
    int mean = 0;
    if (graph) {
        Train(context, graph);
        if (Resource_Save(graph, NULL) == BRACKENWOLD_SUCCESS) {
            mean = TrySavedPolicy(context);
            printf("The saved policy balances for %d of %d steps.\n", mean, CARTPOLE_MAX_STEPS);
        }
    }
    Object_Release(graph);
    Object_Release(context);
    return mean >= LEARNED_MEAN ? EXIT_SUCCESS : EXIT_FAILURE;
}
