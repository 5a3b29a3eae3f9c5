#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/vulkan/kernel_definition.h"
#include "engine/vulkan/kernel_instance.h"

namespace Brackenwold::Engine::Vulkan {

enum ReductionFlags : int32_t {
    /// Leaves one row.
    ReduceRows = 1,
    /// Leaves one column.
    ReduceColumns = 2,
    ReduceBoth = ReduceRows | ReduceColumns,
    /// Folds each axis on which the final shape has length 1, decided anew for every run.
    Dynamic = 4,
};

/// The axis of an operation that takes each row by itself.
inline constexpr int kAlongRows = 1;

/// The flags for an operation's axis: 0 works down the columns, any other value along the rows.
constexpr ReductionFlags ReductionFlagsOf(int32_t axis) {
    return axis == 0 ? ReduceRows : ReduceColumns;
}

/// Folds a matrix eight to one in each pass, rows before columns. Output 0 holds the values and output 1 their
/// positions. Its connections are the data and the final shape; its one word is the `ReductionFlags`.
class ReductionKernelInstance : public Implements<ReductionKernelInstance, KernelInstance> {
public:
    static bool ValidateParameters(const KernelInstanceCInfo& info);

protected:
    explicit ReductionKernelInstance(const KernelInstanceCInfo& info);

private:
    struct Pass {
        std::shared_ptr<KernelDescriptorSet> DescriptorSet;
        /// The extents of both outputs and both inputs, a selector for each axis, and padding.
        std::array<uint32_t, 12> Uniforms = {};
        Buffer* Parameters = nullptr;
        /// What the pass before hands to this one; the first pass has none.
        Buffer* Values = nullptr;
        Buffer* Indices = nullptr;
    };

    bool Plan() override;
    int32_t RecomputeFlags() const;
    bool SetPassCount(size_t count);
    void PreparePass(size_t index, ReductionFlags direction, MatrixShape in, MatrixShape out);

    const ObjectPtr<KernelDefinition> definition_;
    const KernelConnection data_;
    const KernelConnection finalShape_;
    const int32_t flags_;
    std::vector<std::unique_ptr<Pass>> passes_;
};

}  // namespace Brackenwold::Engine::Vulkan
