#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "graph/layers/neuron_layer.h"

namespace Brackenwold {

class IBufferInputInternal;

/// A long short-term memory cell. Its tensors are W, U and b of the forget, input, output and candidate gates in turn.
///
/// The state enters the operations as two plain inputs, so no gradient flows through time. It has as many rows as the
/// buffer input that feeds the layer: when that changes, the first rows keep their state and new ones start at zero.
class LSTMNeuronLayer final : public Implements<LSTMNeuronLayer, NeuronLayer> {
public:
    LSTMNeuronLayer(const NeuronLayerCInfo& info, NeuronLayer* source);

    bool IsRecurrent() const override { return true; }
    void Reset() override;
    void Step() override;
    void SaveState() override { savedState_ = state_; }
    void RestoreState() override;
    void GetStateTensors(std::vector<FloatMatrix*>& tensors) override;
    void EnsureStateOperations(std::vector<int>& operations) override;
    void BindStateInputs(const IEngineContext::MatrixList& results) override;

private:
    struct State {
        FloatMatrix Cell;
        FloatMatrix Hidden;
    };

    int OnAddOperations(const std::vector<int>& inputs) override;
    void PrepareExecution() override;

    IBufferInputInternal* FindSourceBuffer();
    void FitRows(FloatMatrix& state, int64_t rows);
    /// Appends the operations of the next cell and hidden state, in this order.
    void AppendStateOperations(std::vector<int>& operations);
    void TakeState(const IEngineContext::MatrixList& results, size_t position);

    State state_;
    std::optional<State> savedState_;
    int cellOperation_ = kNoOperation;
    std::optional<size_t> statePosition_;           // In the list of the last `EnsureStateOperations`.
    IBufferInputInternal* sourceBuffer_ = nullptr;  // Upstream, so it lives as long as this layer.

    // Kept between calls so that stepping allocates nothing.
    FloatMatrix earlierRows_;
    std::vector<int> stepOperations_;
    IEngineContext::MatrixList stepResults_;
};

}  // namespace Brackenwold
