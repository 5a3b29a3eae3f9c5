/*
 * Builds small graphs for the layer tests and runs them. Helpers make input, neuron, convolution,
 * pooling and unpooling nodes on one shared context; the static ones execute a node, flatten its
 * tensors, or copy and instance it. A test typically makes an input, puts a layer on it and
 * compares what Output or Weights returns before and after some call.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brackenwold/brackenwold.h"
#include "core/random.h"
#include "graph/layers/trainable_node.h"
#include "support/log_capture.h"
#include "support/matrices.h"

namespace Brackenwold::Testing {

using Floats = std::vector<float>;
using Node = ObjectPtr<GraphNode>;
using Trainable = ObjectPtr<TrainableNode>;

/// Makes nodes on one CPU context, and fails a test that leaves a warning or an error untaken.
class LayerFixture : public testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each test starts from the same
    // random sequence, whatever ran before it.
    LayerFixture() { SeedRandomEngine(1); }
    ~LayerFixture() override { EXPECT_TRUE(log_.IsQuiet()); }

    GraphNodeCInfo Head(const char* name = "Layer") const { return {name, context_.Get()}; }

    /// An input that holds unremarkable values, the same for the same size.
    Node Input(int dimension, int rows = 2) const {
        Floats values(static_cast<size_t>(dimension) * rows);
        for (size_t i = 0; i < values.size(); ++i) {
            // Counting from 1 keeps sin(0) = 0 out, so no input is zero and each one makes its
            // weights count. The values begin 0.84, 0.91, 0.14.
            values[i] = std::sin(static_cast<float>(i + 1));
        }
        Node input = CreateBufferInput({Head("Input"), dimension});
        SetValues(input, values);
        return input;
    }

    Trainable Neurons(const Node& input, int count, NeuronLayerType type = NeuronLayerType::Linear,
                      ActivationType activation = ActivationType::None) const {
        return CreateNeuronLayer({Head(), input.Get(), false, type, count, activation});
    }

    Trainable Convolution(const Node& input, Conv2DInfo info,
                          Conv2DLayerType type = Conv2DLayerType::Conv2DWithBias) const {
        return CreateConv2DLayer({Head(), type, ActivationType::None, input.Get(), info});
    }

    Node Pooling(const Node& input, int width = -1, int height = -1, PoolType type = PoolType::Max) const {
        return CreatePoolingLayer({Head("Pool"), input.Get(), type, width, height});
    }

    Node Unpooling(const Node& input, const Node& pooling) const {
        return CreateUnpoolingLayer({Head("Unpool"), input.Get(), Cast<IPoolingLayer>(pooling.Get())});
    }

    // Takes the values row after row. The row count follows from their number: nine values on an
    // input of dimension 1 make nine rows.
    static void SetValues(const Node& input, const Floats& values) {
        Cast<IBufferInput>(input.Get())->SetValues(values.data(), std::ssize(values));
    }

    static Floats Output(const Node& node) {
        Floats values = ValuesOf(node->Context().ExecuteGraph(node.Get()));
        // Without this check, two runs that both yielded nothing would compare as equal.
        EXPECT_FALSE(values.empty());
        return values;
    }

    /// Every value of every tensor.
    static Floats Weights(const Trainable& node) {
        // A snapshot, tensor after tensor, that later changes to the node leave as it is.
        Floats weights;
        for (const FloatMatrix* tensor : node->Tensors()) {
            const Floats values = ValuesOf(*tensor);
            weights.insert(weights.end(), values.begin(), values.end());
        }
        return weights;
    }

    static std::vector<IGraphNodeInternal*> InputsOf(const Node& node) {
        std::vector<IGraphNodeInternal*> inputs;
        for (const ObjectPtr<IGraphNodeInternal>& input : node->GetInputs()) {
            inputs.push_back(input.Get());
        }
        return inputs;
    }

    /// Both on the node's own inputs.
    static Node CopyOf(const Node& node) { return node->DeepCopy("Copy", InputsOf(node)); }
    static Node InstanceOf(const Node& node) { return node->Instance("Instance", InputsOf(node)); }

    // Declared before the context, so destroyed after it.
    LogCapture log_;
    ObjectPtr<IContext> context_ = CreateContext();
};

}  // namespace Brackenwold::Testing
