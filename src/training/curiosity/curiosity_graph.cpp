/*
 * Builds a separate graph that learns to predict the effect of actions, and a reward node that
 * grows with its prediction error. `Builder` mirrors the policy's buffer inputs, derives features
 * from the current and next observations, and then adds the inverse and the forward model on top.
 * The stages run in that order because each reads nodes that an earlier one has left in the
 * members. Nodes of the graph pass through `Add`, which gives them a free name and remembers a
 * failure, so that the stages need no checks of their own and `Build` tests once at the end.
 */
#include "training/curiosity/curiosity_graph.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/graph_util.h"
#include "graph/layers/neuron_layer.h"
#include "graph/losses/curiosity_loss.h"
#include "graph/nodes/column_nodes.h"
#include "graph/nodes/selection_nodes.h"
#include "graph/nodes/signal_nodes.h"
#include "training/batchers/batch_rows.h"

namespace Brackenwold {

/// For each row, the scaled and limited error of the predicted features. Being a node, it is built again after its
/// context was cleared.
class CuriosityReward final : public Implements<CuriosityReward, GraphNode> {
public:
    CuriosityReward(const CuriosityModuleCInfo& info, IGraphNode* predictedFeatures, IGraphNode* features)
        : Implements(GraphNodeCInfo{"CuriosityReward", info.Context}),
          scale_(info.RewardScale),
          limit_(info.MaxIndividualReward) {
        AddInput(predictedFeatures);
        AddInput(features);
        SetOutputDimension(1);
    }

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* /*name*/, NodeList /*inputs*/) override { return nullptr; }

private:
    // Halves the squared error, scales it and averages it over the features of a row. Squared
    // errors of 1 and 9 with a scale of 2 give 5, which a limit of 3 cuts to 3. A limit of 0 or
    // less means no limit.
    int OnAddOperations(const std::vector<int>& inputs) override {
        IEngineContext& context = Context();
        const int squaredError = context.Square(context.Subtract(inputs[0], inputs[1]));
        const int reward = context.ReduceMean(context.Multiply(squaredError, context.MakeInput(0.5f * scale_)), {1});
        return limit_ > 0.0f ? context.Minimum(context.MakeInput(limit_), reward) : reward;
    }

    float scale_;
    float limit_;
};

namespace {

using Nodes = std::vector<IGraphNode*>;

// A null node counts as 0 wide, because the stages go on computing widths after a failure.
int32_t WidthOf(const IGraphNode* node) {
    return node ? node->GetOutputDimension() : 0;
}

// The sum is taken in 64 bits, as two large widths could overflow 32. Widths 200 and 64 with a
// minimum of 64 give 132; widths 10 and 64 give 37, which is raised to 64.
int32_t HalfWay(int32_t a, int32_t b, int32_t atLeast) {
    return std::max(static_cast<int32_t>((int64_t{a} + b) / 2), atLeast);
}

// A prediction takes on the activation of the neuron layer that it imitates. Nodes of other kinds,
// such as random draws, and normalizing layers get a prediction without activation.
ActivationType PredictionActivation(IGraphNodeInternal& action) {
    const auto* layer = Cast<INeuronLayerInternal>(&action);
    const ActivationType activation = layer ? layer->GetLayerInfo()->Activation : ActivationType::None;
    return activation == ActivationType::Normalize ? ActivationType::None : activation;
}

/// The graph owns the nodes that pass through here. Once one could not be made, no more are, and all are null.
class Builder {
public:
    Builder(const CuriosityModuleCInfo& info, CuriosityGraph& model) : info_(info), model_(model) {
        // Includes the nodes within components, under their full names. A node that is listed
        // twice keeps its first name.
        for (const auto& [name, node] : GraphUtil::GetNodesOfType<IGraphNodeInternal>(info.Graph, true)) {
            policyNames_.try_emplace(node.Get(), name);
        }
    }

    bool Build() {
        MirrorObservationInputs();
        BuildObservationFeatures();
        BuildInverseModel();
        IGraphNode* predictedNextFeatures = BuildForwardModel();
        if (failed_) {
            return false;
        }
        // Made without `Add`, so neither the reward nor the loss becomes a node of the graph. Both
        // compare the same pair of predicted and actual next features.
        model_.Reward = ObjectFactory::MakeObject<CuriosityReward>(info_, predictedNextFeatures, nextFeatures_);
        model_.Loss = ObjectFactory::MakeObject<CuriosityLoss>(CuriosityLossCInfo{{"CuriosityLoss", info_.Context},
                                                                                  userActions_,
                                                                                  predictedActions_,
                                                                                  nextFeatures_,
                                                                                  predictedNextFeatures,
                                                                                  info_.forwardInverseLossLerp});
        return true;
    }

private:
    void MirrorObservationInputs() {
        for (const auto& [name, node] : GraphUtil::GetNodesOfType<IBufferInput>(info_.Graph, true)) {
            const int32_t width = node->GetOutputDimension();
            // The current input is added before the next one. If the policy has both `Obs` and
            // `Obs_Next`, a name may be taken already and `Add` extends it, but the key and the
            // stored name remain those of the policy.
            model_.ObservationInputs[HashString(name.c_str())] = {name, AddInput(name, width),
                                                                  AddInput(name + "_Next", width)};
        }
        // Without any observation there is nothing to derive features from, so this counts as a
        // failure like a node that could not be made.
        failed_ = failed_ || model_.ObservationInputs.empty();
    }

    void BuildObservationFeatures() {
        Nodes currentInputs;
        Nodes nextInputs;
        // Both lists are filled in one pass over the map, so the columns of the current and the
        // next observations have the same order. The shared layers depend on that.
        for (const auto& [key, input] : model_.ObservationInputs) {
            currentInputs.push_back(input.CurrentInput.Get());
            nextInputs.push_back(input.NextInput.Get());
        }
        IGraphNode* current = Join("CurrentObsConcat", currentInputs);
        IGraphNode* next = Join("NextObsConcat", nextInputs);

        const int32_t featureCount = info_.ObservationFeatureDimension;
        // A policy that requires stepping gets an LSTM as its first feature layer, without an
        // extra activation; others get a linear layer with Selu.
        const bool isRecurrent = Cast<IGraphInternal>(info_.Graph)->RequiresStepping();
        IGraphNode* hidden =
            AddLayer("CurrentObsFeaturesLayer1", current, HalfWay(WidthOf(current), featureCount, featureCount),
                     isRecurrent ? ActivationType::None : ActivationType::Selu,
                     isRecurrent ? NeuronLayerType::LSTM : NeuronLayerType::Linear);
        features_ = AddLayer("CurrentObsFeaturesLayer2", hidden, featureCount, ActivationType::Tanh);
        // The next observation runs through instances of the two layers above rather than layers
        // of its own, so the features of both observations are comparable. The second instance has
        // to follow the first, whose output it reads.
        IGraphNode* nextHidden = AddInstance("NextObsFeaturesLayer1", hidden, next);
        nextFeatures_ = AddInstance("NextObsFeaturesLayer2", features_, nextHidden);
    }

    void BuildInverseModel() {
        struct Action {
            std::string Name;
            int32_t Width;
            ActivationType Activation;
        };
        // Collects the inputs and the width of each action together. The predictions are joined in
        // the same order later, so that each predicted column faces the recorded column it is
        // compared with in the loss.
        std::vector<Action> actions;
        Nodes userInputs;
        for (int32_t i = 0; i < info_.ActionNodeCount; ++i) {
            const char* name = info_.ActionNodeNames[i];
            const auto node = info_.Graph->GetNode<IGraphNodeInternal>(name);
            actions.push_back({name, 0, PredictionActivation(*node)});
            for (IGraphNode* input : AddUserActionInputs(name, *node)) {
                userInputs.push_back(input);
                // An input shared by two actions is counted and joined for both. Two actions that
                // each have a 2 wide input of their own and share another give 2 + 2 + 2 + 2 = 8
                // columns, and each prediction is 4 wide.
                actions.back().Width += WidthOf(input);
            }
        }
        userActions_ = Join("UserActionsConcat", userInputs);

        IGraphNode* both = Join("ObsFeaturesConcat", {features_, nextFeatures_});
        IGraphNode* hidden = AddHiddenLayer("PredictedActionsLayer1", both, WidthOf(userActions_));
        Nodes predictions;
        for (const Action& action : actions) {
            predictions.push_back(
                AddLayer("PredictedActionLayer_" + action.Name, hidden, action.Width, action.Activation));
        }
        predictedActions_ = Join("PredictedActionsConcat", predictions);
    }

    // Needs `userActions_` from the inverse model. The output uses Tanh like the features it
    // predicts, so both lie between -1 and 1.
    IGraphNode* BuildForwardModel() {
        IGraphNode* both = Join("ActionsObsFeaturesConcat", {userActions_, features_});
        IGraphNode* hidden = AddHiddenLayer("PredictedStateLayer1", both, WidthOf(features_));
        return AddLayer("PredictedStateLayer2", hidden, WidthOf(features_), ActivationType::Tanh);
    }

    /// A random draw cannot be predicted, so what it is drawn from stands in for it.
    Nodes AddUserActionInputs(const std::string& name, IGraphNodeInternal& action) {
        if (!Cast<IChoiceNodeInternal>(&action) && !Cast<INormalNodeInternal>(&action)) {
            const ActionEntry entry = MakeActionEntry(action);
            return {AddUserActionInput(name, entry.Dimension, entry.IsDiscrete)};
        }
        Nodes inputs;
        for (const auto& source : action.GetInputs()) {
            // Prefers the full name that the policy's graph gives the source, and falls back to
            // the node's own name if the graph did not list it.
            const auto& sourceName = policyNames_.try_emplace(source.Get(), source->GetName()).first->second;
            inputs.push_back(AddUserActionInput(sourceName, source->GetOutputDimension(), false));
        }
        return inputs;
    }

    /// Actions that share a node, such as a variance, share its input.
    IGraphNode* AddUserActionInput(const std::string& name, int32_t width, bool isDiscrete) {
        // Looked up by the policy's name, not by the possibly altered one of the new node. The
        // first caller decides the width and whether the input is discrete.
        CuriosityGraph::ActionInput& input = model_.ActionInputs[HashString(name.c_str())];
        if (!input.UserInput) {
            input = {name, AddInput(name, width), isDiscrete};
        }
        return input.UserInput.Get();
    }

    IGraphNode* AddInput(const std::string& name, int32_t width) {
        return Add(name, [&](const GraphNodeCInfo& head) { return BufferInput::Create({head, width}); });
    }

    IGraphNode* Join(const std::string& name, const Nodes& inputs) {
        const auto make = [&](const GraphNodeCInfo& head) {
            return ObjectFactory::CreateObject<ConcatNode>(
                ConcatNodeCInfo{head, inputs.data(), static_cast<int32_t>(inputs.size())});
        };
        // A single input is passed on as it is, without a node to join it.
        return inputs.size() == 1 ? inputs.front() : Add(name, make);
    }

    IGraphNode* AddLayer(const std::string& name, IGraphNode* input, int32_t width, ActivationType activation,
                         NeuronLayerType type = NeuronLayerType::Linear) {
        return Add(name, [&](const GraphNodeCInfo& head) {
            return NeuronLayer::Create({head, input, false, type, width, activation, 1.0f});
        });
    }

    // The hidden layer is at least as wide as its input: 128 inputs and 4 outputs give 128, while
    // 128 inputs and 200 outputs give 164.
    IGraphNode* AddHiddenLayer(const std::string& name, IGraphNode* input, int32_t outputWidth) {
        return AddLayer(name, input, HalfWay(WidthOf(input), outputWidth, WidthOf(input)), ActivationType::Selu);
    }

    IGraphNode* AddInstance(const std::string& name, IGraphNode* layer, IGraphNode* input) {
        return Add(name, [&](const GraphNodeCInfo& head) {
            // `layer` is null only after a failure, and then `Add` does not call this function.
            return Cast<INeuronLayer>(layer)->InstanceLayer(head.Name, input);
        });
    }

    /// Names come from the policy, so they may lead into a component or be taken already.
    template <class Make>
    IGraphNode* Add(std::string name, Make make) {
        std::replace(name.begin(), name.end(), ':', '_');
        // Compares hashes, so a different name with the same hash also counts as taken. For
        // example, `Arm:Hand` becomes `Arm_Hand`, or `Arm_Hand_` if that exists.
        while (model_.Graph->FindNodeByKey(HashString(name.c_str()))) {
            name += '_';
        }
        ObjectPtr<IGraphNode> node;
        if (!failed_) {
            // The name is lent to the node's description only for this call, as the string ends
            // with the function.
            node = make(GraphNodeCInfo{name.c_str(), info_.Context});
        }
        if (node) {
            model_.Graph->AddNode(node.Get());
        }
        // The name was free before, so finding it now shows that the graph accepted the node.
        // After an earlier failure `node` is still null, which keeps `failed_` set for good.
        failed_ = !node || !model_.Graph->FindNodeByKey(HashString(name.c_str()));
        return failed_ ? nullptr : node.Get();
    }

    const CuriosityModuleCInfo& info_;
    CuriosityGraph& model_;
    // Keyed by address without owning the nodes, so the policy's graph has to outlive the builder.
    std::unordered_map<const IGraphNodeInternal*, std::string> policyNames_;
    bool failed_ = false;

    IGraphNode* features_ = nullptr;
    IGraphNode* nextFeatures_ = nullptr;
    IGraphNode* userActions_ = nullptr;
    IGraphNode* predictedActions_ = nullptr;
};

}  // namespace

// The builder works on `model` by reference, and the model is moved out only after success. After
// a failure the half-built graph is dropped with it.
std::optional<CuriosityGraph> CuriosityGraph::Build(const CuriosityModuleCInfo& info) {
    CuriosityGraph model;
    model.Graph = ObjectFactory::MakeObject<Brackenwold::Graph>(GraphCInfo{{}, info.Context});
    return Builder(info, model).Build() ? std::optional(std::move(model)) : std::nullopt;
}

}  // namespace Brackenwold
