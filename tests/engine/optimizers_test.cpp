/*
 * Runs Adam and AdaMax steps through an engine context and checks the weights and moments they
 * leave. A weight is one index into three parallel lists: its node id, its first moment and its
 * second moment, which AdaMax takes as U. The step calls change weights and moments in place, so a
 * test must reset whatever it wants to start afresh. The tests cover the arithmetic, extreme
 * values and refused input in turn.
 */
#include <cmath>

#include "engine/context_fixture.h"
#include "engine/cpu/share_out.h"
#include "engine/operation_cases.h"

namespace Brackenwold::Testing {
namespace {

class Optimizers : public ContextFixture {
protected:
    /// Adds a weight with moments of zero.
    void AddWeight(const FloatMatrix& values) {
        ids.push_back(Input(values));
        m.emplace_back(values.Rows(), values.Columns(), 0.0f);
        // A copy of the zeros just added, so both moments have the weight's shape, which a step
        // requires.
        v.push_back(m.back());
    }

    std::vector<int> ids;
    std::vector<FloatMatrix> m;
    std::vector<FloatMatrix> v;
};

TEST_F(Optimizers, StepsMatchTheTextbookInDoublePrecision) {
    // The loop below repeats these as double literals, so change both together. There 0.2 is 1 -
    // Beta1, while 0.05 stands both for 1 - Beta2 and for the learning rate.
    const GradientDescentTrainingInfo info{.LearningRate = 0.05f, .Beta1 = 0.8f, .Beta2 = 0.95f, .Epsilon = 0.01f};
    std::mt19937 random(3);
    // The larger weight is updated in parts shared out over the workers.
    const Engine::Eigen::ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    for (const MatrixShape shape : {MatrixShape{9, 7}, {301, 157}}) {
        // Without clearing, the second shape would pass two ids with one gradient and be refused
        // for the count mismatch.
        ids.clear();
        m.clear();
        v.clear();
        AddWeight(RandomMatrix(shape, random));
        const FloatMatrix& weight = matrices.back();
        for (const bool adaMax : {false, true}) {
            // Steps count from 1 again for AdaMax, so its moments must restart at zero. The weight
            // itself goes on from where Adam left it, which is why `expected` is read from it
            // anew.
            m[0].Fill(0);
            v[0].Fill(0);
            std::vector<float> expected = ValuesOf(weight);
            std::vector<double> first(expected.size());
            std::vector<double> second(expected.size());
            // Counting starts at 1 because at step 0 the corrections 1 - 0.8^step and 1 -
            // 0.95^step would be zero divisors.
            for (int step = 1; step <= 6; ++step) {
                const FloatMatrix gradient = RandomMatrix(shape, random);
                (c.*(adaMax ? &IEngineContext::ApplyAdaMax : &IEngineContext::ApplyAdam))(step, ids, {&gradient}, m, v,
                                                                                          info);

                const std::vector<float> values = ValuesOf(gradient);
                for (size_t i = 0; i < expected.size(); ++i) {
                    const double g = values[i];
                    first[i] = 0.8 * first[i] + 0.2 * g;
                    second[i] = adaMax ? std::max(0.95 * second[i], std::abs(g)) : 0.95 * second[i] + 0.05 * g * g;
                    // At step 1 with g = 0.5, Adam's corrected moments are 0.5 and 0.25, so the
                    // weight moves by 0.05 * 0.5 / 0.51, about 0.049. AdaMax divides by 0.5
                    // itself, with neither epsilon nor correction, and moves by 0.05.
                    const double scale = adaMax ? second[i] : 0.01 + std::sqrt(second[i] / (1 - std::pow(0.95, step)));
                    expected[i] -= static_cast<float>(0.05 * first[i] / (1 - std::pow(0.8, step)) / scale);
                }
                ASSERT_THAT(ValuesOf(weight), AreNear(expected, 2e-6f))
                    << shape << ", step " << step << ", AdaMax " << adaMax;
            }
        }
    }
}

TEST_F(Optimizers, AdamSurvivesHugeGradientsOfEitherSign) {
    AddWeight(FloatMatrix(1, 5, 0.0f));
    const FloatMatrix gradient = MatrixOf(1, 5, {INFINITY, -INFINITY, 1e30f, -1e30f, 0});
    // The square of 1e30 overflows a float, and infinity over infinity would be NaN. A first step
    // is still expected to move by 0.001 against the gradient's sign, and a gradient of 0 to move
    // nothing.
    c.ApplyAdam(1, ids, {&gradient}, m, v, {});
    EXPECT_THAT(ValuesOf(matrices[0]), AreNear({-0.001f, 0.001f, -0.001f, 0.001f, 0}, 1e-6f));
}

TEST_F(Optimizers, DecayingMomentsNeverBecomeDenormal) {
    AddWeight(FloatMatrix(1, 1, 0.0f));
    const FloatMatrix gradient(1, 1, 0.0f);
    for (const bool adaMax : {false, true}) {
        // Both moments pass through the denormal range on the way to zero: the first within 1000 steps, the second,
        // which decays more slowly, within 20000.
        m[0](0, 0) = 1;
        // Starts near the smallest normal float, about 1.2e-38, because from 1 the slow decay
        // would not get there within the loop.
        v[0](0, 0) = 1e-30f;
        for (int step = 1; step < 20'000; ++step) {
            (c.*(adaMax ? &IEngineContext::ApplyAdaMax : &IEngineContext::ApplyAdam))(step, ids, {&gradient}, m, v, {});
            // Zero passes this check as a normal number does; only the range between them, slow on
            // many processors, is refused.
            ASSERT_NE(std::fpclassify(m[0](0, 0)), FP_SUBNORMAL) << "step " << step << ", AdaMax " << adaMax;
            ASSERT_NE(std::fpclassify(v[0](0, 0)), FP_SUBNORMAL) << "step " << step << ", AdaMax " << adaMax;
        }
    }
}

TEST_F(Optimizers, AMismatchStopsTheStepAndAWrongIdSkipsOneWeight) {
    const FloatMatrix one(1, 1, 1.0f);
    for (int i = 0; i < 3; ++i) {
        AddWeight(one);
    }
    const IEngineContext::MatrixList gradients = {&one, &one, &one};
    const auto moved = [&] {
        std::string flags;
        for (FloatMatrix& weights : matrices) {
            // Reading a weight also puts it back to 1, so each call reports only what moved since
            // the call before, one letter per matrix.
            flags += std::exchange(weights(0, 0), 1.0f) != 1.0f ? 'y' : 'n';
        }
        return flags;
    };

    c.ApplyAdam(1, ids, {&one}, m, v, {});
    EXPECT_TRUE(log.TakeError("ApplyAdam(#) - Weight / gradient count mismatch"));
    std::vector<FloatMatrix> none;
    c.ApplyAdaMax(1, ids, gradients, m, none, {});
    EXPECT_TRUE(log.TakeError("ApplyAdaMax(#) - Weight / U count mismatch"));
    // Covers both calls above: a wrong count is found before any weight is touched.
    EXPECT_EQ(moved(), "nnn");

    c.ApplyAdam(1, {ids[0], 99, ids[2]}, gradients, m, v, {});
    EXPECT_TRUE(log.TakeWarning("No node for weight"));
    EXPECT_EQ(moved(), "yny");
    c.ApplyAdam(1, {c.MakeInput(1.0f), ids[1], ids[2]}, gradients, m, v, {});
    EXPECT_TRUE(log.TakeWarning("Node is not a source tensor"));
    EXPECT_EQ(moved(), "nyy");

    // Replaces the matrix in its place, so the node of `ids[2]` now sees 9 x 9 values. The two
    // weights before it have already moved when the mismatch is found, and are not rolled back.
    matrices[2] = FloatMatrix(9, 9, 1.0f);
    c.ApplyAdam(1, ids, gradients, m, v, {});
    EXPECT_TRUE(log.TakeError("Gradient / weight shape mismatch"));
    EXPECT_EQ(moved(), "yyn");
    v[1] = FloatMatrix();
    c.ApplyAdam(1, ids, gradients, m, v, {});
    EXPECT_TRUE(log.TakeError("Gradient / V shape mismatch"));
    EXPECT_EQ(moved(), "ynn");
}

}  // namespace
}  // namespace Brackenwold::Testing
