/*
 * Runs dense and convolutional network arithmetic directly on Eigen matrices. Each factory builds
 * its matrices once and moves them into the returned closure, so that a call only computes. A
 * dense training call fills the layers' values going forward, then walks back, turning the
 * gradient at a layer's output into those of its weights, biases and input before Adam changes
 * that layer. The convolutions are reduced to products of matrices shaped like unrolled image
 * patches. State carries over from call to call: weights, moments and step count, or the patches.
 */
#include "floors.h"

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <cmath>

namespace Brackenwold::Bench {
namespace {

using Eigen::MatrixXf;
using Eigen::RowVectorXf;

/// The trainer's defaults: the learning rate, the decays of the moments and the L2 penalty of weights and biases.
constexpr float kLearningRate = 0.001f;
constexpr float kBeta1 = 0.9f;
constexpr float kBeta2 = 0.999f;
constexpr float kEpsilon = 1e-8f;
constexpr float kPenalty = 0.000001f;

/// Adam's factors that undo the moments' bias towards zero in its first steps.
struct Corrections {
    // Steps count from 1, as step 0 would divide by zero. At step 1 the factors are about 10 and
    // 1000, and both approach 1 as the powers fade.
    explicit Corrections(int step)
        : First(static_cast<float>(1 / (1 - std::pow(double{kBeta1}, step)))),
          Second(static_cast<float>(1 / (1 - std::pow(double{kBeta2}, step)))) {}

    float First;
    float Second;
};

template <class Values>
struct Trained {
    // Gradient copies the initial values just to get their shape, and is overwritten before the
    // first update reads it. The moments must start at zero, which Corrections relies on.
    explicit Trained(const Values& initial)
        : Value(initial), Gradient(initial), Mean(0.0f * initial), Square(0.0f * initial) {}

    // Gradient must be filled for this step first. The __restrict pointers promise that the arrays
    // do not overlap, which holds because each belongs to its own matrix, and lets the loop be
    // vectorised.
    void ApplyAdam(const Corrections& corrections) {
        // One pass over the four arrays, which also adds the gradient of the penalty.
        float* __restrict value = Value.data();
        float* __restrict mean = Mean.data();
        float* __restrict square = Square.data();
        const float* __restrict gradient = Gradient.data();
        for (Eigen::Index i = 0, size = Value.size(); i < size; ++i) {
            // The penalty kPenalty * value² has the derivative 2 * kPenalty * value, taken here
            // before the value changes.
            const float g = gradient[i] + 2 * kPenalty * value[i];
            mean[i] += (1 - kBeta1) * (g - mean[i]);
            square[i] += (1 - kBeta2) * (g * g - square[i]);
            // In the first step with g = 2, mean is 0.2 and square 0.004. Corrected they are 2 and
            // 4, so the value moves by 0.001 * 2 / 2, the learning rate itself.
            value[i] -=
                kLearningRate * mean[i] * corrections.First / (std::sqrt(square[i] * corrections.Second) + kEpsilon);
        }
    }

    Values Value;
    Values Gradient;
    Values Mean;
    Values Square;
};

class Dense {
public:
    // weights_[i] and biases_[i] lead from values_[i] to values_[i + 1], so the widths 32, 64, 64,
    // 8 give four value matrices and three layers.
    Dense(const DenseNetwork& network, int rows) : hidden_(network.Hidden) {
        for (size_t i = 0; i < network.Widths.size(); ++i) {
            const int width = network.Widths[i];
            values_.emplace_back(MatrixXf::Random(rows, width));
            gradients_.emplace_back(rows, width);
            if (i > 0) {
                weights_.emplace_back(0.1f * MatrixXf::Random(network.Widths[i - 1], width));
                biases_.emplace_back(0.1f * RowVectorXf::Random(width));
            }
        }
        // Keeps the random output as a fixed target before Forward overwrites it.
        target_ = values_.back();
    }

    void Forward() {
        for (size_t i = 0; i < weights_.size(); ++i) {
            MatrixXf& out = values_[i + 1];
            if (out.rows() == 1) {
                // As vectors, for which Eigen has a quicker product and which need no broadcast.
                Eigen::Map<RowVectorXf> row(out.data(), out.cols());
                row = biases_[i].Value;
                row.noalias() += Eigen::Map<RowVectorXf>(values_[i].data(), values_[i].cols()) * weights_[i].Value;
            } else {
                out.rowwise() = biases_[i].Value;
                // Writing without a temporary is valid because out is neither of the operands.
                out.noalias() += values_[i] * weights_[i].Value;
            }
            // The last layer stays linear.
            if (i + 1 == weights_.size()) {
                break;
            }
            if (hidden_ == Activation::Tanh) {
                out = out.array().tanh();
            } else {
                out = out.cwiseMax(0.0f);
            }
        }
        benchmark::DoNotOptimize(values_.back().data());
        benchmark::ClobberMemory();
    }

    void Train() {
        const Corrections corrections(++step_);
        Forward();
        // The mean is over all elements, so 64 rows of 8 outputs scale the difference by 2 / 512.
        gradients_.back() = (values_.back() - target_) * (2.0f / static_cast<float>(target_.size()));
        for (size_t i = weights_.size(); i-- > 0;) {
            const MatrixXf& incoming = gradients_[i + 1];
            weights_[i].Gradient.noalias() = values_[i].transpose() * incoming;
            biases_[i].Gradient = incoming.colwise().sum();
            if (i > 0) {
                // Must precede ApplyAdam below, since this gradient needs the weights that Forward
                // used. The network's input, at i = 0, needs none.
                gradients_[i].noalias() = incoming * weights_[i].Value.transpose();
                if (hidden_ == Activation::Tanh) {
                    // The derivative of tanh follows from its stored output y as 1 - y².
                    gradients_[i].array() *= 1.0f - values_[i].array().square();
                } else {
                    PassWherePositive(values_[i], gradients_[i]);
                }
            }
            weights_[i].ApplyAdam(corrections);
            biases_[i].ApplyAdam(corrections);
        }
    }

private:
    /// A plain loop, since Eigen does not vectorise `select`.
    static void PassWherePositive(const MatrixXf& values, MatrixXf& gradients) {
        const float* __restrict value = values.data();
        float* __restrict gradient = gradients.data();
        for (Eigen::Index i = 0, size = values.size(); i < size; ++i) {
            gradient[i] = value[i] > 0.0f ? gradient[i] : 0.0f;
        }
    }

    Activation hidden_;
    int step_ = 0;
    std::vector<MatrixXf> values_;
    std::vector<MatrixXf> gradients_;
    std::vector<Trained<MatrixXf>> weights_;
    std::vector<Trained<RowVectorXf>> biases_;
    MatrixXf target_;
};

struct Convolution {
    Convolution(int positions, int patchSize, int channels)
        : Patches(MatrixXf::Random(positions, patchSize)),
          Filters(MatrixXf::Identity(patchSize, channels)),
          Output(positions, channels),
          FilterGradient(patchSize, channels) {}

    void Multiply() {
        Output.noalias() = Patches * Filters;
        // Output doubles as the incoming gradient. This product has to come before Patches is
        // overwritten.
        FilterGradient.noalias() = Patches.transpose() * Output;
        // In place, which spares the cache. These filters keep the values from growing.
        Patches.noalias() = Output * Filters.transpose();
        benchmark::ClobberMemory();
    }

    MatrixXf Patches;
    MatrixXf Filters;
    MatrixXf Output;
    MatrixXf FilterGradient;
};

}  // namespace

Iteration InferFloor(const DenseNetwork& network, int rows) {
    return [dense = Dense(network, rows)]() mutable { dense.Forward(); };
}

Iteration TrainFloor(const DenseNetwork& network, int rows) {
    return [dense = Dense(network, rows)]() mutable { dense.Train(); };
}

Iteration TrainFloor(ConvNetwork network, int rows) {
    std::vector<Convolution> layers;
    int size = network.kImageSize;
    for (size_t i = 1; i < std::size(network.kChannels); ++i) {
        // An unpadded filter fits size - 4 times along a side: 28 gives 24 positions, halved by
        // pooling to 12, then 8 and 4. One image thus has 576 patches of 25 values, then 64
        // patches of 400.
        size -= network.kFilterSize - 1;
        layers.emplace_back(rows * size * size, network.kFilterSize * network.kFilterSize * network.kChannels[i - 1],
                            network.kChannels[i]);
        size /= 2;
    }
    return [layers]() mutable {
        for (Convolution& layer : layers) {
            layer.Multiply();
        }
    };
}

}  // namespace Brackenwold::Bench
