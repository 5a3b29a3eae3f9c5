#pragma once

#include <string>
#include <vector>

#include "brackenwold/brackenwold.h"

// Small graphs with a data store, for the trainers that learn from agents. Every graph reads the input "State" and
// acts through the node "Action".

namespace Brackenwold::Testing {

/// The definition of a graph, put together node by node.
class PolicyDefinition {
public:
    PolicyDefinition& Node(const std::string& name, const std::string& type, const std::string& parameters);
    PolicyDefinition& Input(const std::string& name, int dimension);
    /// A hidden layer of 32 units: Selu for the type "Linear", or "LSTM".
    PolicyDefinition& Hidden(const std::string& name, const std::string& input, const std::string& type = "Linear");
    /// A layer whose small weights start it near 0.
    PolicyDefinition& Head(const std::string& name, const std::string& input, int dimension,
                           const std::string& activation = "None");

    ObjectPtr<IGraph> Build(IContext* context) const;

private:
    std::string nodes_;
};

/// "Action" is drawn from "Logits", of which "Greedy" is the largest. "Value" has a network of its own.
PolicyDefinition ChoicePolicy(int stateSize, int choiceCount, const std::string& hiddenType = "Linear");
/// "Action" is drawn around "Greedy", with the one row of the parameter "Variance". "Value" has a network of its own.
PolicyDefinition GaussianPolicy(int stateSize, int actionSize);
/// "Action" is in [-1, 1], and the only output.
PolicyDefinition DeterministicPolicy(int stateSize, int actionSize, const std::string& hiddenType = "Linear");

struct AgentRig {
    AgentRig(IContext* context, const PolicyDefinition& definition);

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
