/*
 * Builds the five networks that D4PG trains with around the host's actor graph, and keeps their
 * weights in step. The critic and the critic on the actor read the same observation nodes but get
 * their action from different places, while the target critic has inputs of its own. Equal
 * structure lets whole sets of weights be copied between the critics. Building ends by copying the
 * critic's weights to its two counterparts; later changes reach them only through explicit copies.
 */
#include "training/trainers/d4pg_networks.h"

#include <vector>

#include "core/report.h"
#include "graph/graph.h"
#include "graph/graph_util.h"
#include "graph/layers/neuron_layer.h"
#include "graph/nodes/column_nodes.h"

namespace Brackenwold {
namespace {

// Keys are hashes of the input names, so the actor, its copy and the critics can be matched by
// name. Of two inputs with one key, the later replaces the earlier.
BufferInputMap OwnBufferInputs(IGraph* graph) {
    BufferInputMap inputs;
    for (const auto& input : GraphUtil::GetNodesOfType<IBufferInputInternal>(graph, false)) {
        inputs[HashString(input.Name.c_str())] = input.Node;
    }
    return inputs;
}

ObjectPtr<IGraphNode> Concatenate(const char* name, IContext* context, std::vector<IGraphNode*> nodes) {
    return ObjectFactory::CreateObject<ConcatNode>(
        ConcatNodeCInfo{{name, context}, nodes.data(), static_cast<int32_t>(nodes.size())});
}

/// Fills `copies` with a new input for each of `inputs`, and gives the node that shows them side by side. They go in
/// ascending order of their keys, which the weights of saved critics depend on.
ObjectPtr<IGraphNode> MakeObservationNode(IContext* context, const BufferInputMap& inputs, BufferInputMap& copies) {
    std::vector<IGraphNode*> nodes;
    for (const auto& [key, input] : inputs) {
        // The map owns the new input; the vector only borrows it while the node is built.
        copies[key] = BufferInput::Create({{input->GetName(), context}, input->GetOutputDimension()});
        nodes.push_back(copies[key].Get());
    }
    // A single input needs no concatenation and is handed on as it is.
    return nodes.size() == 1 ? nodes.front() : Concatenate("Critic Observations", context, nodes);
}

// The action joins after the first layer, so that layer, recurrent or not, sees the observation
// alone. Returns null when the action, the first layer or the output is missing.
ObjectPtr<IGraph> MakeCritic(const D4PGTrainerCInfo& info, IGraphNode* observation, IGraphNode* action) {
    const auto makeLayer = [&](const char* name, IGraphNode* input, NeuronLayerType type, int32_t neuronCount,
                               ActivationType activation, float deviation) -> ObjectPtr<IGraphNode> {
        return NeuronLayer::Create({{name, info.Context}, input, false, type, neuronCount, activation, deviation});
    };
    // The critic follows the actor: if the actor carries state from step to step, so does the
    // critic's first layer, through an LSTM without a further activation.
    const bool isRecurrent = Cast<IGraphInternal>(info.ActorGraph)->RequiresStepping();
    const NeuronLayerType linear = NeuronLayerType::Linear;

    const auto first =
        makeLayer("Critic Layer 1", observation, isRecurrent ? NeuronLayerType::LSTM : linear, info.CriticNeuronCount,
                  isRecurrent ? ActivationType::None : ActivationType::Selu, 1.0f);
    const auto concat = Concatenate("Critic Concat", info.Context, {first.Get(), action});
    const auto second =
        makeLayer("Critic Layer 2", concat.Get(), linear, info.CriticNeuronCount, ActivationType::Selu, 1.0f);
    // One column per atom. The smaller deviation starts the logits closer together than the other
    // layers' 1.0 would.
    const auto output = makeLayer("Critic Output", second.Get(), linear, info.AtomCount, ActivationType::None, 0.1f);
    if (!action || !first || !output) {
        return nullptr;
    }
    const auto critic = ObjectFactory::MakeObject<Graph>(GraphCInfo{{}, info.Context});
    // The observation and action nodes are left out of the graph, since they are shared or belong
    // to another network. The output goes in last.
    for (const auto& node : {first, concat, second, output}) {
        critic->AddNode(node.Get());
    }
    return critic;
}

}  // namespace

std::optional<D4PGNetworks> D4PGNetworks::Build(const D4PGTrainerCInfo& info) {
    D4PGNetworks networks;
    networks.Actor = info.ActorGraph;
    networks.ActorInputs = OwnBufferInputs(info.ActorGraph);
    // Without an input there would be nothing to build the critics' observation from.
    if (networks.ActorInputs.empty()) {
        ReportError<D4PGNetworks>() << "The actor graph has no buffer input";
        return std::nullopt;
    }
    networks.TargetActor = networks.Actor->DeepCopy();
    if (!networks.TargetActor) {
        return std::nullopt;
    }
    networks.TargetActorInputs = OwnBufferInputs(networks.TargetActor.Get());

    const ObjectPtr<IGraphNode> action = networks.Actor->GetOutputNode(0);
    networks.CurrentActionInput =
        BufferInput::Create({{"Critic Current Action Input", info.Context}, action->GetOutputDimension()});
    const auto state = MakeObservationNode(info.Context, networks.ActorInputs, networks.CriticInputs);
    // The target critic needs separate inputs because it sees the next observation while the
    // critic sees the current one in the same training pass.
    const auto targetState = MakeObservationNode(info.Context, networks.ActorInputs, networks.TargetCriticInputs);
    networks.Critic = MakeCritic(info, state.Get(), networks.CurrentActionInput.Get());
    // Connected straight to the actor's output node, so gradients of this critic's result can flow
    // back into the actor.
    networks.CriticOnActor = MakeCritic(info, state.Get(), action.Get());
    networks.TargetCritic = MakeCritic(info, targetState.Get(), networks.TargetActor->GetOutputNode(0).Get());
    if (!networks.Critic || !networks.CriticOnActor || !networks.TargetCritic) {
        return std::nullopt;
    }
    // Each critic was created with weights of its own, so both copies take over the critic's
    // completely.
    networks.CriticOnActor->CopyWeightsFrom(networks.Critic.Get(), 1.0f);
    networks.TargetCritic->CopyWeightsFrom(networks.Critic.Get(), 1.0f);
    return networks;
}

// With a fraction of 0.25, a target weight of 1.0 and a trained weight of 3.0, the target becomes
// 1.5. A fraction of 1 makes an exact copy.
void D4PGNetworks::SyncTargets(float fraction) const {
    TargetActor->CopyWeightsFrom(Actor.Get(), fraction);
    TargetCritic->CopyWeightsFrom(Critic.Get(), fraction);
}

void D4PGNetworks::SetRandomWeights() const {
    Critic->SetRandomWeights();
    Actor->SetRandomWeights();
    // The copies must come after both networks have their new weights, or they would keep the old
    // ones.
    CriticOnActor->CopyWeightsFrom(Critic.Get(), 1.0f);
    SyncTargets(1.0f);
}

}  // namespace Brackenwold
