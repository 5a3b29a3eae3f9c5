/*
 * Turns a request for operation values or gradients into kernels and runs them on the device.
 * `BuildGraph` only stores the request; the first `Run` maps it into a `Plan`, which later runs
 * reuse until a device reset drops it. Each run updates the kernels, and the flags they return
 * gather in `Plan::Pending`, which decides whether memory is allocated and commands are recorded
 * again. With nothing pending, a run only writes buffers, submits and reads the results back.
 * Flags are cleared only after their step has succeeded, so a failed run leaves its work for the
 * next one.
 */
#include "engine/vulkan/execution_graph.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/engine_settings.h"
#include "engine/vulkan/command_list.h"
#include "engine/vulkan/device.h"
#include "engine/vulkan/memory_graph.h"
#include "engine/vulkan/operation_node.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

/// The given operations and all that they read, each after its inputs.
std::vector<OperationNode*> WithAncestors(std::vector<OperationNode*> pending) {
    std::vector<OperationNode*> nodes;
    std::unordered_set<const OperationNode*> seen;
    while (!pending.empty()) {
        OperationNode* node = pending.back();
        pending.pop_back();
        if (seen.insert(node).second) {
            nodes.push_back(node);
            pending.insert(pending.end(), node->inputs.begin(), node->inputs.end());
        }
    }
    // The walk finds operations in no useful order. Sorting by id puts inputs first, which holds
    // as long as an operation's id is higher than those of its inputs.
    std::sort(nodes.begin(), nodes.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
    return nodes;
}

/// A kernel's output on its way to a host matrix.
struct Result {
    KernelConnection Source;
    FloatMatrix* Destination;
    std::unique_ptr<Buffer> ReadBack = std::make_unique<Buffer>(BufferUsage::GpuToCpu);
};

}  // namespace

/// All that a device reset takes from the graph.
struct ExecutionGraph::Plan {
    explicit Plan(Device& device) : Commands(device) {}

    /// In order of creation, which is the order of updates: it also puts a kernel after those whose shapes it holds.
    std::vector<ObjectPtr<KernelInstance>> Kernels;
    std::unordered_map<int, KernelConnection> ForwardMap;
    std::unordered_map<int, InputGradients> InputGradientMap;
    std::vector<Result> Results;
    std::vector<KernelLayer> Layers;
    // Set at the very end of `MapKernels`. A plan without it is a partial mapping, which the next
    // run replaces.
    bool IsMapped = false;

    /// What updates have asked for and no run has done yet, as `UpdateFlags`.
    uint32_t Pending = kBuffersChanged;
    // Empty until the first `AllocateMemory`. `Run` may dereference it because `Pending` starts
    // out as `kBuffersChanged`, which forces that call.
    std::optional<MemoryGraph> Memory;
    CommandList Commands;
    std::vector<CopyCommand> ReadBacks;
    int64_t WorkLimit = 0;
};

ExecutionGraph::ExecutionGraph() = default;

ExecutionGraph::~ExecutionGraph() {
    // The callback captures `this`, so it must not outlive the graph. Without `BuildGraph` there
    // is no device and nothing to remove.
    if (device_) {
        device_->RemoveResetCallback(resetCallbackId_);
    }
}

void ExecutionGraph::BuildGraph(Device& device, KernelDefinitions& definitions, std::vector<OperationNode*> roots,
                                std::vector<OperationNode*> targets, bool backward) {
    // Call this once per graph, since only one callback id is kept for the destructor to remove.
    resetCallbackId_ = device.AddResetCallback([this] { plan_.reset(); });
    device_ = &device;
    definitions_ = &definitions;
    roots_ = std::move(roots);
    targets_ = std::move(targets);
    backward_ = backward;
}

KernelDefinition* ExecutionGraph::GetKernelDefinition(const KernelRow& row) {
    ObjectPtr<KernelDefinition>& cached = (*definitions_)[row.Classes.DefinitionId];
    if (!cached) {
        ObjectPtr<KernelDefinition> definition = row.Classes.MakeDefinition(*device_, row);
        if (!definition->Initialize()) {
            ReportError(this) << "Failed to initialize kernel definition";
            return nullptr;
        }
        // Stored only after it has initialized, so a failure leaves the slot null and the next
        // request tries again.
        cached = std::move(definition);
    }
    return cached.Get();
}

void ExecutionGraph::AddKernel(ObjectPtr<KernelInstance> kernel) {
    plan_->Kernels.push_back(std::move(kernel));
}

KernelConnection ExecutionGraph::GetForwardKernel(int id) const {
    const auto found = plan_->ForwardMap.find(id);
    if (found == plan_->ForwardMap.end()) {
        ReportError(this) << "Node not mapped";
        return {};
    }
    return found->second;
}

const InputGradients* ExecutionGraph::GetBackwardKernel(int id) const {
    const auto found = plan_->InputGradientMap.find(id);
    return found == plan_->InputGradientMap.end() ? nullptr : &found->second;
}

bool ExecutionGraph::IsRoot(const OperationNode& node) const {
    return std::find(roots_.begin(), roots_.end(), &node) != roots_.end();
}

bool ExecutionGraph::MapKernels() {
    plan_ = std::make_unique<Plan>(*device_);
    // A target that the roots don't depend on is mapped as well, for the shape of its zero gradient.
    std::vector<OperationNode*> requested = roots_;
    requested.insert(requested.end(), targets_.begin(), targets_.end());
    const std::vector<OperationNode*> nodes = WithAncestors(std::move(requested));
    if (!MapForwardNodes(nodes) || (backward_ && !MapBackwardNodes(nodes))) {
        return false;
    }
    ComputeLayers();
    plan_->IsMapped = true;
    return true;
}

bool ExecutionGraph::MapForwardNodes(const std::vector<OperationNode*>& nodes) {
    for (const OperationNode* node : nodes) {
        KernelChain chain(*this, *node);
        const KernelConnection value = node->forwardCreator ? node->forwardCreator(chain) : KernelConnection{};
        if (!value) {
            return false;
        }
        plan_->ForwardMap.emplace(node->id, value);
    }
    for (OperationNode* target : targets_) {
        // A forward graph returns every target's value. In a backward graph a target without
        // inputs gets only its gradient, which `MapBackwardNodes` adds; one with inputs gets both.
        if (!backward_ || !target->inputs.empty()) {
            plan_->Results.push_back({GetForwardKernel(target->id), &target->output});
        }
    }
    return true;
}

bool ExecutionGraph::MapBackwardNodes(const std::vector<OperationNode*>& nodes) {
    // Only gradients that can flow on to a target are worth their kernels.
    const std::unordered_set<const OperationNode*> targets(targets_.begin(), targets_.end());
    // Marks the operations downstream of a target. Inputs come first in `nodes`, so a mark is set
    // before its operation's turn: with target w, m reading w and r reading m, w marks m and m
    // marks r, but w itself stays unmarked.
    std::unordered_set<const OperationNode*> readsTarget;
    for (const OperationNode* node : nodes) {
        if (targets.contains(node) || readsTarget.contains(node)) {
            for (const auto& output : node->outputs) {
                readsTarget.insert(output.consumer);
            }
        }
    }

    // Backwards, so that all consumers of an operation have put their gradients into
    // `InputGradientMap` before it gathers them.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        OperationNode& node = **it;
        const bool isReached = IsRoot(node) || std::any_of(node.outputs.begin(), node.outputs.end(), [&](auto output) {
                                   return GetBackwardKernel(output.consumer->id);
                               });
        const bool handsOn = isReached && readsTarget.contains(&node);
        // An unreached target still passes, to get its zero gradient, but it hands nothing on.
        if (!handsOn && !targets.contains(&node)) {
            continue;
        }

        const KernelConnection gradient = Operations::GatherGradients(*this, node);
        if (!gradient) {
            return false;
        }
        if (targets.contains(&node)) {
            plan_->Results.push_back({gradient, &node.gradient});
        }
        if (handsOn) {
            if (!node.gradientCreator) {
                return false;
            }
            KernelChain chain(*this, node);
            InputGradients gradients = node.gradientCreator(chain, gradient);
            if (!std::all_of(gradients.begin(), gradients.end(), [](KernelConnection made) { return made.Kernel; })) {
                return false;
            }
            plan_->InputGradientMap.emplace(node.id, std::move(gradients));
        }
    }
    return true;
}

// Gives each kernel that a result needs the length of its longest path to a result. Say R is the
// result, B reads A, and R reads both. R gets 0 and first raises A and B to 1, then B raises A to
// 2, so the reversed layers are {A}, {B}, {R}. Going through the kernels from last to first
// ensures that a number is final when it is read.
void ExecutionGraph::ComputeLayers() {
    for (const Result& result : plan_->Results) {
        result.Source.Kernel->LayerNumber = 0;
    }
    std::vector<KernelLayer>& layers = plan_->Layers;
    for (auto it = plan_->Kernels.rbegin(); it != plan_->Kernels.rend(); ++it) {
        KernelInstance& kernel = **it;
        // No result depends on this kernel, so it must not pull its inputs into a layer.
        if (kernel.LayerNumber == KernelInstance::kNoLayer) {
            continue;
        }
        for (const KernelConnection& input : kernel.Inputs()) {
            input.Kernel->LayerNumber = std::max(input.Kernel->LayerNumber, kernel.LayerNumber + 1);
        }
        const auto number = static_cast<size_t>(kernel.LayerNumber);
        layers.resize(std::max(layers.size(), number + 1));
        layers[number].push_back(&kernel);
    }
    std::reverse(layers.begin(), layers.end());
}

bool ExecutionGraph::Run() {
    // A mapping that failed is tried again: what stopped it, such as a lack of memory, may have passed.
    if (device_->IsLost() || ((!plan_ || !plan_->IsMapped) && !MapKernels()) || !UpdateKernels()) {
        return false;
    }
    Plan& plan = *plan_;
    if ((plan.Pending & (kBuffersChanged | kBuffersGrew)) != 0 && !AllocateMemory()) {
        return false;
    }
    // Buffers are written in every run, after any new allocation and before the commands that read
    // them are submitted.
    if ((plan.Pending != 0 && !Record()) || !plan.Memory->WriteBuffers() || !plan.Commands.Submit()) {
        return false;
    }
    return std::all_of(plan.Results.begin(), plan.Results.end(),
                       [](const Result& result) { return result.ReadBack->ReadData(*result.Destination); });
}

bool ExecutionGraph::UpdateKernels() {
    Plan& plan = *plan_;
    for (const ObjectPtr<KernelInstance>& kernel : plan.Kernels) {
        const uint32_t flags = kernel->Update();
        if ((flags & kUpdateFailed) != 0) {
            return false;
        }
        // A kernel that no result depends on checks and gives shapes, but has no memory and never runs.
        if (kernel->LayerNumber != KernelInstance::kNoLayer) {
            plan.Pending |= flags;
        }
    }

    plan.ReadBacks.resize(plan.Results.size());
    for (size_t i = 0; i < plan.Results.size(); ++i) {
        const Buffer& source = plan.Results[i].Source.GetBuffer();
        Buffer& readBack = *plan.Results[i].ReadBack;
        readBack.SetShape(source.Shape());
        const CopyCommand copy = {.Source = &source, .Destination = &readBack, .Size = source.GetSize()};
        // `exchange` stores the new copy and returns the last one. In the first run that is an
        // empty command, which differs. A grown buffer also leads to a new recording, by way of
        // `AllocateMemory`.
        if (std::exchange(plan.ReadBacks[i], copy) != copy) {
            plan.Pending |= readBack.NeedsReallocation() ? kBuffersGrew : kCommandsChanged;
        }
    }

    const int64_t workLimit = GetEngineSettingsObject()->CopySettings().CommandBufferWorkLimit;
    if (std::exchange(plan.WorkLimit, workLimit) != workLimit) {
        plan.Pending |= kCommandsChanged;
    }
    return true;
}

bool ExecutionGraph::AllocateMemory() {
    Plan& plan = *plan_;
    std::vector<Buffer*> pinned;
    for (const Result& result : plan.Results) {
        // The read-back copies belong to no layer, so the memory graph learns only from this list
        // that both their ends are in use.
        pinned.push_back(&result.Source.GetBuffer());
        pinned.push_back(result.ReadBack.get());
    }
    if (!plan.Memory.emplace(plan.Layers, pinned).AllocateMemory(device_->Memory())) {
        return false;
    }
    // An assignment, not an or: the buffer requests are done, but any earlier recording still
    // refers to the old memory.
    plan.Pending = kCommandsChanged;
    return true;
}

bool ExecutionGraph::Record() {
    Plan& plan = *plan_;
    if (!plan.Commands.Record(plan.Layers, plan.ReadBacks, plan.WorkLimit)) {
        return false;
    }
    plan.Pending = 0;
    return true;
}

}  // namespace Brackenwold::Engine::Vulkan
