/*
 * Checks the mean squared loss and the regularization loss that adds penalties on weight and bias
 * matrices to it. The fixture wires one loss over an output and a target input, both filled with
 * three rows of two columns. The tests then change the inputs, the matrices or the coefficients
 * and read the loss again. The penalties see the matrices through pointers, so a matrix has to
 * stay where it is while a loss over it is in use.
 */
#include "graph/losses/loss.h"

#include <cmath>

#include "graph/layers/layer_fixture.h"
#include "graph/losses/regularization_loss.h"

namespace Brackenwold::Testing {
namespace {

class Losses : public LayerFixture {
protected:
    Losses() {
        SetValues(output_, {1, 2, 3, 4, 5, 6});
        SetValues(targets_, {2, 2, 3, 1, 5, 4});
    }

    // The differences are -1, 0, 0, 3, 0 and 2, so the squares add up to 14 and the mean over six
    // elements is about 2.333.
    static constexpr float kMeanSquare = (1 + 9 + 4) / 6.0f;
    const Node output_ = Input(2);
    const Node targets_ = Input(2);
    const ObjectPtr<Loss> loss_ = CreateLoss({Head(), output_.Get(), targets_.Get()});
};

TEST_F(Losses, IsTheMeanOverRowsAndColumnsAndCopies) {
    EXPECT_FLOAT_EQ(loss_->GetLoss(), kMeanSquare);
    EXPECT_EQ(loss_->GetOutputDimension(), 1);
    const ObjectPtr<ILossInternal> copy = CopyOf(loss_);
    EXPECT_FLOAT_EQ(copy->GetLoss(), kMeanSquare);
    EXPECT_EQ(copy->GetLossInternal(), targets_.Get());

    EXPECT_FALSE(loss_->Instance("Instance", {}));
    EXPECT_TRUE(log_.TakeError("Expected 2 inputs, got 0"));
    EXPECT_FALSE(CreateLoss({Head(), output_.Get(), nullptr}));
    EXPECT_TRUE(log_.TakeError("class Brackenwold::Loss::ValidateParameters(#) - Invalid target values"));
}

TEST_F(Losses, AFailedPassIsNoPerfectScore) {
    // A good pass comes first, so that the failing one below could also be caught returning this
    // older result.
    loss_->GetLoss();
    // Four values make two rows of targets against three rows of output. The pass fails, and
    // GetLoss then gives a large value, since 0 would read as a perfect fit.
    SetValues(targets_, {1, 2, 3, 4});
    EXPECT_EQ(loss_->GetLoss(), 100000.0f);
    EXPECT_TRUE(log_.TakeError());
}

TEST_F(Losses, PenaltiesFollowTheirTensorsAndTheCoefficientsThatWereInUseWhenBuilt) {
    FloatMatrix first = MatrixOf(2, 2, {1, -2, 0, 1});
    FloatMatrix second = MatrixOf(1, 1, {-3});
    FloatMatrix bias = MatrixOf(1, 2, {0.5f, -1});
    const RegularizationLossCInfo info = {Head(), loss_.Get(), {&first, &second}, {&bias}};

    const auto all = ObjectFactory::CreateObject<RegularizationLoss>(info);
    all->SetRegularizationInfo({1, 10, 100, 1000});
    // In coefficient order: absolute weights 7 times 1, absolute biases 1.5 times 10, squared
    // weights 15 times 100, squared biases 1.25 times 1000.
    EXPECT_FLOAT_EQ(Output(all).at(0), kMeanSquare + 7 + 15 + 1500 + 1250);

    const auto defaults = ObjectFactory::CreateObject<RegularizationLoss>(info);
    EXPECT_NEAR(Output(defaults).at(0) - kMeanSquare, 16.25e-6, 1e-6);
    // The loss has already run with its default coefficients, which penalize squares only, so new
    // values scale those terms but add no absolute ones. With the -3 set to 0 the weight squares
    // sum to 6, and 2 * 6 gives the 12; the absolute terms would have added 5.5.
    defaults->SetRegularizationInfo({1, 1, 2, 0});
    second(0, 0) = 0;
    EXPECT_FLOAT_EQ(Output(defaults).at(0), kMeanSquare + 12);

    const auto none =
        ObjectFactory::CreateObject<RegularizationLoss>(RegularizationLossCInfo{Head(), loss_.Get(), {}, {}});
    EXPECT_EQ(Output(none).at(0), loss_->GetLoss());
}

TEST_F(Losses, APenaltyOverManyTensorsCountsEachOfThemOnce) {
    // Squares of distinct powers of two, so that a term lost or counted twice shows in the exact sum.
    std::vector<FloatMatrix> tensors;
    for (const float value : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f}) {
        tensors.push_back(MatrixOf(1, 1, {value}));
    }
    for (const size_t count : {2, 3, 4, 5, 7}) {
        RegularizationLossCInfo info = {Head(), loss_.Get(), {}, {}};
        float expected = 0;
        for (size_t i = 0; i < count; ++i) {
            info.WeightTensors.push_back(&tensors[i]);
            expected += tensors[i](0, 0) * tensors[i](0, 0);
        }
        const auto penalty = ObjectFactory::CreateObject<RegularizationLoss>(info);
        penalty->SetRegularizationInfo({0, 0, 1, 0});
        EXPECT_FLOAT_EQ(Output(penalty).at(0), kMeanSquare + expected) << count << " tensors";
    }
}

TEST_F(Losses, APenaltyOverTensorsOfMixedShapesCountsEachOfThemOnce) {
    // Small tensors of one row count are measured together and large ones alone; each holds one power of two in its
    // last element, so that a tensor lost, counted twice or read at the wrong place shows in the exact sum.
    const std::vector<MatrixShape> shapes = {{1, 1}, {2, 1},   {1, 1}, {33, 32}, {2, 1},
                                             {1, 3}, {32, 32}, {2, 2}, {32, 33}, {32, 1}};
    std::vector<FloatMatrix> tensors;
    // The loss keeps the addresses of the elements, and without the reserve a growing vector would
    // move them.
    tensors.reserve(shapes.size());
    RegularizationLossCInfo info = {Head(), loss_.Get(), {}, {}};
    float expected = 0;
    for (const MatrixShape shape : shapes) {
        FloatMatrix& tensor = tensors.emplace_back(shape.Rows, shape.Columns, 0.0f);
        // The size already counts the new tensor, so the values run from 2 for the first to 1024
        // for the tenth.
        const float value = std::ldexp(1.0f, static_cast<int>(tensors.size()));
        tensor(shape.Rows - 1, shape.Columns - 1) = value;
        expected += value * value;
        info.WeightTensors.push_back(&tensor);
    }
    const auto penalty = ObjectFactory::CreateObject<RegularizationLoss>(info);
    penalty->SetRegularizationInfo({0, 0, 1, 0});
    EXPECT_FLOAT_EQ(Output(penalty).at(0), kMeanSquare + expected);
    const auto absolute = ObjectFactory::CreateObject<RegularizationLoss>(info);
    // Absolute values alone: 2 + 4 + ... + 1024 = 2046.
    absolute->SetRegularizationInfo({1, 0, 0, 0});
    EXPECT_FLOAT_EQ(Output(absolute).at(0), kMeanSquare + 2046);
}

}  // namespace
}  // namespace Brackenwold::Testing
