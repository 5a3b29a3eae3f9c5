/*
 * Runs a kernel that is a single dispatch, driven by the row of its definition. The constructor
 * fixes the bindings and the layout of the uniform block, `Initialize` adds the descriptor set,
 * and `Plan` works out the shapes, rewrites the extents at the head of the block and records the
 * dispatch. `Initialize` has to succeed before `Plan`, since the dispatch carries the address of
 * the set.
 */
#include "engine/vulkan/shader_kernel_instance.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

/// A uniform block takes up whole four-word vectors, whatever its last member is.
constexpr size_t kBlockAlignmentWords = 4;

}  // namespace

bool HasBoundConnections(const KernelInstanceCInfo& info, SourceLocation where) {
    const KernelRow& row = info.Definition->Row();
    for (size_t i = 0; i < row.Connections.size(); ++i) {
        if (row.Connections[i].Role == ConnectionRole::Bound && !info.Connection(i)) {
            Report(LogLevel::Error, row.Classes.InstanceType, where)
                << "Missing '" << row.Connections[i].Name << "' input";
            return false;
        }
    }
    return true;
}

ShaderKernelInstance::ShaderKernelInstance(const KernelInstanceCInfo& info)
    : definition_(info.Definition), row_(definition_->Row()), words_(info.Words.begin(), info.Words.end()) {
    dispatch_.Definition = definition_.Get();
    // Bindings are numbered in a fixed order: created outputs, then bound connections in row
    // order, then the uniform block. Connections with another role take no number.
    size_t binding = 0;
    for (size_t i = 0; i < row_.Outputs; ++i) {
        dispatch_.Bindings[binding++] = &CreateOutputBuffer();
    }
    if (row_.Outputs == kInPlace) {
        UseInputAsOutput(info.Connection(0));
    }

    for (size_t i = 0; i < row_.Connections.size(); ++i) {
        connections_[i] = info.Connection(i);
        const ConnectionRole role = row_.Connections[i].Role;
        if (role != ConnectionRole::Held && connections_[i]) {
            AddInput(connections_[i]);
        }
        if (role == ConnectionRole::Bound) {
            dispatch_.Bindings[binding++] = &connections_[i].GetBuffer();
        }
    }

    block_.resize(2 * row_.Extents.size());
    for (const KernelWord word : words_) {
        block_.push_back(word.Bits());
    }
    // Rounds up to whole vectors: two extents and three kernel words make 7 words, padded with a
    // zero to 8. The size is final from here on, and `Plan` only overwrites the extents in place.
    block_.resize((block_.size() + kBlockAlignmentWords - 1) / kBlockAlignmentWords * kBlockAlignmentWords);
    dispatch_.Bindings[binding] = &CreateUniformBuffer(block_);
}

bool ShaderKernelInstance::Initialize() {
    descriptorSet_ = definition_->AllocateDescriptorSet();
    if (!descriptorSet_) {
        ReportError<KernelInstance>() << "Could not create descriptor set";
        return false;
    }
    dispatch_.DescriptorSet = descriptorSet_.get();
    return true;
}

bool ShaderKernelInstance::Plan() {
    KernelShapes shapes;
    shapes.Words = words_;
    for (size_t i = 0; i < row_.Connections.size(); ++i) {
        shapes.In[i] = connections_[i].GetShape();
    }
    if (!UpdateKernelShape(shapes)) {
        ReportError(this, "Update") << "Failed to update shape";
        return false;
    }

    uint32_t* word = block_.data();
    for (const ExtentSource& source : row_.Extents) {
        const MatrixShape extent = source.IsOutput ? shapes.Out[source.Index] : shapes.In[source.Index];
        *word++ = static_cast<uint32_t>(extent.Columns);
        *word++ = static_cast<uint32_t>(extent.Rows);
    }
    // `WorkInput` counts from 1, so 2 picks `shapes.In[1]`, while 0 means that no input sets the
    // work group count and 1 is passed.
    AddDispatch(dispatch_, shapes.Dispatch, 0, row_.WorkInput == 0 ? 1 : WorkGroupCount(shapes.In[row_.WorkInput - 1]));
    return true;
}

bool ShaderKernelInstance::UpdateKernelShape(KernelShapes& shapes) {
    if (!row_.Shape(shapes)) {
        return false;
    }
    if (row_.Outputs == kInPlace) {
        shapes.Out[0] = shapes.In[0];
    }
    // A shape that the row's rule left at its default follows output 0. If the rule sets only
    // `Out[0]` to 4 by 3, the dispatch is 4 by 3 too. This has to come after the in-place case,
    // which is what fills `Out[0]` there.
    for (MatrixShape* follower : {&shapes.Out[1], &shapes.Dispatch}) {
        if (*follower == MatrixShape{}) {
            *follower = shapes.Out[0];
        }
    }
    for (size_t i = 0; i < row_.Outputs; ++i) {
        if (!SetOutputShape(GetOutput(static_cast<int32_t>(i)), shapes.Out[i], nullptr, {})) {
            return false;
        }
    }
    return true;
}

}  // namespace Brackenwold::Engine::Vulkan
