/*
 * Plans a reduction as a chain of compute dispatches, each shrinking one axis by a factor of
 * `kLocalSize`, rounded up. `Plan` settles the flags, counts the passes, fits the pass list to
 * that count and then records one dispatch per pass. A pass writes into the scratch buffers that
 * the next one reads, and the last writes the two outputs. Passes are kept between runs, so
 * descriptor sets and buffers are made only when the count grows.
 */
#include "engine/vulkan/reduction_kernel_instance.h"

#include <utility>

#include "engine/vulkan/shader_kernel_instance.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

int32_t FlagsOf(const KernelInstanceCInfo& info) {
    return static_cast<int32_t>(info.Words.front().Bits());
}

/// Calls `visit(direction, in, out)` for each pass that folds `shape`, in order.
template <class Visitor>
void PlanPasses(MatrixShape shape, int32_t flags, Visitor visit) {
    // `shape` is a copy and `extent` refers into it, so the column passes start from what the row
    // passes left. With both flags and eight to one, 100 by 20 goes to 13, 2 and 1 rows, then to 3
    // and 1 columns: five passes. An extent of 0 or 1 gets none.
    for (const ReductionFlags direction : {ReduceRows, ReduceColumns}) {
        int32_t& extent = direction == ReduceRows ? shape.Rows : shape.Columns;
        while ((flags & direction) != 0 && extent > 1) {
            const MatrixShape in = shape;
            extent = (extent + kLocalSize - 1) / kLocalSize;
            visit(direction, in, shape);
        }
    }
}

}  // namespace

bool ReductionKernelInstance::ValidateParameters(const KernelInstanceCInfo& info) {
    if ((FlagsOf(info) & Dynamic) != 0 && !info.Connection(1)) {
        ReportError<ReductionKernelInstance>() << "Dynamic reductions need a final shape";
        return false;
    }
    return HasBoundConnections(info);
}

ReductionKernelInstance::ReductionKernelInstance(const KernelInstanceCInfo& info)
    : definition_(info.Definition), data_(info.Connection(0)), finalShape_(info.Connection(1)), flags_(FlagsOf(info)) {
    AddInput(data_);
    CreateOutputBuffer();
    CreateOutputBuffer();
}

int32_t ReductionKernelInstance::RecomputeFlags() const {
    if ((flags_ & Dynamic) == 0) {
        return flags_;
    }
    // Axis bits stored beside `Dynamic` play no part here. A final shape of 1 by 5 gives
    // `ReduceRows`; 4 by 5 gives no flag, so `Plan` copies instead of folding.
    const MatrixShape shape = finalShape_.GetShape();
    return (shape.Rows == 1 ? ReduceRows : 0) | (shape.Columns == 1 ? ReduceColumns : 0);
}

bool ReductionKernelInstance::Plan() {
    const MatrixShape shape = data_.GetShape();
    const int32_t flags = RecomputeFlags();
    size_t count = 0;
    // Counted first, because `PreparePass` needs the final length of `passes_` to recognise the
    // last pass, and the next pass to find its target buffers.
    PlanPasses(shape, flags, [&](ReductionFlags, MatrixShape, MatrixShape) { ++count; });
    if (!SetPassCount(count)) {
        return false;
    }

    if (count == 0) {
        // Nothing to fold: each element is its own result, found at position 0.
        GetOutput(0).SetShape(shape);
        GetOutput(1).SetShape(shape);
        AddCopy({.Source = &data_.GetBuffer(), .Destination = &GetOutput(0), .Size = GetOutput(0).GetSize()});
        AddFill(GetOutput(1), 0);
        return true;
    }

    size_t index = 0;
    PlanPasses(shape, flags, [&](ReductionFlags direction, MatrixShape in, MatrixShape out) {
        PreparePass(index++, direction, in, out);
    });
    return true;
}

bool ReductionKernelInstance::SetPassCount(size_t count) {
    // Trimming from the back keeps the first pass, which has no scratch buffers, in front. Buffers
    // are released before `pop_back` destroys the pointers to them.
    for (; passes_.size() > count; passes_.pop_back()) {
        const Pass& pass = *passes_.back();
        for (const Buffer* buffer : {pass.Parameters, pass.Values, pass.Indices}) {
            if (buffer) {
                ReleaseBuffer(*buffer);
            }
        }
    }

    passes_.reserve(count);
    while (passes_.size() < count) {
        auto pass = std::make_unique<Pass>();
        pass->DescriptorSet = definition_->AllocateDescriptorSet();
        if (!pass->DescriptorSet) {
            ReportError<ReductionKernelInstance>("Update") << "Could not create descriptor set";
            return false;
        }
        if (!passes_.empty()) {
            pass->Values = &CreateScratchBuffer();
            pass->Indices = &CreateScratchBuffer();
        }
        pass->Parameters = &CreateUniformBuffer(pass->Uniforms);
        passes_.push_back(std::move(pass));
    }
    return true;
}

void ReductionKernelInstance::PreparePass(size_t index, ReductionFlags direction, MatrixShape in, MatrixShape out) {
    Pass& pass = *passes_[index];
    const bool isFirst = index == 0;
    const bool isLast = index + 1 == passes_.size();

    Buffer& values = isLast ? GetOutput(0) : *passes_[index + 1]->Values;
    Buffer& indices = isLast ? GetOutput(1) : *passes_[index + 1]->Indices;
    values.SetShape(out);
    indices.SetShape(out);

    uint32_t* word = pass.Uniforms.data();
    // Each extent is stored as columns, then rows. A first pass from 100 by 5 to 13 by 5 begins 5,
    // 13, 5, 13, 5, 100.
    for (const MatrixShape extent : {out, out, in, isFirst ? MatrixShape{} : in}) {
        *word++ = static_cast<uint32_t>(extent.Columns);
        *word++ = static_cast<uint32_t>(extent.Rows);
    }
    *word++ = direction == ReduceColumns ? 1 : 0;
    *word = direction == ReduceRows ? 1 : 0;

    // The first pass reads no indices, but the binding needs a buffer.
    const Buffer* valuesIn = isFirst ? &data_.GetBuffer() : pass.Values;
    const Buffer* indicesIn = isFirst ? valuesIn : pass.Indices;
    // The index keeps the dispatches in separate, ordered passes, since each reads what the one
    // before wrote.
    AddDispatch({.Definition = definition_.Get(),
                 .DescriptorSet = pass.DescriptorSet.get(),
                 .Bindings = {&values, &indices, valuesIn, indicesIn, pass.Parameters}},
                in, static_cast<int32_t>(index));
}

}  // namespace Brackenwold::Engine::Vulkan
