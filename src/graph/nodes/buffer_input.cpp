#include "graph/nodes/buffer_input.h"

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
    return input && !input->buffer_.IsEmpty() ? input : nullptr;
}

BufferInput::BufferInput(const BufferInputCInfo& info) : Implements(info), buffer_(1, info.Dimension, 0.0f) {
    SetOutputDimension(info.Dimension);
}

ObjectPtr<IGraphNodeInternal> BufferInput::DeepCopy(const char* name, NodeList /*inputs*/) {
    return Create({HeadOfCopy(name), GetOutputDimension()});
}

void BufferInput::SetValues(const float* values, int64_t count) {
    const int32_t dimension = GetOutputDimension();
    if (count % dimension != 0) {
        Report(LogLevel::Error) << "SetValues - Invalid count";
    } else if (count <= 0) {
        ResetBuffer();
    } else if (!values) {
        Report(LogLevel::Error) << "SetValues - Invalid values";
    } else if (buffer_.Resize(count / dimension, dimension)) {
        buffer_.SetRows(0, buffer_.Rows(), values);
    }
}

void BufferInput::ResetBuffer() {
    if (buffer_.Resize(1, GetOutputDimension())) {
        ZeroData();
    }
}

namespace {

ObjectPtr<IGraphNode> ParseBufferInputNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry);
    const auto dimension = reader.Required<int32_t>("Dimension");
    const BufferInputCInfo info{reader.Head(), dimension};
    return reader.Failed() ? nullptr : BufferInput::Create(info);
}

const bool kBufferInputRegistered = RegisterNodeParser("BufferInput", ParseBufferInputNode);

}  // namespace
}  // namespace Brackenwold
