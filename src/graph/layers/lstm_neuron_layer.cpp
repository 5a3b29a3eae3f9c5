/*
 * Builds the operations of an LSTM cell and carries its cell and hidden state from one run to the
 * next. The state matrices enter the graph as inputs, and after a run the results for the next
 * state are copied over them, cell first and hidden second. `Step` does this in a run of its own;
 * otherwise `EnsureStateOperations` adds both operations to a caller's list, and `BindStateInputs`
 * takes the results from the same position. `PrepareExecution` gives the state as many rows as the
 * source buffer.
 */
#include "graph/layers/lstm_neuron_layer.h"

#include <algorithm>

#include "core/exception_barrier.h"
#include "graph/definition/enum_names.h"
#include "graph/nodes/buffer_input.h"

namespace Brackenwold {
namespace {

enum Gate : size_t { kForgetGate, kInputGate, kOutputGate, kCandidateGate, kGateCount };
constexpr size_t kTensorsPerGate = 3;

}  // namespace

LSTMNeuronLayer::LSTMNeuronLayer(const NeuronLayerCInfo& info, NeuronLayer* source) : Implements(info, source) {
    // `OnAddOperations` finds the tensors by this order. The bias of the output gate, for example,
    // is tensor 2 * 3 + 2 = 8.
    for (size_t gate = 0; gate < kGateCount; ++gate) {
        AddTensor({InputDimension(), info.NeuronCount}, TensorRole::Weight);
        AddTensor({info.NeuronCount, info.NeuronCount}, TensorRole::Weight);
        AddTensor({1, info.NeuronCount}, TensorRole::Bias);
    }
}

int LSTMNeuronLayer::OnAddOperations(const std::vector<int>& inputs) {
    IEngineContext& context = Context();
    const int hidden = context.MakeInput(&state_.Hidden);
    const int cell = context.MakeInput(&state_.Cell);
    const auto gate = [&](Gate index, ActivationType activation) {
        FloatMatrix* const* tensors = &Tensors()[index * kTensorsPerGate];
        const int fromInput = context.MatMul(inputs[0], context.MakeInput(tensors[0]));
        const int fromState = context.MatMul(hidden, context.MakeInput(tensors[1]));
        const int bias = context.MakeInput(tensors[2]);
        return context.Function(activation, context.Add(context.Add(fromInput, fromState), bias));
    };
    const int forget = gate(kForgetGate, ActivationType::Sigmoid);
    const int input = gate(kInputGate, ActivationType::Sigmoid);
    const int output = gate(kOutputGate, ActivationType::Sigmoid);
    const int candidate = gate(kCandidateGate, ActivationType::Tanh);
    // With forget 0.9, cell 2, input 0.5 and candidate -1, the next cell value is 1.8 - 0.5 = 1.3.
    // With output 0.5, the next hidden value is 0.5 * tanh(1.3), about 0.43.
    const int kept = context.Multiply(forget, cell);
    cellOperation_ = context.Add(kept, context.Multiply(input, candidate));

    if (const ActivationType activation = GetLayerInfo()->Activation; activation != ActivationType::None) {
        ReportWarning(this) << "Overwriting activation type '" << EnumName(activation, kActivationTypeNames)
                            << "' with 'None' on LSTM neuron layer '" << GetName() << "'";
    }
    return context.Multiply(output, context.Function(ActivationType::Tanh, cellOperation_));
}

void LSTMNeuronLayer::PrepareExecution() {
    const IBufferInputInternal* source = FindSourceBuffer();
    if (!source) {
        ReportError(this, "OnPreExecute") << "Could not get source buffer input";
        return;
    }
    FitRows(state_.Cell, source->GetRowCount());
    FitRows(state_.Hidden, source->GetRowCount());
}

IBufferInputInternal* LSTMNeuronLayer::FindSourceBuffer() {
    if (!sourceBuffer_) {
        CollectInputs(WalkOrder::DepthFirst, [&](IGraphNodeInternal* node) {
            // The first match stays. A search without a match is repeated on the next call.
            sourceBuffer_ = sourceBuffer_ ? sourceBuffer_ : Cast<IBufferInputInternal>(node);
            return !sourceBuffer_;
        });
    }
    return sourceBuffer_;
}

void LSTMNeuronLayer::FitRows(FloatMatrix& state, int64_t rows) {
    if (state.Rows() == rows) {
        return;
    }
    // The copy comes before the resize, which goes ahead only if the copy has the full shape, so a
    // failed copy loses no state. Going from 4 rows to 6 keeps rows 0 to 3 and zeroes rows 4 and
    // 5.
    earlierRows_ = state;
    if (earlierRows_.Shape() != state.Shape() || !state.Resize(rows, GetNeuronCount())) {
        return;
    }
    state.Fill(0.0f);
    const int32_t keptRows = std::min(earlierRows_.Rows(), state.Rows());
    for (int32_t column = 0; column < earlierRows_.Columns(); ++column) {
        std::copy_n(earlierRows_.Column(column), keptRows, state.Column(column));
    }
}

void LSTMNeuronLayer::Reset() {
    state_.Cell.Fill(0.0f);
    state_.Hidden.Fill(0.0f);
}

void LSTMNeuronLayer::Step() {
    Guard([&] {
        OnPreExecute();
        stepOperations_.clear();
        AppendStateOperations(stepOperations_);
        Context().ExecuteGraph(stepOperations_, stepResults_);
        TakeState(stepResults_, 0);
    });
}

void LSTMNeuronLayer::RestoreState() {
    if (savedState_) {
        state_ = *savedState_;
    }
}

void LSTMNeuronLayer::GetStateTensors(std::vector<FloatMatrix*>& tensors) {
    tensors.insert(tensors.end(), {&state_.Cell, &state_.Hidden});
}

void LSTMNeuronLayer::EnsureStateOperations(std::vector<int>& operations) {
    // The caller prepares only what feeds its own outputs, and this layer may not.
    if (FindSourceBuffer()) {
        PrepareExecution();
    }
    // Taken before the append: with 3 operations already listed, the cell result is at 3 and the
    // hidden one at 4.
    statePosition_ = operations.size();
    AppendStateOperations(operations);
}

void LSTMNeuronLayer::BindStateInputs(const IEngineContext::MatrixList& results) {
    if (statePosition_) {
        TakeState(results, *statePosition_);
    }
}

void LSTMNeuronLayer::AppendStateOperations(std::vector<int>& operations) {
    // Asked for every time, since the context may have been cleared.
    const int hiddenOperation = BuildOperations();
    // `cellOperation_` is set while building, so it is read afterwards. Without a hidden operation
    // it may stem from an earlier build and is not used. Two entries are added even then, which
    // keeps the positions in the list predictable.
    operations.push_back(hiddenOperation == kNoOperation ? kNoOperation : cellOperation_);
    operations.push_back(hiddenOperation);
}

void LSTMNeuronLayer::TakeState(const IEngineContext::MatrixList& results, size_t position) {
    // Takes both results or neither: position 3 needs at least 5 results, and a shorter list
    // leaves the state as it was.
    if (position + 1 < results.size()) {
        state_.Cell = *results[position];
        state_.Hidden = *results[position + 1];
    }
}

}  // namespace Brackenwold
