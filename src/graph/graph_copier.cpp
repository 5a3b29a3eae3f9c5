#include "graph/graph_copier.h"

#include <algorithm>

#include "core/report.h"
#include "graph/layers/trainable_parameter.h"
#include "graph/nodes/component_input.h"
#include "graph/nodes/graph_component.h"

namespace Brackenwold {

ObjectPtr<Graph> GraphCopier::Duplicate(const Graph& source, CopyKind kind) {
    GraphCopier copier(kind);
    ObjectPtr<Graph> copy = copier.CopyGraph(source);
    if (copy) {
        for (Graph* inner : copier.innerCopies_) {
            inner->BindComponentInputs(nullptr, 0);
        }
    }
    return copy;
}

ObjectPtr<Graph> GraphCopier::CopyGraph(const Graph& source) {
    auto copy = ObjectFactory::MakeObject<Graph>(GraphCInfo{{source.GetResourceName()}, source.context_.Get()});
    copy->name_ = source.name_;
    copy->sequenceLength_ = source.sequenceLength_;
    copy->instanced_ = kind_ == CopyKind::Instance;

    const size_t firstBinding = openBindings_.size();
    FirstSharers firstSharers;
    const auto isLeftOut = [&](const auto& input) { return leftOut_.contains(input.Get()); };
    for (const ObjectPtr<IGraphNodeInternal>& node : source.nodes_) {
        const bool hasInputs = std::none_of(node->GetInputs().begin(), node->GetInputs().end(), isLeftOut);
        if (const ObjectPtr<IGraphNodeInternal> counterpart =
                hasInputs ? CopyNode(*node, source, *copy, firstSharers) : nullptr) {
            copy->InsertNode(*counterpart);
            counterparts_[node.Get()] = counterpart.Get();
        } else if (hasInputs && !Cast<GraphComponent>(node.Get())) {
            // A kind that is never copied, such as the A2C loss. A component fails only when its graph cannot be
            // copied, and so does the graph around it.
            ReportError<Graph>("AddNode") << "Node cannot be null";
            leftOut_.insert(node.Get());
        } else {
            ReportError<Graph>("Duplicate")
                << "Could not copy node '" << node->GetName() << "' of graph '" << source.name_ << "'";
            return nullptr;
        }
    }
    return RestoreBindings(firstBinding, source, *copy) ? copy : nullptr;
}

ObjectPtr<IGraphNodeInternal> GraphCopier::CopyNode(IGraphNodeInternal& node, const Graph& source, const Graph& copy,
                                                    FirstSharers& firstSharers) {
    if (kind_ == CopyKind::Instance && node.IsStaticInstance()) {
        return &node;
    }
    if (const auto* own = Cast<GraphNode>(&node); own && own->HasUnusableInput()) {
        return nullptr;
    }
    if (const auto* component = Cast<GraphComponent>(&node)) {
        const ObjectPtr<Graph> inner = CopyGraph(*component->GetGraphInternal());
        innerCopies_.push_back(inner.Get());
        return inner ? component->UnboundCopyOver(node.GetName(), inner.Get()) : nullptr;
    }

    std::vector<IGraphNodeInternal*> inputs;
    for (const auto& input : node.GetInputs()) {
        IGraphNodeInternal* counterpart = FindCounterpart(*input, source, copy);
        inputs.push_back(counterpart ? counterpart : input.Get());
    }
    IGraphNodeInternal* shared =
        kind_ == CopyKind::Instance ? &node : FindLayerToInstance(node, source, copy, firstSharers);
    ObjectPtr<IGraphNodeInternal> result =
        shared ? shared->Instance(node.GetName(), inputs) : node.DeepCopy(node.GetName(), inputs);
    if (auto* componentInput = Cast<ComponentInput>(result.Get()); componentInput && !inputs.empty()) {
        openBindings_.push_back({componentInput, node.GetInputs()[0].Get()});
    }
    return result;
}

/// Makes those of the bindings from `first` on whose nodes have been copied by now. False when one was left out.
bool GraphCopier::RestoreBindings(size_t first, const Graph& source, const Graph& copy) {
    size_t stillOpen = first;
    for (size_t i = first; i < openBindings_.size(); ++i) {
        const Binding binding = openBindings_[i];
        if (leftOut_.contains(binding.SourceNode)) {
            ReportError<Graph>("Duplicate") << "Duplicated graph '" << source.name_ << "' is missing node '"
                                            << binding.SourceNode->GetName() << "'";
            return false;
        }
        if (IGraphNodeInternal* counterpart = FindCounterpart(*binding.SourceNode, source, copy)) {
            binding.CopiedInput->BindInput(counterpart);
        } else {
            openBindings_[stillOpen++] = binding;
        }
    }
    openBindings_.resize(stillOpen);
    return true;
}

/// In a deep copy, the layer whose weights the copy of `node` shares; null when it gets its own. Layers that share
/// weights within one graph always keep doing so. Otherwise the copy's record would not fit the definition, and saving
/// it would replace the stored weights by some that cannot be loaded.
IGraphNodeInternal* GraphCopier::FindLayerToInstance(IGraphNodeInternal& node, const Graph& source, const Graph& copy,
                                                     FirstSharers& firstSharers) const {
    const auto* layer = Cast<ITrainableParameter>(&node);
    if (!layer || !layer->IsInstance()) {
        return nullptr;
    }
    const bool keepAll = kind_ == CopyKind::DeepKeepingInstances;
    IGraphNodeInternal* owner = nullptr;
    for (ITrainableParameter* origin = layer->GetSource(); origin; origin = origin->GetSource()) {
        owner = Cast<IGraphNodeInternal>(origin);
        if (IGraphNodeInternal* counterpart =
                keepAll || source.Holds(*owner) ? FindCounterpart(*owner, source, copy) : nullptr) {
            return counterpart;
        }
    }
    if (keepAll) {
        return &node;
    }
    // The weights are another graph's. The first layer to share them gets a copy, which the later ones share.
    return FindCounterpart(*firstSharers.try_emplace(owner, &node).first->second, source, copy);
}

IGraphNodeInternal* GraphCopier::FindCounterpart(IGraphNodeInternal& node, const Graph& source,
                                                 const Graph& copy) const {
    // The graph's own nodes come first: a graph that two components share is copied once for each.
    if (source.Holds(node)) {
        return copy.FindNode(HashString(node.GetName()));
    }
    const auto found = counterparts_.find(&node);
    return found != counterparts_.end() ? found->second : nullptr;
}

}  // namespace Brackenwold
