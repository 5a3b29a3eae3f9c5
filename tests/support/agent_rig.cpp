/*
 * Composes policy definitions as text, builds graphs from them and feeds experiences to agents.
 * The policy functions only return JSON; the rig's constructor turns that text into a graph and
 * creates a data store beside it. Head() gathers context, store and node names into the part of
 * the creation info that the trainers share. The names "State" and "Action" tie everything
 * together: the definitions, the trainer info and RecordStep have to agree on them.
 */
#include "support/agent_rig.h"

#include <iterator>
#include "support/matrix_values.h"

namespace Brackenwold::Testing {
namespace {

// The shared nodes go in front, so that each entry follows the nodes it names as inputs. The
// vector is taken by value, so the insertion leaves the caller's list alone.
std::string PolicyWithValue(int stateSize, std::vector<std::string> entries) {
    entries.insert(entries.begin(), {BufferEntry("State", stateSize), HiddenEntry("ValueHidden", "State"),
                                     HeadEntry("Value", "ValueHidden", 1)});
    return PolicyOf(entries);
}

}  // namespace

std::string HiddenEntry(const std::string& name, const std::string& input, const std::string& type) {
    // A type other than "Linear" gets no further activation and a weight deviation of 0.3, while
    // "Linear" keeps the default deviation of 1.
    return LayerEntry(name, input, 32, type, type == "Linear" ? Activated("Selu") : Activated("None", 0.3f));
}

std::string HeadEntry(const std::string& name, const std::string& input, int dimension, const std::string& activation) {
    return LayerEntry(name, input, dimension, "Linear", Activated(activation, 0.1f));
}

std::string PolicyOf(const std::vector<std::string>& entries) {
    return DefinitionOf(entries, "'SequenceLength': 3");
}

ObjectPtr<IGraph> BuildGraph(IContext* context, const std::string& definition) {
    return CreateGraphFromDefinition({{}, context}, definition.c_str());
}

std::string ChoicePolicy(int stateSize, int choiceCount, const std::string& hiddenType) {
    return PolicyWithValue(stateSize,
                           {HiddenEntry("Hidden", "State", hiddenType), HeadEntry("Logits", "Hidden", choiceCount),
                            ChoiceEntry("Action", "Logits"), ChoiceEntry("Greedy", "Logits", "Max")});
}

std::string GaussianPolicy(int stateSize, int actionSize) {
    // The parameter has no input, so the same variances serve every state; only the mean depends
    // on "State".
    const std::string variance =
        "'WeightMean': 0, 'WeightStandardDeviation': 0.1, 'Dimension': " + std::to_string(actionSize);
    return PolicyWithValue(stateSize, {HiddenEntry("Hidden", "State"), HeadEntry("Greedy", "Hidden", actionSize),
                                       NodeEntry("Variance", "Parameter", variance),
                                       NodeEntry("Action", "Normal", "'Mean': 'Greedy', 'Variance': 'Variance'")});
}

std::string DeterministicPolicy(int stateSize, int actionSize, const std::string& hiddenType) {
    // There is no value branch here, hence PolicyOf directly instead of PolicyWithValue.
    return PolicyOf({BufferEntry("State", stateSize), HiddenEntry("Hidden", "State", hiddenType),
                     HeadEntry("Action", "Hidden", actionSize, "Tanh")});
}

AgentRig::AgentRig(IContext* context, const std::string& definition)
    : Context(context), Graph(BuildGraph(context, definition)), Store(CreateAgentDataStore({})) {}

RLTrainerCInfo AgentRig::Head() const {
    // Static, because the info keeps a pointer to this array after the function has returned.
    static constexpr const char* kPolicyNodeNames[] = {"Action"};
    RLTrainerCInfo info;
    info.Context = Context.Get();
    info.AgentDataStore = Store.Get();
    info.AgentName = "Agent";
    info.PolicyNodeNames = kPolicyNodeNames;
    info.PolicyNodeCount = 1;
    return info;
}

std::vector<float> AgentRig::Evaluate(const char* node, const std::vector<float>& state) const {
    // Overwrites the input of the rig's graph although the method is const, which covers the
    // pointers but not the graph behind them. With a state size of 4, a vector of 8 values is two
    // rows.
    Graph->GetNode<IBufferInput>("State")->SetValues(state.data(), std::ssize(state));
    return ValuesOf(Graph->GetNode(node)->Execute());
}

void RecordStep(IAgent& agent, const std::vector<float>& state, const std::vector<float>& action, float reward) {
    // This has to come first: it opens the experience that the next three calls fill.
    agent.StartNewExperience();
    agent.RecordObservation("State", state.data(), std::ssize(state));
    agent.RecordAction("Action", action.data(), std::ssize(action));
    agent.GiveReward(reward);
}

}  // namespace Brackenwold::Testing
