#include "graph/graph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/exception_barrier.h"
#include "core/report.h"
#include "graph/graph_copier.h"
#include "graph/layers/trainable_parameter.h"
#include "graph/nodes/buffer_input.h"
#include "graph/nodes/component_input.h"
#include "graph/nodes/graph_component.h"

namespace Brackenwold {
namespace {

template <class List, class Action>
void ForEachLastFirst(const List& list, Action action) {
    std::for_each(list.rbegin(), list.rend(), action);
}

template <class Term>
double SumOverElements(const std::vector<FloatMatrix*>& tensors, Term term) {
    double sum = 0.0;
    for (const FloatMatrix* tensor : tensors) {
        for (int32_t column = 0; column < tensor->Columns(); ++column) {
            for (int32_t row = 0; row < tensor->Rows(); ++row) {
                sum += term(tensor->Column(column)[row]);
            }
        }
    }
    return sum;
}

}  // namespace

bool Graph::ValidateParameters(const GraphCInfo& info) {
    if (!Cast<IEngineContext>(info.Context)) {
        ReportError<Graph>() << "Invalid context";
        return false;
    }
    return true;
}

Graph::Graph(const GraphCInfo& info) : Implements(info), context_(info.Context) {}

Graph::~Graph() {
    Clear();
}

void Graph::Clear() {
    outputNodes_.clear();
    unconsumed_.clear();
    componentInputs_.clear();
    components_.clear();
    trainables_.clear();
    nodeTable_.clear();
    // Consumers go before their inputs, so that each release frees one node and not a chain of them.
    while (!nodes_.empty()) {
        nodes_.pop_back();
    }
    stepCounter_ = 0;
    instanced_ = false;
}

ObjectPtr<IGraph> Graph::DeepCopy() {
    return Guard([&] { return GraphCopier::Duplicate(*this, CopyKind::Deep); });
}

ObjectPtr<IGraph> Graph::DeepCopyKeepingInstances() {
    return Guard([&] { return GraphCopier::Duplicate(*this, CopyKind::DeepKeepingInstances); });
}

ObjectPtr<IGraph> Graph::Instance() {
    return Guard([&] { return GraphCopier::Duplicate(*this, CopyKind::Instance); });
}

// ---- Nodes ----

void Graph::AddNode(IGraphNode* node) {
    auto* added = Cast<IGraphNodeInternal>(node);
    const auto* component = Cast<GraphComponent>(node);
    if (!added) {
        ReportError(this) << "Node cannot be null";
    } else if (FindNode(HashString(added->GetName()))) {
        ReportError(this) << "Duplicate node '" << added->GetName() << "' in graph";
    } else if (component && component->GetGraphInternal()->Includes(*this)) {
        ReportError(this) << "Component '" << added->GetName() << "' would make the graph include itself";
    } else {
        Guard([&] { InsertNode(*added); });
    }
}

void Graph::InsertNode(IGraphNodeInternal& node) {
    nodes_.emplace_back(&node);
    nodeTable_.emplace(HashString(node.GetName()), &node);
    outputNodes_.clear();
    for (const auto& input : node.GetInputs()) {
        unconsumed_.erase(input.Get());
    }
    if (!Cast<IGraphInput>(&node)) {
        unconsumed_.insert(&node);
    }
    if (auto* parameter = Cast<ITrainableParameter>(&node)) {
        trainables_.push_back({&node, parameter});
    }
    if (auto* component = Cast<GraphComponent>(&node)) {
        components_.push_back(component);
    }
    if (auto* input = Cast<ComponentInput>(&node)) {
        componentInputs_.push_back(input);
    }
}

bool Graph::Includes(const Graph& graph) const {
    const auto includesIt = [&](GraphComponent* component) { return component->GetGraphInternal()->Includes(graph); };
    return this == &graph || std::any_of(components_.begin(), components_.end(), includesIt);
}

IGraphNodeInternal* Graph::FindNode(uint32_t key) const {
    const auto found = nodeTable_.find(key);
    return found != nodeTable_.end() ? found->second : nullptr;
}

ObjectPtr<IGraphNode> Graph::FindNodeByKey(uint32_t key) const {
    return FindNode(key);
}

ObjectPtr<IGraphNode> Graph::GetNodeInternal(const char* name) const {
    if (!name || !*name) {
        ReportError(this) << "Invalid node name";
        return nullptr;
    }
    const std::string_view path = name;
    const std::string_view head = path.substr(0, path.find(':'));
    IGraphNodeInternal* node = FindNode(Detail::MurmurHash2(head));
    if (head.size() == path.size()) {
        return node;
    }
    const auto* component = Cast<GraphComponent>(node);
    if (!component) {
        ReportError(this) << "Error retrieving node '" << name << "'. No graph component named '" << head
                          << "' in graph '" << name_ << "'";
        return nullptr;
    }
    return component->GetGraphInternal()->GetNodeInternal(name + head.size() + 1);
}

void Graph::FindNodesOfType(ClassId classId, std::unordered_map<uint32_t, IGraphNode*>& nodes) const {
    for (const auto& [key, node] : nodeTable_) {
        if (node->QueryInterface(classId)) {
            nodes.emplace(key, node);
        }
    }
}

void Graph::GetNodesOfType(ClassId classId, std::vector<IGraphNode*>& nodes) const {
    for (const auto& node : nodes_) {
        if (node->QueryInterface(classId)) {
            nodes.push_back(node.Get());
        }
    }
}

const std::vector<ObjectPtr<IGraphNodeInternal>>& Graph::GetOutputNodes() const {
    if (outputNodes_.empty()) {
        outputNodes_.reserve(unconsumed_.size());
        for (const auto& node : nodes_) {
            if (unconsumed_.contains(node.Get())) {
                outputNodes_.emplace_back(node);
            }
        }
    }
    return outputNodes_;
}

ObjectPtr<IGraphNode> Graph::GetOutputNode(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= unconsumed_.size()) {
        ReportError(this) << "Index out of range";
        return nullptr;
    }
    return Guard([&] { return GetOutputNodes()[index]; });
}

// ---- Component inputs ----

void Graph::BindComponentInputs(const ComponentInputBinding* bindings, int32_t count) {
    if (!bindings && count > 0) {
        ReportError(this) << "Invalid bindings";
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const ComponentInputBinding& binding = bindings[i];
        if (!binding.InputName || !*binding.InputName) {
            ReportError(this) << "Invalid component input name at index " << i;
        } else if (!binding.Node) {
            ReportError(this) << "Invalid input node for input '" << binding.InputName << "'";
        } else if (auto* input = Cast<ComponentInput>(FindNode(HashString(binding.InputName)))) {
            Guard([&] { input->BindInput(binding.Node); });
        } else {
            ReportError(this) << name_ << " - Could not find component input '" << binding.InputName << "'";
        }
    }
    for (ComponentInput* input : componentInputs_) {
        if (!input->GetInputNode() && !Guard([&] { return BindToNewBuffer(*input); })) {
            ReportError(this) << name_ << " - Could not create buffer input for component input '" << input->GetName()
                              << "'";
        }
    }
}

bool Graph::BindToNewBuffer(ComponentInput& input) {
    const std::string name = std::string(input.GetName()) + "Buffer";
    const auto buffer = BufferInput::Create({{name.c_str(), context_.Get()}, input.GetOutputDimension()});
    if (!buffer) {
        return false;
    }
    input.BindInput(buffer.Get());
    AddNode(buffer.Get());
    return true;
}

// ---- Weights ----

void Graph::GetTrainableParameters(std::vector<ObjectPtr<ITrainableParameter>>& parameters) const {
    for (const Trainable& trainable : trainables_) {
        parameters.emplace_back(trainable.Parameter);
    }
}

void Graph::CopyWeightsFrom(IGraph* source, float factor) {
    const auto* other = Cast<Graph>(source);
    if (!other) {
        ReportError(this) << "Invalid graph";
    } else if (other->trainables_.size() != trainables_.size()) {
        ReportError(this) << "Graphs do not have the same structure";
    } else {
        for (size_t i = 0; i < trainables_.size(); ++i) {
            trainables_[i].Parameter->CopyTensorsFrom(other->trainables_[i].Parameter, factor);
        }
    }
}

void Graph::SetRandomWeights() {
    ForEachLastFirst(trainables_, [](const Trainable& trainable) { trainable.Parameter->SetRandomWeights(); });
}

float Graph::GetWeightStandardDeviation() const {
    return GuardOr(std::numeric_limits<float>::quiet_NaN(), [&] {
        std::vector<FloatMatrix*> tensors;
        for (const Trainable& trainable : trainables_) {
            trainable.Parameter->GetTensors(tensors);
        }
        const double count = SumOverElements(tensors, [](double) { return 1.0; });
        const double mean = SumOverElements(tensors, [](double x) { return x; }) / count;
        const double variance = SumOverElements(tensors, [&](double x) { return (x - mean) * (x - mean); }) / count;
        return static_cast<float>(std::sqrt(variance));
    });
}

// ---- Recurrent state ----

bool Graph::RequiresStepping() const {
    const auto isRecurrent = [](const Trainable& trainable) { return trainable.Parameter->IsRecurrent(); };
    return std::any_of(trainables_.begin(), trainables_.end(), isRecurrent);
}

void Graph::SetSequenceLength(int32_t length) {
    if (length < 1) {
        ReportError(this) << "Step count must be greater than 0";
        return;
    }
    sequenceLength_ = length;
}

void Graph::ResetNeuronLayers() {
    ResetOwnLayers();
    for (GraphComponent* component : components_) {
        component->GetGraphInternal()->ResetNeuronLayers();
    }
}

void Graph::StepNeuronLayers(bool resetAtSequenceEnd) {
    ForEachLastFirst(trainables_, [&](const Trainable& trainable) {
        // A shared layer is stepped by the graph that it came from.
        if (!instanced_ || !trainable.Node->IsStaticInstance()) {
            Guard([&] { trainable.Parameter->Step(); }, "StepNeuronLayers");
        }
    });
    ForEachLastFirst(components_, [&](GraphComponent* component) {
        component->GetGraphInternal()->StepNeuronLayers(resetAtSequenceEnd);
    });
    CountStep(resetAtSequenceEnd);
}

void Graph::AddStateOperations(std::vector<int>& operationIds) {
    ForEachLastFirst(components_, [&](GraphComponent* component) {
        component->GetGraphInternal()->AddStateOperations(operationIds);
    });
    ForEachLastFirst(trainables_,
                     [&](const Trainable& trainable) { trainable.Parameter->EnsureStateOperations(operationIds); });
}

void Graph::UpdateStateInputs(const IEngineContext::MatrixList& results) {
    ForEachLastFirst(components_,
                     [&](GraphComponent* component) { component->GetGraphInternal()->UpdateStateInputs(results); });
    ForEachLastFirst(trainables_, [&](const Trainable& trainable) { trainable.Parameter->BindStateInputs(results); });
    CountStep(true);
}

void Graph::CountStep(bool resetAtSequenceEnd) {
    if (++stepCounter_ >= sequenceLength_ && resetAtSequenceEnd) {
        ResetOwnLayers();
    }
}

void Graph::ResetOwnLayers() {
    ForEachLastFirst(trainables_, [](const Trainable& trainable) { trainable.Parameter->Reset(); });
    stepCounter_ = 0;
}

}  // namespace Brackenwold
