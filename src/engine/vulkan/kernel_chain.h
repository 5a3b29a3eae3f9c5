#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "brackenwold/context.h"
#include "engine/vulkan/kernel_connection.h"
#include "engine/vulkan/kernel_row.h"
#include "engine/vulkan/reduction_kernel_instance.h"

namespace Brackenwold::Engine::Vulkan {

class ExecutionGraph;
class OperationNode;

/// The gradients of an operation's inputs, in input order. An empty connection among them fails the build.
using InputGradients = std::vector<KernelConnection>;

/// What a factory builds one operation's kernels with. Whatever fails logs why and gives the empty connection, and so
/// does, silently, everything after it: a factory needs no checks between its steps.
class KernelChain {
public:
    KernelChain(ExecutionGraph& graph, const OperationNode& node) : graph_(graph), node_(node) {}

    size_t InputCount() const;
    /// The value of one of the operation's inputs.
    KernelConnection Input(size_t index) const;
    /// The operation's own value; for gradient factories.
    KernelConnection Result() const;

    /// Output 0 of a new shader kernel. `connections` follow the row; `words` end its parameter block.
    KernelConnection Make(const KernelRow& row, std::initializer_list<KernelConnection> connections,
                          std::span<const KernelWord> words = {});
    KernelConnection Make(const KernelRow& row, std::initializer_list<KernelConnection> connections,
                          std::initializer_list<KernelWord> words) {
        return Make(row, connections, std::span(words.begin(), words.size()));
    }
    /// Whether a kernel of that row produces the connection.
    static bool IsOutputOf(const KernelRow& row, KernelConnection connection);

    /// `finalShape` is for `ReductionFlags::Dynamic`.
    KernelConnection ReduceSum(ReductionFlags flags, KernelConnection data, KernelConnection finalShape = {});
    /// Output 1 of the result holds the positions of the maxima.
    KernelConnection ReduceMax(ReductionFlags flags, KernelConnection data);

    /// The host's matrix, uploaded before every run. It must outlive the execution graph.
    KernelConnection Upload(const FloatMatrix* matrix);
    KernelConnection Copy(KernelConnection source);
    KernelConnection Ones(KernelConnection like);
    /// Filled again in every run, so in-place kernels may add into it.
    KernelConnection Zeros(KernelConnection like);
    /// `Zeros` in the shape of the convolution of `images`.
    KernelConnection Conv2DZeros(KernelConnection images, const Conv2DInfo& info, const Conv2DPadding& padding);
    /// Random 31-bit integers, drawn again for every run. Shaders may overwrite them.
    KernelConnection Counter(KernelConnection like);

    KernelConnection Concat(const std::vector<KernelConnection>& operands);
    KernelConnection Extract(KernelConnection source, int32_t columnStartIndex, int32_t columnCount);
    /// The columns of `source` that an operand takes up in the result of `Concat`.
    KernelConnection ExtractOperand(KernelConnection source, KernelConnection concatenation, size_t operand);
    /// Zeros in the shape of `like`, with `gradient` in the columns from `columnStartIndex` on.
    KernelConnection ExtractGrad(KernelConnection like, KernelConnection gradient, int32_t columnStartIndex,
                                 int32_t columnCount);

private:
    template <class Instance, class Info>
    KernelConnection MakeWithoutShader(const Info& info);
    KernelConnection Adopt(const ObjectPtr<KernelInstance>& kernel);

    ExecutionGraph& graph_;
    const OperationNode& node_;
    bool failed_ = false;
};

}  // namespace Brackenwold::Engine::Vulkan
