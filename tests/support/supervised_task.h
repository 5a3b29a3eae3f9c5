#pragma once

#include <gmock/gmock.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "brackenwold/brackenwold.h"
#include "graph/layers/trainable_parameter.h"
#include "graph/nodes/buffer_input.h"
#include "support/definitions.h"
#include "support/matrices.h"
#include "support/matrix_values.h"

// For tests of internals only.

namespace Brackenwold::Testing {

/// Out = w * X + b.
inline std::string LineNetwork() {
    return NetworkOf(1, {LayerEntry("Out", "X", 1, "Linear")});
}

/// Out = Inner(Inner(X)), by a layer and its instance.
inline std::string SharedLayerNetwork() {
    return NetworkOf(1, {LayerEntry("Inner", "X", 1, "Linear"),
                         NodeEntry("Out", "NeuronLayerInstance", R"("Input": "Inner", "Instance": "Inner")")});
}

/// All weights of a node, tensor after tensor.
inline std::vector<float> WeightsOf(IGraph& graph, const char* node = "Out") {
    std::vector<FloatMatrix*> tensors;
    graph.GetNode<ITrainableParameter>(node)->GetTensors(tensors);
    std::vector<float> weights;
    for (const FloatMatrix* tensor : tensors) {
        for (const float value : ValuesOf(*tensor)) {
            weights.push_back(value);
        }
    }
    return weights;
}

/// A network from "X" to "Out", by default on a context of its own, with its squared error against a buffer of targets.
struct SupervisedTask {
    explicit SupervisedTask(const std::string& definition, const char* resourceName = nullptr,
                            ObjectPtr<IContext> context = CreateContext())
        : Context(std::move(context)),
          Graph(CreateGraphFromDefinition({{resourceName}, Context.Get()}, definition.c_str())) {
        if (!Graph) {
            throw std::invalid_argument(definition);
        }
        Inputs = Graph->GetNode("X");
        Output = Graph->GetNode("Out");
        Targets = CreateBufferInput({{"Targets", Context.Get()}, Output->GetOutputDimension()});
        Loss = CreateLoss({{"Loss", Context.Get()}, Output.Get(), Targets.Get()});
    }

    void SetData(const std::vector<float>& inputs, const std::vector<float>& targets) const {
        Inputs->SetValues(inputs.data(), std::ssize(inputs));
        Targets->SetValues(targets.data(), std::ssize(targets));
    }

    /// For a node "Out" of one weight and one bias.
    void SetLine(float weight, float bias) const {
        std::vector<FloatMatrix*> tensors;
        Cast<ITrainableParameter>(Output.Get())->GetTensors(tensors);
        tensors.at(0)->Fill(weight);
        tensors.at(1)->Fill(bias);
    }

    std::vector<float> Predict() const { return ValuesOf(Output->Execute()); }

    /// Both trainers take all rows as one batch.
    ObjectPtr<IGradientDescentTrainer> MakeGradientDescent(const char* resourceName = nullptr) const {
        return InOneBatch(CreateGradientDescentTrainer({{{resourceName}, Context.Get(), Graph.Get()}, Loss.Get()}));
    }

    ObjectPtr<IGeneticTrainer> MakeGenetic(bool withLoss = true) const {
        return InOneBatch(CreateGeneticTrainer({{{}, Context.Get(), Graph.Get()}, withLoss ? Loss.Get() : nullptr}));
    }

    ObjectPtr<IContext> Context;
    ObjectPtr<IGraph> Graph;
    ObjectPtr<IBufferInputInternal> Inputs;
    ObjectPtr<IGraphNode> Output;
    ObjectPtr<IBufferInputInternal> Targets;
    ObjectPtr<ILoss> Loss;

private:
    template <class Trainer>
    static Trainer InOneBatch(Trainer trainer) {
        trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 0});
        return trainer;
    }
};

}  // namespace Brackenwold::Testing
