// Teaches a small network exclusive or, saves it, and predicts with a copy that was loaded from the files.

#include <brackenwold/brackenwold.h>

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace Brackenwold;

namespace {

constexpr const char* kDefinition = R"({
    "Name": "Xor",
    "Nodes": [
        {"Name": "Input", "Type": "BufferInput", "Parameters": {"Dimension": 2}},
        {"Name": "Hidden", "Type": "NeuronLayer",
         "Parameters": {"Input": "Input", "Type": "Linear", "NeuronCount": 8, "ActivationType": "Tanh",
                        "WeightStandardDeviation": 0.5}},
        {"Name": "Output", "Type": "NeuronLayer",
         "Parameters": {"Input": "Hidden", "Type": "Linear", "NeuronCount": 1, "ActivationType": "Sigmoid",
                        "WeightStandardDeviation": 0.5}}
    ]
})";

// One row per sample.
constexpr float kInputs[] = {0, 0, 0, 1, 1, 0, 1, 1};
constexpr float kTargets[] = {0, 1, 1, 0};

bool TrainAndSave(IContext* context) {
    const auto graph = CreateGraphFromDefinition({{"Xor"}, context}, kDefinition);
    if (!graph) {
        return false;  // Every failure is explained in the log.
    }
    const auto targets = CreateBufferInput({{"Targets", context}, 1});
    const auto loss = CreateLoss({{"Loss", context}, graph->GetNode("Output").Get(), targets.Get()});
    const auto trainer = CreateGradientDescentTrainer({{{}, context, graph.Get()}, loss.Get()});
    if (!trainer) {
        return false;
    }
    trainer->SetTrainingInfo({.LearningRate = 0.02f});
    trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 0});  // All rows in one batch.

    // The trainer learns from whatever the inputs hold.
    graph->GetNode<IBufferInput>("Input")->SetValues(kInputs, std::size(kInputs));
    targets->SetValues(kTargets, std::size(kTargets));
    for (int iteration = 1; iteration <= 1000; ++iteration) {
        trainer->Train(1);
        if (iteration == 1 || iteration % 100 == 0) {
            std::printf("iteration %4d   loss %.5f\n", iteration, trainer->GetLoss());
        }
    }

    // The graph saves its weights, to XorData.vorn. The definition is ours to supply.
    std::ofstream("XorDefinition.json") << kDefinition;
    return graph->Save(nullptr) == ResultCode::Success;
}

bool LoadAndPredict(IContext* context) {
    const auto graph = CreateGraphFromResource({{"Xor"}, context});
    if (!graph || graph->GetLastLoadResult() != ResultCode::Success) {
        return false;
    }
    graph->GetNode<IBufferInput>("Input")->SetValues(kInputs, std::size(kInputs));
    const auto outputs = graph->GetNode("Output")->Execute();

    bool allRight = true;
    for (int row = 0; row < 4; ++row) {
        const float output = outputs->GetValue(row, 0);
        std::printf("%.0f xor %.0f = %.3f\n", kInputs[2 * row], kInputs[2 * row + 1], output);
        allRight = allRight && (output > 0.5f) == (kTargets[row] > 0.5f);
    }
    return allRight;
}

}  // namespace

int main() {
    const auto context = CreateContext(DeviceType::Cpu);
    return TrainAndSave(context.Get()) && LoadAndPredict(context.Get()) ? 0 : 1;
}
