#include "support/agent_rig.h"

#include <iterator>

namespace Brackenwold::Testing {
namespace {

std::string LayerParameters(const std::string& input, const std::string& type, int neuronCount,
                            const std::string& activation, const std::string& deviation) {
    return R"("Input": ")" + input + R"(", "Type": ")" + type + R"(", "NeuronCount": )" + std::to_string(neuronCount) +
           R"(, "ActivationType": ")" + activation + R"(", "WeightStandardDeviation": )" + deviation;
}

PolicyDefinition StateWithValue(int stateSize) {
    return PolicyDefinition().Input("State", stateSize).Hidden("ValueHidden", "State").Head("Value", "ValueHidden", 1);
}

}  // namespace

PolicyDefinition& PolicyDefinition::Node(const std::string& name, const std::string& type,
                                         const std::string& parameters) {
    nodes_ += nodes_.empty() ? "" : ",\n";
    nodes_ += R"({"Name": ")" + name + R"(", "Type": ")" + type + R"(", "Parameters": {)" + parameters + "}}";
    return *this;
}

PolicyDefinition& PolicyDefinition::Input(const std::string& name, int dimension) {
    return Node(name, "BufferInput", R"("Dimension": )" + std::to_string(dimension));
}

PolicyDefinition& PolicyDefinition::Hidden(const std::string& name, const std::string& input, const std::string& type) {
    const bool isLinear = type == "Linear";
    return Node(name, "NeuronLayer",
                LayerParameters(input, type, 32, isLinear ? "Selu" : "None", isLinear ? "1" : "0.3"));
}

PolicyDefinition& PolicyDefinition::Head(const std::string& name, const std::string& input, int dimension,
                                         const std::string& activation) {
    return Node(name, "NeuronLayer", LayerParameters(input, "Linear", dimension, activation, "0.1"));
}

ObjectPtr<IGraph> PolicyDefinition::Build(IContext* context) const {
    return CreateGraphFromDefinition({{}, context},
                                     (R"({"Name": "Policy", "SequenceLength": 3, "Nodes": [)" + nodes_ + "]}").c_str());
}

PolicyDefinition ChoicePolicy(int stateSize, int choiceCount, const std::string& hiddenType) {
    return StateWithValue(stateSize)
        .Hidden("Hidden", "State", hiddenType)
        .Head("Logits", "Hidden", choiceCount)
        .Node("Action", "Choice", R"("Input": "Logits", "Type": "Random")")
        .Node("Greedy", "Choice", R"("Input": "Logits", "Type": "Max")");
}

PolicyDefinition GaussianPolicy(int stateSize, int actionSize) {
    return StateWithValue(stateSize)
        .Hidden("Hidden", "State")
        .Head("Greedy", "Hidden", actionSize)
        .Node("Variance", "Parameter",
              R"("WeightMean": 0, "WeightStandardDeviation": 0.1, "Dimension": )" + std::to_string(actionSize))
        .Node("Action", "Normal", R"("Mean": "Greedy", "Variance": "Variance")");
}

PolicyDefinition DeterministicPolicy(int stateSize, int actionSize, const std::string& hiddenType) {
    return PolicyDefinition()
        .Input("State", stateSize)
        .Hidden("Hidden", "State", hiddenType)
        .Head("Action", "Hidden", actionSize, "Tanh");
}

AgentRig::AgentRig(IContext* context, const PolicyDefinition& definition)
    : Context(context), Graph(definition.Build(context)), Store(CreateAgentDataStore({})) {}

RLTrainerCInfo AgentRig::Head() const {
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
    Graph->GetNode<IBufferInput>("State")->SetValues(state.data(), std::ssize(state));
    const ObjectPtr<IMatrix> result = Graph->GetNode(node)->Execute();
    const int count = result->RowCount() * result->ColCount();
    std::vector<float> values(count);
    result->GetBuffer(values.data(), count);
    return values;
}

void RecordStep(IAgent& agent, const std::vector<float>& state, const std::vector<float>& action, float reward) {
    agent.StartNewExperience();
    agent.RecordObservation("State", state.data(), std::ssize(state));
    agent.RecordAction("Action", action.data(), std::ssize(action));
    agent.GiveReward(reward);
}

}  // namespace Brackenwold::Testing
