/*
 * Describes small networks as JSON text and wraps one of them, with its inputs, targets and loss,
 * for training tests. The string functions nest: nodes and layers go into NetworkJson, and
 * SupervisedTask turns such a text into a graph in which it looks up the nodes X and Out. A test
 * then sets data or weights, makes a trainer that works on the same graph, and reads the outcome
 * through WeightsOf, Predict or the loss.
 */
#pragma once

#include <gmock/gmock.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "brackenwold/brackenwold.h"
#include "graph/layers/trainable_parameter.h"
#include "graph/nodes/buffer_input.h"
#include "support/matrices.h"

namespace Brackenwold::Testing {

// The parameters are pasted between braces as they are, so they have to be a comma-separated list
// of JSON members. Nothing is escaped, and the last two braces close Parameters and the node.
inline std::string NodeJson(const std::string& name, const std::string& type, const std::string& parameters) {
    return R"({"Name": ")" + name + R"(", "Type": ")" + type + R"(", "Parameters": {)" + parameters + "}}";
}

inline std::string LayerJson(const std::string& name, const std::string& input, const std::string& type, int neurons,
                             const std::string& activation = "None", float deviation = 1.0f) {
    // std::to_string writes six decimals, so 1.0f becomes 1.000000 and a deviation of 0.0000001
    // would become 0.
    return NodeJson(name, "NeuronLayer",
                    R"("Input": ")" + input + R"(", "Type": ")" + type + R"(", "ActivationType": ")" + activation +
                        R"(", "NeuronCount": )" + std::to_string(neurons) + R"(, "WeightStandardDeviation": )" +
                        std::to_string(deviation));
}

/// The buffer input "X", and then `nodes`.
inline std::string NetworkJson(int inputDimension, const std::vector<std::string>& nodes) {
    std::string text = R"({"Name": "Network", "SequenceLength": 8, "Nodes": [)" +
                       NodeJson("X", "BufferInput", R"("Dimension": )" + std::to_string(inputDimension));
    // X is already in the list, so each further node can bring its own leading comma, and no nodes
    // at all still give valid JSON.
    for (const std::string& node : nodes) {
        text += "," + node;
    }
    return text + "]}";
}

/// Out = w * X + b.
inline std::string LineJson() {
    return NetworkJson(1, {LayerJson("Out", "X", "Linear", 1)});
}

/// Out = Inner(Inner(X)), by a layer and its instance.
inline std::string SharedLayerJson() {
    return NetworkJson(1, {LayerJson("Inner", "X", "Linear", 1),
                           NodeJson("Out", "NeuronLayerInstance", R"("Input": "Inner", "Instance": "Inner")")});
}

/// All weights of a node, tensor after tensor.
inline std::vector<float> WeightsOf(IGraph& graph, const char* node = "Out") {
    std::vector<FloatMatrix*> tensors;
    // The node is used without a check, so it has to exist and be trainable. The tensors are raw
    // pointers, while the returned values are copies that stay the same when the graph trains on.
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
        // The lookups below need a graph, so a definition that yields none throws at once, with
        // its text as the message.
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
        // Tensor 0 holds the weight and tensor 1 the bias. With fewer tensors, at throws instead
        // of reading past the end.
        tensors.at(0)->Fill(weight);
        tensors.at(1)->Fill(bias);
    }

    std::vector<float> Predict() const {
        const ObjectPtr<IMatrix> result = Output->Execute();
        // One value per row and output: three rows of a network with one output give three values.
        std::vector<float> values(static_cast<size_t>(result->RowCount() * result->ColCount()));
        result->GetBuffer(values.data(), static_cast<int32_t>(values.size()));
        return values;
    }

    /// Both trainers take all rows as one batch.
    ObjectPtr<IGradientDescentTrainer> MakeGradientDescent(const char* resourceName = nullptr) const {
        return InOneBatch(CreateGradientDescentTrainer({{{resourceName}, Context.Get(), Graph.Get()}, Loss.Get()}));
    }

    // Without a loss the trainer gets a null pointer, and the test supplies the losses through
    // SetLoss.
    ObjectPtr<IGeneticTrainer> MakeGenetic(bool withLoss = true) const {
        return InOneBatch(CreateGeneticTrainer({{{}, Context.Get(), Graph.Get()}, withLoss ? Loss.Get() : nullptr}));
    }

    // Members are initialized in this order and Graph needs Context, so Context has to stay first.
    // Destruction runs backwards and releases it last.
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
