/*
 * Checks the geometry of convolution, pooling and unpooling layers: how sizes pass from layer to
 * layer, which settings are refused, and how tensors are shared, copied and mutated. Image layers
 * carry width, height and channels, so a later layer can give -1 and take its size from its input,
 * while a plain input has only a dimension and needs the size spelled out. Layers that cannot be
 * made come back null with a message in the log. Many refused sizes are chosen so that 32-bit
 * arithmetic would overflow.
 */
#include "graph/layers/conv2d_layer.h"
#include "graph/layers/genetic_operation.h"
#include "graph/layers/layer_fixture.h"

namespace Brackenwold::Testing {
namespace {

using ImageLayers = LayerFixture;
constexpr Conv2DLayerType kTranspose = Conv2DLayerType::Conv2DTranspose;
// Takes its size from the input. A 1 x 1 filter with stride 1 keeps width and height, which makes
// this layer a probe for the shape before it.
constexpr Conv2DInfo kPointwise = {-1, -1, -1, 1, 1, 1, 1, 1};

TEST_F(ImageLayers, SizesFollowThroughAChain) {
    // The three sizes are checked through the info of a following layer, through the dimension and
    // through a real run, whose output has two rows.
    const auto expectImage = [&](const Node& node, int width, int height, int channels) {
        const ObjectPtr<Conv2DLayer> next = Convolution(node, kPointwise);
        EXPECT_EQ(next->GetInfo(), (Conv2DInfo{width, height, channels, 1, 1, 1, 1, 1}));
        EXPECT_EQ(node->GetOutputDimension(), width * height * channels);
        EXPECT_EQ(std::ssize(Output(node)), 2 * width * height * channels);
    };
    // Width is (16 - 4) / 2 + 1 = 7 and height (7 - 3) / 1 + 1 = 5, as the two strides differ.
    const Node convolution = Convolution(Input(16 * 7 * 2), {16, 7, 2, 4, 3, 2, 1, 3});
    const Node pooling = Pooling(convolution);
    expectImage(convolution, 7, 5, 3);
    // Pooling halves each side and rounds up, so 7 x 5 becomes 4 x 3. Unpooling doubles that to 8
    // x 6 and does not return to 7 x 5.
    expectImage(pooling, 4, 3, 3);
    expectImage(Unpooling(pooling, pooling), 8, 6, 3);
    // Transposed, the width is (4 - 1) * 2 + 4 = 10 and the height (3 - 1) * 3 + 2 = 8.
    expectImage(Convolution(pooling, {-1, -1, -1, 4, 2, 2, 3, 1}, kTranspose), 10, 8, 1);
    expectImage(Convolution(pooling, {1, 1, 1, 2, 2, 1, 1, 1}), 3, 2, 1);  // The given size gives way.
    // The channels follow from the dimension: 48 / (4 * 4) = 3.
    expectImage(Pooling(Input(48), 4, 4), 2, 2, 3);

    // (5 - 2) / 2 leaves a remainder. This is only a warning, and the width is rounded down to 1 +
    // 1 = 2.
    const Node uneven = Convolution(Input(5), {5, 1, 1, 2, 1, 2, 1, 1});
    EXPECT_TRUE(log_.TakeWarning("ValidateParameters(#) - Layer - Convolution does not evenly divide input."));
    expectImage(uneven, 2, 1, 1);
}

TEST_F(ImageLayers, UnusableConvolutionsAreRefused) {
    const Node plain = Input(16);
    // A layer with a shape of its own, 4 x 4 with one channel. A given size of 16 x 1 also makes
    // 16 values and would fit a filter 8 wide, but the layer's shape is the one that counts.
    const Node image = Pooling(Input(64), 8, 8);
    // The rest of each case is valid up to the check it aims at. The limit covers weights as well
    // as outputs: 2^24 filters over 16 channels need 2^28 weights, though the output has only 2^24
    // values.
    const struct {
        Node Input;
        Conv2DInfo Info;
        const char* Message;
        Conv2DLayerType Type = Conv2DLayerType::Conv2D;
    } cases[] = {
        {nullptr, kPointwise, "class Brackenwold::Conv2DLayer::ValidateParameters(#) - Layer - Invalid input"},
        {plain, {4, 4, 1, 2, 2, 0, 1, 1}, "Stride must be >= 1"},
        {plain, {4, 0, 1, 2, 2, 1, 1, 1}, "Input width / height / channels cannot be zero"},
        {plain, {4, 4, -1, 2, 2, 1, 1, 1}, "must be preceeded by a conv2D, pool, or unpool layer"},
        {plain,
         {3, 2, 1, 2, 2, 1, 1, 1},
         "Expected value of 6 for conv2d input dimension [W: 3] [H: 2] [C: 1]. Got 16"},
        {plain, {65536, 65536, 1, 2, 2, 1, 1, 1}, "Expected value of 4294967296"},
        {plain, {INT32_MAX, INT32_MAX, INT32_MAX, 2, 2, 1, 1, 1}, "Invalid input dimension"},
        {plain, {4, 4, 1, 0, 2, 1, 1, 1}, "must be >= 1"},
        {plain, {4, 4, 1, 2, 2, 1, 1, -1}, "must be >= 1"},
        {plain, {4, 4, 1, 5, 2, 3, 1, 1}, "larger than the input"},  // Truncating division would give a width of 1.
        {image, {16, 1, 1, 8, 1, 1, 1, 1}, "larger than the input [W: 4] [H: 4]"},
        {plain, {4, 4, 1, 1, 1, 1, 1, 1 << 28}, "too large"},
        {plain, {1, 1, 16, 1, 1, 1, 1, 1 << 24}, "too large"},
        {plain, {4, 4, 1, 2, 2, INT32_MAX, INT32_MAX, 1}, "too large", kTranspose},
        {plain, {4, 4, 1, INT32_MAX, INT32_MAX, 1, 1, 1}, "too large", kTranspose},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Convolution(c.Input, c.Info, c.Type)) << c.Message;
        EXPECT_TRUE(log_.TakeError(c.Message));
    }
}

TEST_F(ImageLayers, UnusablePoolingIsRefused) {
    EXPECT_FALSE(Pooling(Input(48)));
    EXPECT_TRUE(log_.TakeError("Input width and height must be specified if input is not a Conv2D layer"));
    // 48 is not a multiple of 5 * 5. In the next case 65536 * 65536 is 2^32, which would wrap to 0
    // in 32 bits.
    EXPECT_FALSE(Pooling(Input(48), 5, 5));
    EXPECT_TRUE(log_.TakeError("Expected input dimension to be a multiple of 25, got 48"));
    EXPECT_FALSE(Pooling(Input(48), 65536, 65536));
    EXPECT_TRUE(log_.TakeError("multiple of 4294967296"));
    // The convolution puts out 3 x 3, so the given height of 4 contradicts it.
    EXPECT_FALSE(Pooling(Convolution(Input(16), {4, 4, 1, 2, 2, 1, 1, 1}), 3, 4));
    EXPECT_TRUE(log_.TakeError("specify -1 for the width and heigh to be auto calculated."));
    // The pooled image is 2 x 2 with 3 channels, so 12 values are expected.
    EXPECT_FALSE(Unpooling(Input(13), Pooling(Input(48), 4, 4)));
    EXPECT_TRUE(log_.TakeError("Invalid input dimension. Expected 12 based on pooling layer, got 13"));

    // A 1 x 1 image with 2^27 channels is still accepted, but doubling both sides would make 2^29
    // values.
    const Node wide = Pooling(CreateComponentInput({Head(), 1 << 27}), 1, 1);
    EXPECT_FALSE(Unpooling(wide, wide));
    EXPECT_TRUE(log_.TakeError("too large"));
}

TEST_F(ImageLayers, AnInstanceMustFitTheSharedTensors) {
    // Pooling halves both sides, so the input is made twice as wide and high to give size x size
    // with these channels.
    const auto image = [&](int size, int channels) {
        return Pooling(Input(4 * size * size * channels), 2 * size, 2 * size);
    };
    const ObjectPtr<IConv2DLayer> plain = Convolution(image(2, 2), kPointwise, Conv2DLayerType::Conv2D);
    const ObjectPtr<IConv2DLayer> biased = Convolution(image(2, 2), kPointwise);

    // A 1 x 1 filter does not depend on the image size, so the shared tensors also fit a 3 x 3
    // image. The number of channels has to stay at 2, since there is a filter matrix for each.
    EXPECT_EQ(Output(plain->InstanceLayer("Larger", image(3, 2).Get())).size(), 2u * 3 * 3);
    for (const int channels : {1, 3}) {
        EXPECT_FALSE(plain->InstanceLayer("Instance", image(2, channels).Get()));
        EXPECT_TRUE(log_.TakeError("Instance - Input does not fit the tensors of 'Layer'"));
    }
    // The bias has a value for each output position, 4 for a 2 x 2 image against 9 here, so this
    // layer cannot be shared across sizes.
    EXPECT_FALSE(biased->InstanceLayer("Instance", image(3, 2).Get()));
    EXPECT_TRUE(log_.TakeError("does not fit"));

    // The same geometry, but one tensor fewer.
    Trainable(biased)->CopyTensorsFrom(Trainable(plain).Get(), 1.0f);
    EXPECT_TRUE(log_.TakeError("not the same size"));
}

TEST_F(ImageLayers, PoolingLayersCopyWithTheirSettings) {
    const Node convolution = Convolution(Input(20), {5, 4, 1, 2, 2, 1, 1, 2});
    // One layer was given its size, has odd sides and averages, while the other takes its size
    // from a convolution. A copy that lost a setting would give a different size or output.
    for (const Node& pooling : {Pooling(Input(30), 5, 3, PoolType::Average), Pooling(convolution)}) {
        for (const Node& node : {pooling, Unpooling(Input(pooling->GetOutputDimension()), pooling)}) {
            EXPECT_EQ(Output(CopyOf(node)), Output(node));
            EXPECT_EQ(Output(InstanceOf(node)), Output(node));
            // The list of inputs is empty, so there is nothing to connect the copy to.
            EXPECT_FALSE(node->DeepCopy("Copy", {}));
            EXPECT_TRUE(log_.TakeError());
        }
    }
}

TEST_F(ImageLayers, AConvolutionsNeuronIsOneFilterMatrixAndTheBiasOfItsChannel) {
    // Two input and three output channels make six filter matrices, numbered 0 to 5, so the bias
    // is tensor 6. It holds 2 positions times 3 channels.
    const Trainable layer = Convolution(Input(6), {3, 1, 2, 2, 1, 1, 1, 3});
    GeneticOperation operation;
    layer->Mutate(3, {.Target = GeneticTarget::Neurons}, operation);
    std::vector<GeneChange> changes = operation.GetChanges();
    for (GeneChange& change : changes) {
        // The amounts are left out of the comparison, which is only about which values were
        // touched.
        change.Delta = 0;
    }
    // Matrix 3 is the second of the two for output channel 1, as 3 / 2 = 1. That channel has its
    // bias at column 1 for the first position and at 1 + 3 = 4 for the second.
    EXPECT_EQ(changes, (std::vector<GeneChange>{{3, 0, 0}, {3, 0, 1}, {6, 0, 1}, {6, 0, 4}}));
}

}  // namespace
}  // namespace Brackenwold::Testing
