#pragma once

#include "graph/graph_node.h"

namespace Brackenwold {

class BufferInput final : public Implements<BufferInput, GraphNode, IBufferInputInternal> {
public:
    static bool ValidateParameters(const BufferInputCInfo& info);
    /// Null when the creation info is refused or the first row cannot be allocated.
    static ObjectPtr<BufferInput> Create(const BufferInputCInfo& info);
    explicit BufferInput(const BufferInputCInfo& info);

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

    int64_t GetRowCount() const override { return buffer_.Rows(); }
    void SetValues(const float* values, int64_t count) override;
    void ZeroData() override { buffer_.Fill(0.0f); }
    void ResetBuffer() override;
    FloatMatrix* GetBuffer() override { return &buffer_; }
    void SetBuffer(const FloatMatrix& values) override { buffer_ = values; }

private:
    int OnAddOperations(const std::vector<int>& /*inputs*/) override { return Context().MakeInput(&buffer_); }

    FloatMatrix buffer_;
};

}  // namespace Brackenwold
