/*
 * Keeps a matrix of input values that the caller rewrites between runs, while the result of the
 * last run stays readable. Whole rewrites go through `Replace`, which sets the old values aside by
 * a swap; `GetBuffer` has to copy them instead. A run clears `isChanged_`, so the first write
 * after it keeps the values that were read, and later writes before the next run leave them alone.
 * Each time the last result changes place between the two matrices, the view is moved with it.
 */
#include "graph/nodes/buffer_input.h"

#include <algorithm>
#include <utility>

#include "core/exception_barrier.h"
#include "core/report.h"
#include "graph/definition/node_reader.h"

namespace Brackenwold {

bool BufferInput::ValidateParameters(const BufferInputCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (info.Dimension < 1 || !Engine::Eigen::IsValidMatrixSize(1, info.Dimension)) {
        ReportError<BufferInput>() << "Invalid dimension";
        return false;
    }
    return true;
}

ObjectPtr<BufferInput> BufferInput::Create(const BufferInputCInfo& info) {
    const auto input = ObjectFactory::CreateObject<BufferInput>(info);
    // The object can be created while its first row could not be allocated, which shows as an
    // empty buffer.
    return input && !input->buffer_.IsEmpty() ? input : nullptr;
}

BufferInput::BufferInput(const BufferInputCInfo& info)
    : Implements(info), rowSharing_(Cast<Engine::IRowSharing>(&Context())), buffer_(1, info.Dimension, 0.0f) {
    SetOutputDimension(info.Dimension);
}

BufferInput::~BufferInput() {
    // The view may show the matrices, which go before the base does.
    DetachView();
}

ObjectPtr<IGraphNodeInternal> BufferInput::DeepCopy(const char* name, NodeList /*inputs*/) {
    // Only the name and the width carry over: the copy starts with a single row of zeros, not with
    // this node's values.
    return Create({HeadOfCopy(name), GetOutputDimension()});
}

ObjectPtr<IMatrix> BufferInput::Execute() {
    // Run alone, the input only reads its buffer, which takes no pass of the context.
    return Guard([&] {
        if (BuildOperations() == kNoOperation) {
            return GraphNode::Execute();
        }
        OnPreExecute();
        return ViewOf(buffer_);
    });
}

ObjectPtr<IMatrix> BufferInput::GetLastExecutionResult() {
    return Guard(
        [&] { return BuildOperations() == kNoOperation ? GraphNode::GetLastExecutionResult() : ViewOf(LastRead()); });
}

void BufferInput::PrepareExecution() {
    isChanged_ = false;
    // The view leaves `lastRead_` before the resize below, which may replace the storage that it
    // shows.
    MoveView(buffer_);
    // Sized now, the storage that the next write takes over needs no allocation then, in a loop of runs and writes.
    static_cast<void>(lastRead_.Resize(buffer_.Shape()));
}

void BufferInput::SetValues(const float* values, int64_t count) {
    const int32_t dimension = GetOutputDimension();
    // With a dimension of 3, 12 values make 4 rows and 10 values are refused. A count of 0 passes
    // this test and resets the buffer to one zero row, even when `values` is null.
    if (count % dimension != 0) {
        Report(LogLevel::Error) << "SetValues - Invalid count";
    } else if (count <= 0) {
        ResetBuffer();
    } else if (!values) {
        Report(LogLevel::Error) << "SetValues - Invalid values";
    } else {
        Replace([&](FloatMatrix& buffer) {
            const bool isSized = buffer.Resize(count / dimension, dimension);
            if (isSized) {
                WriteRows(buffer, values);
            }
            return isSized;
        });
    }
}

void BufferInput::WriteRows(FloatMatrix& buffer, const float* values) const {
    if (!rowSharing_) {
        buffer.SetRows(0, buffer.Rows(), values);
        return;
    }
    const int64_t rows = buffer.Rows();
    const int32_t columns = buffer.Columns();
    const Engine::IndexRange range([&](int64_t begin, int64_t end) {
        // The range runs over padded rows, but `values` holds only the real ones. With 10 rows, a
        // share of [8, 16) writes rows 8 and 9, and a share that starts at 10 or later writes
        // nothing.
        if (const int64_t count = std::min(end, rows) - begin; count > 0) {
            buffer.SetRows(static_cast<int32_t>(begin), static_cast<int32_t>(count), values + begin * columns);
        }
    });
    rowSharing_->ShareRows(buffer.PaddedRows(), kWorkPerWrittenValue * buffer.PaddedRows() * columns, range);
}

void BufferInput::ZeroData() {
    FillWithZeros(buffer_.Shape());
}

void BufferInput::ResetBuffer() {
    FillWithZeros({1, GetOutputDimension()});
}

void BufferInput::FillWithZeros(MatrixShape shape) {
    Replace([&](FloatMatrix& buffer) {
        // `Replace` may have put older storage of another shape here, so the size is set before
        // the fill.
        const bool isSized = buffer.Resize(shape);
        if (isSized) {
            buffer.Fill(0.0f);
        }
        return isSized;
    });
}

FloatMatrix* BufferInput::GetBuffer() {
    // The caller may change some values and keep the others, so the last result is a copy.
    if (!isChanged_) {
        lastRead_ = buffer_;
        isChanged_ = true;
        MoveView(lastRead_);
    }
    return &buffer_;
}

void BufferInput::SetBuffer(const FloatMatrix& values) {
    // Without this, `Replace` would swap the storage under `values` before it is copied.
    if (&values == &buffer_) {
        return;
    }
    Replace([&](FloatMatrix& buffer) {
        buffer = values;
        return buffer.Shape() == values.Shape();  // A copy that could not allocate has reported it.
    });
}

namespace {

ObjectPtr<IGraphNode> ParseBufferInputNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry, {.Name = NameRead::LeftToFactory});
    const auto dimension = reader.Required<int32_t>("Dimension");
    const BufferInputCInfo info{reader.Head(), dimension};
    return reader.Failed() ? nullptr : BufferInput::Create(info);
}

// Initialised for its side effect, which makes the type name known to the graph parser.
const bool kBufferInputRegistered = RegisterNodeParser("BufferInput", ParseBufferInputNode);

}  // namespace
}  // namespace Brackenwold
