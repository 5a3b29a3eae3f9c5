/*
 * Two networks are trained by gradient descent on generated data, then judged on samples drawn
 * afterwards from the same seeded engine. Both tests fill a task through SetData, configure a
 * trainer and call Train(1) in a loop. A later SetData swaps the samples while the graph keeps its
 * learned weights, so the final loss measures generalisation. The recurrent test also resets and
 * steps the graph by hand, because its answer depends on earlier inputs.
 */
#include <random>

#include "support/log_capture.h"
#include "support/seed.h"
#include "support/supervised_task.h"

namespace Brackenwold::Testing {
namespace {

/// Noisy 6 x 6 images with a bar of three pixels somewhere. The target is 1 when the bar is upright.
void SetBarImages(const SupervisedTask& task, int count, std::mt19937& engine) {
    std::vector<float> pixels(static_cast<size_t>(count) * 36);
    std::uniform_real_distribution<float> noise(0.0f, 0.2f);
    std::generate(pixels.begin(), pixels.end(), [&] { return noise(engine); });
    std::vector<float> targets;
    // The centre stays within 1 to 4 so that a neighbour on either side still falls within 0 to 5.
    // Image 0 with row 4 and column 4 has its centre at 28 and lights 22, 28 and 34.
    std::uniform_int_distribution<int> inner(1, 4);
    for (int image = 0; image < count; ++image) {
        const bool isUpright = image % 2 == 0;
        const int row = inner(engine);
        const int centre = image * 36 + row * 6 + inner(engine);
        for (const int along : {-1, 0, 1}) {
            pixels[centre + along * (isUpright ? 6 : 1)] = 1.0f;
        }
        targets.push_back(isUpright ? 1.0f : 0.0f);
    }
    task.SetData(pixels, targets);
}

TEST(SupervisedLearning, AConvolutionalNetworkLearnsToTellBarsApart) {
    std::mt19937 engine(SeedTest());
    const LogCapture log;
    const SupervisedTask task(NetworkOf(
        36, {NodeEntry("Filters", "Conv2DLayer",
                       R"("Input": "X", "Type": "Conv2D", "InputWidth": 6, "InputHeight": 6, "InputChannels": 1,
                         "FilterWidth": 3, "FilterHeight": 3, "OutputChannels": 4, "ActivationType": "LeakyRelu",
                         "WeightStandardDeviation": 0.3)"),
             NodeEntry("Pool", "PoolingLayer", R"("Input": "Filters", "Type": "Max")"),
             LayerEntry("Out", "Pool", 1, "Linear", Activated("Sigmoid", 0.1f))}));
    // A copy taken before training, compared at the end to show that the gradient got past the
    // pooling layer and changed the convolution itself.
    const std::vector<float> filters = WeightsOf(*task.Graph, "Filters");
    SetBarImages(task, 256, engine);
    const auto trainer = task.MakeGradientDescent();
    trainer->SetTrainingMethod({});  // Random batches of 32.
    trainer->SetTrainingInfo({.LearningRate = 0.01f});
    for (int iteration = 0; iteration < 400; ++iteration) {
        trainer->Train(1);
    }

    SetBarImages(task, 200, engine);
    EXPECT_LT(task.Loss->GetLoss(), 0.01f);  // Guessing gives 0.25.
    EXPECT_NE(WeightsOf(*task.Graph, "Filters"), filters);
    EXPECT_TRUE(log.IsQuiet());
}

// No gradient flows back through time, so training can only pick out what the cells happen to remember. That takes
// more of them than the task suggests.
TEST(SupervisedLearning, AnLstmLearnsToRepeatItsPreviousInput) {
    std::mt19937 engine(SeedTest());
    const LogCapture log;
    const SupervisedTask task(NetworkOf(1, {LayerEntry("Memory", "X", 24, "LSTM", Activated("None", 0.5f)),
                                            LayerEntry("Out", "Memory", 1, "Linear", Activated("None", 0.1f))}));
    const auto drawSign = [&] { return std::bernoulli_distribution()(engine) ? 1.0f : -1.0f; };
    std::vector<float> inputs;
    std::vector<float> targets;
    std::vector<int64_t> starts;
    for (int session = 0; session < 48; ++session) {
        starts.push_back(std::ssize(inputs));
        for (int step = 0; step < 3 + session % 6; ++step) {
            // The target goes in before the new input, so back() is still the previous step's
            // value. Step 0 asks for 0, which keeps sessions apart.
            targets.push_back(step > 0 ? inputs.back() : 0.0f);
            inputs.push_back(drawSign());
        }
    }
    task.SetData(inputs, targets);
    const auto trainer = task.MakeGradientDescent();
    // Sessions run 3 to 8 steps, so the starts are 0, 3, 7, 12 and so on; the 48 must match the
    // number pushed above.
    trainer->SetTrainingMethod({false, starts.data(), 48, 0, 8});
    trainer->SetTrainingInfo({.LearningRate = 0.01f});
    for (int iteration = 0; iteration < 1000 && trainer->GetLoss() > 0.003f; ++iteration) {
        trainer->Train(1);
    }

    // New sequences, stepped as a host does. Without a memory the error would be 1.
    float errorSum = 0.0f;
    for (int session = 0; session < 20; ++session) {
        task.Graph->ResetNeuronLayers();
        float previous = 0.0f;
        for (int step = 0; step < 6; ++step) {
            const float input = drawSign();
            // Inputs 1, -1, -1 give targets 0, 1, -1. The loss is read before the step moves the
            // memory on.
            task.SetData({input}, {std::exchange(previous, input)});
            errorSum += task.Loss->GetLoss();
            task.Graph->StepNeuronLayers(false);
        }
    }
    EXPECT_LT(errorSum / 120, 0.05f);
    EXPECT_TRUE(log.IsQuiet());
}

}  // namespace
}  // namespace Brackenwold::Testing
