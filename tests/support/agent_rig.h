#pragma once

#include <string>
#include <vector>

#include "brackenwold/brackenwold.h"
#include "support/definitions.h"

// Small graphs with a data store, for the trainers that learn from agents. Every graph reads the input "State" and
// acts through the node "Action".

namespace Brackenwold::Testing {

/// A hidden layer of 32 units: Selu for the type "Linear", or "LSTM".
std::string HiddenEntry(const std::string& name, const std::string& input, const std::string& type = "Linear");
/// A layer whose small weights start it near 0.
std::string HeadEntry(const std::string& name, const std::string& input, int dimension,
                      const std::string& activation = "None");
/// A definition whose sequences are 3 steps long.
std::string PolicyOf(const std::vector<std::string>& entries);
ObjectPtr<IGraph> BuildGraph(IContext* context, const std::string& definition);

/// "Action" is drawn from "Logits", of which "Greedy" is the largest. "Value" has a network of its own.
std::string ChoicePolicy(int stateSize, int choiceCount, const std::string& hiddenType = "Linear");
/// "Action" is drawn around "Greedy", with the one row of the parameter "Variance". "Value" has a network of its own.
std::string GaussianPolicy(int stateSize, int actionSize);
/// "Action" is in [-1, 1], and the only output.
std::string DeterministicPolicy(int stateSize, int actionSize, const std::string& hiddenType = "Linear");

struct AgentRig {
    AgentRig(IContext* context, const std::string& definition);

    /// The defaults, with this rig's objects and the agent name "Agent".
    PPOTrainerCInfo PPO() const { return {ActorCritic()}; }
    A2CTrainerCInfo A2C() const { return {ActorCritic()}; }
    D4PGTrainerCInfo D4PG() const { return {Head(), Graph.Get()}; }

    /// The node's output for those rows of "State", row after row.
    std::vector<float> Evaluate(const char* node, const std::vector<float>& state) const;

    ObjectPtr<IContext> Context;
    ObjectPtr<IGraph> Graph;
    ObjectPtr<IAgentDataStore> Store;

private:
    RLTrainerCInfo Head() const;
    ActorCriticTrainerCInfo ActorCritic() const { return {Head(), Graph.Get(), nullptr, "Value"}; }
};

/// Records one whole experience.
void RecordStep(IAgent& agent, const std::vector<float>& state, const std::vector<float>& action, float reward);

}  // namespace Brackenwold::Testing
