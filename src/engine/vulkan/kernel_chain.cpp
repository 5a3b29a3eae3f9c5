/*
 * Creates the kernels of one operation and adds them to the execution graph. Lookups go to values
 * that the graph has already mapped, while the methods here that create a kernel all end in
 * `Adopt`, which initializes it, gives it to the graph and returns its output 0. The first failure
 * there sets `failed_`, and from then on `Make` and `MakeWithoutShader` create nothing.
 */
#include "engine/vulkan/kernel_chain.h"

#include "core/object_factory.h"
#include "engine/vulkan/execution_graph.h"
#include "engine/vulkan/operation_node.h"
#include "engine/vulkan/shaderless_kernels.h"

namespace Brackenwold::Engine::Vulkan {

size_t KernelChain::InputCount() const {
    return node_.inputs.size();
}

KernelConnection KernelChain::Input(size_t index) const {
    // An index past the last input is looked up as `kNoOperation`, so it ends like an operation
    // that isn't mapped.
    return graph_.GetForwardKernel(index < InputCount() ? node_.inputs[index]->id : kNoOperation);
}

KernelConnection KernelChain::Result() const {
    return graph_.GetForwardKernel(node_.id);
}

KernelConnection KernelChain::Adopt(const ObjectPtr<KernelInstance>& kernel) {
    if (!kernel || !kernel->Initialize()) {
        failed_ = true;
        return {};
    }
    // The graph takes ownership only of initialized kernels. The connection holds a bare pointer,
    // so this must come before it is returned.
    graph_.AddKernel(kernel);
    return {kernel.Get(), 0};
}

KernelConnection KernelChain::Make(const KernelRow& row, std::initializer_list<KernelConnection> connections,
                                   std::span<const KernelWord> words) {
    // After a failure the definition isn't even looked up, and the null instance takes `Adopt`
    // down its failure path.
    KernelDefinition* definition = failed_ ? nullptr : graph_.GetKernelDefinition(row);
    return Adopt(definition ? definition->CreateInstance({connections.begin(), connections.size()}, words) : nullptr);
}

bool KernelChain::IsOutputOf(const KernelRow& row, KernelConnection connection) {
    return connection && connection.Kernel->QueryInterface(row.Classes.InstanceId);
}

template <class Instance, class Info>
KernelConnection KernelChain::MakeWithoutShader(const Info& info) {
    return Adopt(failed_ ? nullptr : ObjectFactory::MakeValidObject<Instance>(info));
}

KernelConnection KernelChain::Upload(const FloatMatrix* matrix) {
    return MakeWithoutShader<InputKernelInstance>(matrix);
}

KernelConnection KernelChain::Copy(KernelConnection source) {
    return MakeWithoutShader<CopyKernelInstance>(source);
}

KernelConnection KernelChain::Ones(KernelConnection like) {
    return MakeWithoutShader<OnesKernelInstance>(like);
}

KernelConnection KernelChain::Zeros(KernelConnection like) {
    return MakeWithoutShader<ZerosKernelInstance>(like);
}

KernelConnection KernelChain::Conv2DZeros(KernelConnection images, const Conv2DInfo& info,
                                          const Conv2DPadding& padding) {
    return MakeWithoutShader<Conv2DZerosKernelInstance>(Conv2DZerosKernelInstanceCInfo{images, info, padding});
}

KernelConnection KernelChain::Counter(KernelConnection like) {
    return MakeWithoutShader<CounterKernelInstance>(like);
}

KernelConnection KernelChain::Concat(const std::vector<KernelConnection>& operands) {
    return MakeWithoutShader<ConcatKernelInstance>(operands);
}

KernelConnection KernelChain::Extract(KernelConnection source, int32_t columnStartIndex, int32_t columnCount) {
    return MakeWithoutShader<ExtractKernelInstance>(
        ExtractKernelInstanceCInfo{source, {columnStartIndex, columnCount}});
}

KernelConnection KernelChain::ExtractOperand(KernelConnection source, KernelConnection concatenation, size_t operand) {
    // The columns are passed as a pointer into the concatenation kernel instead of as numbers,
    // with -1 in both number fields. The pointer is good while that kernel lives, which the graph
    // owns as well. It is null if the cast finds no concatenation.
    const auto* concat = Cast<ConcatKernelInstance>(concatenation.Kernel);
    return MakeWithoutShader<ExtractKernelInstance>(
        ExtractKernelInstanceCInfo{source, {-1, -1}, concat ? &concat->ColumnsOf(operand) : nullptr});
}

KernelConnection KernelChain::ExtractGrad(KernelConnection like, KernelConnection gradient, int32_t columnStartIndex,
                                          int32_t columnCount) {
    return MakeWithoutShader<ExtractGradKernelInstance>(
        ExtractGradKernelInstanceCInfo{like, gradient, {columnStartIndex, columnCount}});
}

}  // namespace Brackenwold::Engine::Vulkan
