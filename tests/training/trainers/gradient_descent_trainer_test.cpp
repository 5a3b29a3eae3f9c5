/*
 * Checks gradient descent training against a small model of the same algorithm, a line with one
 * weight and one bias. The comparison tests train both side by side on the same five rows and
 * compare weights, and in part loss and generation as well. The other tests cover what the model
 * cannot show: failed batches, weights cut off from the loss, shared tensors, and the trainer's
 * record, which is also built by hand to check its layout and to feed in damaged variants.
 */
#include <array>
#include <cmath>

#include "core/memory_buffer.h"
#include "core/object_factory.h"
#include "support/bytes.h"
#include "support/log_capture.h"
#include "support/memory_assets.h"
#include "support/seed.h"
#include "support/supervised_task.h"
#include "training/trainers/loss_trainer_internal.h"

namespace Brackenwold::Testing {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::Pointwise;

const std::vector<float> kInputs = {1.0f, -2.0f, 0.5f, 3.0f, -1.0f};
const std::vector<float> kTargets = {2.0f, 1.0f, -1.0f, 0.5f, 4.0f};

/// Gradient descent on a line through the data above, in double precision.
struct ReferenceLine {
    /// Gives the mean loss.
    double Train(int iterations, size_t batchSize) {
        double lossSum = 0.0;
        for (int i = 0; i < iterations; ++i) {
            // One gradient serves the whole iteration: each batch adds its own mean, and the
            // values move once after the last batch. With batches of 2, row 4 is a batch of its
            // own and weighs twice as much as any other row.
            std::array<double, 2> gradient{};
            for (size_t first = 0; first < kInputs.size(); first += batchSize) {
                const size_t count = std::min(batchSize, kInputs.size() - first);
                for (size_t row = first; row < first + count; ++row) {
                    const double error = Values[0] * kInputs[row] + Values[1] - kTargets[row];
                    lossSum += error * error;
                    gradient[0] += 2 * error * kInputs[row] / static_cast<double>(count);
                    gradient[1] += 2 * error / static_cast<double>(count);
                }
                // The penalties are added once per batch, so the three batches of size 2 add them
                // three times. The L1 part has the sign of the value.
                gradient[0] += std::copysign(Info.WeightL1, Values[0]) + 2 * Info.WeightL2 * Values[0];
                gradient[1] += std::copysign(Info.BiasL1, Values[1]) + 2 * Info.BiasL2 * Values[1];
            }
            // Weight and bias are clipped by their common norm, penalties included, which keeps
            // the direction of the gradient. A limit of 0 turns clipping off.
            const double norm = std::hypot(gradient[0], gradient[1]);
            const double scale = Info.MaxGradientNorm > 0 ? std::min(1.0, Info.MaxGradientNorm / norm) : 1.0;
            Update(0, gradient[0] * scale);
            Update(1, gradient[1] * scale);
        }
        // Added after the loop, so all iterations of one call share the exponent of the bias
        // correction: Train(3) after Train(1) uses the power 2 three times.
        Generation += iterations;
        return lossSum / static_cast<double>(iterations * kInputs.size());
    }

    void Update(int i, double gradient) {
        // The moments start at 0, which the division by 1 - beta^t makes up for in early steps.
        // AdaMax divides by its running maximum as it is, with neither that correction nor the
        // epsilon.
        M[i] = Info.Beta1 * M[i] + (1 - Info.Beta1) * gradient;
        V[i] = Info.UseAdaMax ? std::max(Info.Beta2 * V[i], std::abs(gradient))
                              : Info.Beta2 * V[i] + (1 - Info.Beta2) * gradient * gradient;
        const double divisor =
            Info.UseAdaMax ? V[i] : Info.Epsilon + std::sqrt(V[i] / (1 - std::pow(Info.Beta2, Generation + 1)));
        Values[i] -= Info.LearningRate * M[i] / (1 - std::pow(Info.Beta1, Generation + 1)) / divisor;
    }

    GradientDescentTrainingInfo Info;
    std::array<double, 2> Values = {1.5, -2.0};
    std::array<double, 2> M{};
    std::array<double, 2> V{};
    int Generation = 0;
};

TEST(GradientDescent, FollowsADoublePrecisionReference) {
    // Adam would hide a wrong scale of the gradients, but for an epsilon this large.
    const GradientDescentTrainingInfo plain = {.LearningRate = 0.1f, .Beta1 = 0.8f, .Beta2 = 0.9f, .Epsilon = 2.0f};
    std::array<GradientDescentTrainingInfo, 5> infos = {plain, plain, plain, plain, plain};
    infos[1].UseAdaMax = true;
    // Before penalties, the first gradient over all five rows is (9.15, -5.7), with a norm of
    // about 10.8. A limit of 1 therefore clips it, and a limit of 1000 does not.
    infos[2].MaxGradientNorm = 1.0f;
    infos[3].MaxGradientNorm = 1000.0f;
    infos[4] = {false, 0.3f, 0.7f, 1.1f, 0.2f, 0.0f, 0.1f, 0.8f, 0.9f, 2.0f};
    for (size_t i = 0; i < infos.size(); ++i) {
        for (const int batchSize : {5, 2}) {
            SCOPED_TRACE(testing::Message() << "settings " << i << ", batches of " << batchSize);
            const SupervisedTask task(LineNetwork());
            task.SetData(kInputs, kTargets);
            task.SetLine(1.5f, -2.0f);
            const auto trainer = task.MakeGradientDescent();
            trainer->SetTrainingInfo(infos[i]);
            trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = batchSize});

            ReferenceLine reference{infos[i]};
            const auto expectSameTraining = [&](int iterations) {
                trainer->Train(iterations);
                // The reference is trained inside this check, so the comparisons of weights and
                // generation below must stay behind it.
                EXPECT_NEAR(trainer->GetLoss(), reference.Train(iterations, batchSize), 1e-4);
                EXPECT_THAT(WeightsOf(*task.Graph), Pointwise(DoubleNear(1e-5), reference.Values));
                EXPECT_EQ(trainer->GetGenerationCount(), reference.Generation);
            };
            expectSameTraining(1);
            expectSameTraining(3);
            Cast<IEngineContext>(task.Context.Get())->Clear();
            expectSameTraining(1);
            trainer->Reset();
            // Reset has to clear moments and generation but keep the weights, so the new reference
            // takes over just the settings and the current values.
            reference = {infos[i], reference.Values};
            expectSameTraining(2);
        }
    }
}

TEST(GradientDescent, RegularizationFollowsSettingsChangedBetweenCalls) {
    GradientDescentTrainingInfo info = {.WeightL2 = 0, .BiasL2 = 0, .LearningRate = 0.1f, .Epsilon = 2.0f};
    const SupervisedTask task(LineNetwork());
    task.SetData(kInputs, kTargets);
    task.SetLine(1.5f, -2.0f);
    const auto trainer = task.MakeGradientDescent();
    trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 2});
    ReferenceLine reference{info};
    // The penalties start absent, come in, vanish and return stronger, so a trainer that fixed
    // them at its first call would drift from the reference.
    for (const float factor : {0.0f, 0.5f, 0.0f, 1.5f}) {
        info.WeightL1 = info.BiasL2 = factor;
        info.BiasL1 = info.WeightL2 = factor / 2;
        trainer->SetTrainingInfo(info);
        reference.Info = info;
        trainer->Train(1);
        reference.Train(1, 2);
        EXPECT_THAT(WeightsOf(*task.Graph), Pointwise(DoubleNear(1e-5), reference.Values)) << factor;
    }
}

TEST(GradientDescent, NoIterationsGiveNoLoss) {
    const SupervisedTask task(LineNetwork());
    const auto trainer = task.MakeGradientDescent();
    EXPECT_EQ(trainer->GetLoss(), kNoLoss);
    for (const int iterations : {0, -5}) {
        trainer->Reset();
        // Gives the trainer a loss first, so that the call without iterations has something to
        // replace with kNoLoss.
        trainer->Train(1);
        const Bytes weights = RecordOf(*task.Graph);
        trainer->Train(iterations);
        EXPECT_EQ(trainer->GetLoss(), kNoLoss);
        EXPECT_EQ(trainer->GetGenerationCount(), 1);
        EXPECT_EQ(RecordOf(*task.Graph), weights);
    }
}

TEST(GradientDescent, LeavesFailedBatchesOut) {
    const SupervisedTask task(LineNetwork());
    task.SetData(kInputs, kTargets);
    task.SetLine(1.0f, 0.0f);
    const auto trainer = task.MakeGradientDescent();
    trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 2});
    int64_t firstGoodRow = 99;
    // The 3x3 matrix does not fit the single output, so batches starting before `firstGoodRow`
    // fail. The variable is captured by reference and can be changed between the calls.
    Cast<ILossTrainerInternal>(trainer.Get())->SetPreBatchCallback([&](const std::vector<int64_t>& rows, int32_t) {
        if (rows[0] < firstGoodRow) {
            task.Targets->SetBuffer(FloatMatrix(3, 3, 0.0f));
        }
    });

    LogCapture log;
    trainer->Train(1);
    EXPECT_TRUE(log.TakeError());
    EXPECT_EQ(trainer->GetLoss(), kNoLoss);
    EXPECT_THAT(WeightsOf(*task.Graph), ElementsAre(1.0f, 0.0f));

    firstGoodRow = 4;
    trainer->Train(1);
    // Row 4 alone counts: the line gives -1 against the target 4, so the error is -5 and the loss
    // 25. The slopes are 10 for the weight and -10 for the bias, hence one falls and the other
    // rises.
    EXPECT_FLOAT_EQ(trainer->GetLoss(), 25.0f);
    EXPECT_THAT(WeightsOf(*task.Graph), ElementsAre(testing::Lt(1.0f), testing::Gt(0.0f)));
    EXPECT_EQ(ValuesOf(*task.Targets->GetBuffer()), kTargets);
}

TEST(GradientDescent, LeavesWeightsBehindAStopGradientAlone) {
    const std::string frozen = LayerEntry("Frozen", "X", 1, "Linear");
    const std::string stop = R"("Input": "Frozen")";
    for (const bool hasOtherLayer : {true, false}) {
        const SupervisedTask task(hasOtherLayer ? NetworkOf(1, {frozen, NodeEntry("Stop", "StopGradient", stop),
                                                                LayerEntry("Out", "Stop", 1, "Linear")})
                                                : NetworkOf(1, {frozen, NodeEntry("Out", "StopGradient", stop)}));
        task.SetData(kInputs, kTargets);
        const std::vector<float> weights = WeightsOf(*task.Graph, "Frozen");
        const float loss = task.Loss->GetLoss();
        const LogCapture log;
        const auto trainer = task.MakeGradientDescent();
        trainer->Train(1);
        // The trainer reports the loss from before its update. The loss object works with the
        // weights as they are now, so its value moves only if the layer "Out" was there to learn.
        EXPECT_FLOAT_EQ(trainer->GetLoss(), loss);
        EXPECT_EQ(task.Loss->GetLoss() != loss, hasOtherLayer);
        EXPECT_EQ(WeightsOf(*task.Graph, "Frozen"), weights);
        EXPECT_TRUE(log.IsQuiet());
    }
}

TEST(GradientDescent, UpdatesASharedTensorOncePerLayer) {
    const SupervisedTask task(SharedLayerNetwork());
    task.SetLine(1.0f, 0.0f);
    task.SetData({1}, {0});
    task.MakeGradientDescent()->Train(1);  // Adam's first step is the learning rate.
    // Two layers share the tensors and each takes a full step of 0.001. A single step from the
    // summed gradients would end at 0.999 and -0.001, because Adam's first step does not grow with
    // the gradient.
    EXPECT_THAT(WeightsOf(*task.Graph), Pointwise(DoubleNear(1e-6), {0.998, -0.002}));
}

TEST(GradientDescent, ContinuesAfterSavingAndLoadingAsIfNeverStopped) {
    SeedTest();
    const MemoryAssets assets;
    const std::string definition =
        NetworkOf(1, {LayerEntry("Hidden", "X", 3, "LSTM"), LayerEntry("Out", "Hidden", 1, "Linear")});
    const SupervisedTask task(definition, "Net");
    task.SetData(kInputs, kTargets);
    const auto trainer = task.MakeGradientDescent("Trainer");
    EXPECT_EQ(trainer->GetLastLoadResult(), ResultCode::AssetNotFound);
    trainer->Train(7);
    ASSERT_EQ(task.Graph->Save(nullptr), ResultCode::Success);
    ASSERT_EQ(trainer->Save(nullptr), ResultCode::Success);

    const SupervisedTask resumed(definition);
    resumed.SetData(kInputs, kTargets);
    ASSERT_EQ(ReadRecord(*resumed.Graph, assets.Assets.at("NetData")), ResultCode::Success);
    // No load is called: a trainer with a resource name looks for its record when it is created.
    const auto resumedTrainer = resumed.MakeGradientDescent("Trainer");
    EXPECT_EQ(resumedTrainer->GetGenerationCount(), 7);

    trainer->Train(1);
    resumedTrainer->Train(1);
    // Shows that the last step changed the weights, without which the equality below would prove
    // little.
    EXPECT_NE(RecordOf(*task.Graph), assets.Assets.at("NetData"));
    EXPECT_EQ(RecordOf(*resumed.Graph), RecordOf(*task.Graph));
    EXPECT_EQ(RecordOf(*resumedTrainer), RecordOf(*trainer));
}

/// A record whose moments are `m` and `v` throughout.
Bytes TrainerRecord(int32_t generation, const std::vector<MatrixShape>& shapes, float m = 0.0f, float v = 0.0f) {
    const auto buffer = ObjectFactory::MakeObject<MemoryBuffer>();
    buffer->WriteInt(0);
    buffer->WriteInt(generation);
    buffer->WriteInt(static_cast<int32_t>(shapes.size()));
    for (const MatrixShape shape : shapes) {
        buffer->WriteMatrix(FloatMatrix(shape.Rows, shape.Columns, m));
        buffer->WriteMatrix(FloatMatrix(shape.Rows, shape.Columns, v));
    }
    return BytesOf(*buffer);
}

TEST(GradientDescent, RecordListsTheMomentsFromTheLossBackwards) {
    const SupervisedTask deep(
        NetworkOf(2, {LayerEntry("A", "X", 3, "LinearNoBias"), LayerEntry("Out", "A", 4, "Linear"),
                      LayerEntry("Unused", "X", 5, "Linear")}));
    // "Out" takes 3 inputs to 4 outputs and comes first with its weights and its bias, then "A"
    // with weights only. "Unused" does not lead to the loss and has no entry.
    EXPECT_EQ(RecordOf(*deep.MakeGradientDescent()), TrainerRecord(0, {{3, 4}, {1, 4}, {2, 3}}));

    const SupervisedTask line(LineNetwork());
    line.SetLine(0.0f, 0.0f);
    line.SetData({1}, {-2});  // Both gradients are 4.
    const auto trainer = line.MakeGradientDescent();
    trainer->SetTrainingInfo({.Beta1 = 0.5f, .Beta2 = 0.5f});
    trainer->Train(1);
    // The record holds the moments without bias correction: m = 0.5 * 4 = 2 and v = 0.5 * 4 * 4 =
    // 8.
    EXPECT_EQ(RecordOf(*trainer), TrainerRecord(1, {{1, 1}, {1, 1}}, 2.0f, 8.0f));
}

TEST(GradientDescent, ADamagedRecordChangesNothing) {
    const SupervisedTask task(LineNetwork());
    const auto trainer = task.MakeGradientDescent();
    trainer->Train(2);
    const Bytes before = RecordOf(*trainer);

    LogCapture log;
    EXPECT_EQ(ReadRecord(*trainer, TrainerRecord(9, {{1, 1}})), ResultCode::CountMismatch);
    EXPECT_TRUE(log.TakeError("GradientDescentTrainerSerializer::Deserialize(#) - Mismatch weight count"));
    // The first tensor fits and the second does not, so a reader that stored values as it went
    // would already have overwritten the first moments. The generation 9 would give away a partial
    // load too.
    EXPECT_EQ(ReadRecord(*trainer, TrainerRecord(9, {{1, 1}, {1, 2}})), ResultCode::ShapeMismatch);
    EXPECT_EQ(ReadRecord(*trainer, TrainerRecord(-1, {{1, 1}, {1, 1}})), ResultCode::InvalidData);
    ExpectPrefixesRefused(*trainer, TrainerRecord(9, {{1, 1}, {1, 1}}));
    EXPECT_EQ(trainer->Deserialize(nullptr), ResultCode::InvalidBuffer);
    EXPECT_EQ(RecordOf(*trainer), before);

    // The highest generation is valid input, and training on from it must stay there instead of
    // overflowing.
    ASSERT_EQ(ReadRecord(*trainer, TrainerRecord(INT32_MAX, {{1, 1}, {1, 1}})), ResultCode::Success);
    trainer->Train(2);
    EXPECT_EQ(trainer->GetGenerationCount(), INT32_MAX);
}

}  // namespace
}  // namespace Brackenwold::Testing
