#pragma once

#include <utility>

#include "engine/row_sharing.h"
#include "graph/graph_node.h"

namespace Brackenwold {

/// Runs read the buffer in place. Its last result is what the last run read: before a write that follows a run, the
/// buffer hands its storage to `lastRead_` and takes the older one over, so that keeping that result costs no copy.
class BufferInput final : public Implements<BufferInput, GraphNode, IBufferInputInternal> {
public:
    static bool ValidateParameters(const BufferInputCInfo& info);
    /// Null when the creation info is refused or the first row cannot be allocated.
    static ObjectPtr<BufferInput> Create(const BufferInputCInfo& info);
    explicit BufferInput(const BufferInputCInfo& info);
    ~BufferInput() override;

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;
    ObjectPtr<IMatrix> Execute() override;
    ObjectPtr<IMatrix> GetLastExecutionResult() override;

    int64_t GetRowCount() const override { return buffer_.Rows(); }
    void SetValues(const float* values, int64_t count) override;
    void ZeroData() override;
    void ResetBuffer() override;
    FloatMatrix* GetBuffer() override;
    const FloatMatrix& GetValues() const override { return buffer_; }
    void SetBuffer(const FloatMatrix& values) override;

    /// Runs `write(buffer)`, which gives the buffer new values whatever it held, and gives whether it could. When the
    /// buffer held what the last run read, that is kept first, without a copy; when `write` fails, the buffer is as
    /// it was.
    template <class Write>
    bool Replace(Write write) {
        const bool keepsLastRead = !isChanged_;
        if (keepsLastRead) {
            std::swap(buffer_, lastRead_);
            isChanged_ = true;
            MoveView(lastRead_);
        }
        const bool written = write(buffer_);
        if (!written && keepsLastRead) {
            std::swap(buffer_, lastRead_);
            isChanged_ = false;
            MoveView(buffer_);
        }
        return written;
    }

private:
    /// The work of writing one value, which is read across the host's rows and written down a column that the
    /// workers read in the last run: some 1 ns on the calling thread, five times a value of an element-wise map.
    static constexpr double kWorkPerWrittenValue = 5;

    int OnAddOperations(const std::vector<int>& /*inputs*/) override { return Context().MakeInput(&buffer_); }
    /// A run is about to read the buffer, which so becomes the last result.
    void PrepareExecution() override;

    const FloatMatrix& LastRead() const { return isChanged_ ? lastRead_ : buffer_; }
    void FillWithZeros(MatrixShape shape);
    /// `SetRows` of all of the buffer's rows, shared out over the context's workers where it has them.
    void WriteRows(FloatMatrix& buffer, const float* values) const;

    Engine::IRowSharing* const rowSharing_;  // The context, when it can share a write out.
    FloatMatrix buffer_;
    /// What the last run read, while the buffer has changed since; 0 x 0 before the first run.
    FloatMatrix lastRead_;
    bool isChanged_ = true;
};

}  // namespace Brackenwold
