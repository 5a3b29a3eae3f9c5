/*
 * Builds small networks through the C interface, gives them chosen weights and compares their
 * outputs with values computed by hand. The fixture owns a CPU context and a log capture, and its
 * helpers make inputs and layers. SetWeights loads a serialized record into a layer through a
 * memory buffer, and Output executes a node and copies the result out. A test that provokes an
 * error has to take it from the log, because the fixture ends by requiring a quiet one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "brackenwold/c_api.h"
#include "support/layer_records.h"
#include "support/log_capture.h"
#include "support/matrix_values.h"
#include "support/owned_handle.h"

namespace Brackenwold::Testing {
namespace {

using Floats = std::vector<float>;

// Three filler bytes lie between the two fields. Neurons sets them to 9, so a library that read
// StaticInstance as a wider word would not find the 0 given there.
static_assert(offsetof(NeuronLayerCInfoFlat, Type) == offsetof(NeuronLayerCInfoFlat, StaticInstance) + 4);
static_assert(offsetof(Conv2DLayerCInfoFlat, Activation) == offsetof(Conv2DLayerCInfoFlat, Type) + 1);

auto IsNear(const Floats& expected) {
    return testing::Pointwise(testing::FloatNear(1e-5f), expected);
}

void SetValues(BrackenwoldHandle input, const Floats& values) {
    BufferInput_SetValues(input, values.data(), std::ssize(values));
}

// The temporary Owned holds the result matrix until its values are copied, then gives up the
// reference.
Floats Output(BrackenwoldHandle node) {
    return ValuesOf(Owned(GraphNode_Execute(node)));
}

void SetWeights(BrackenwoldHandle layer, const Bytes& record) {
    const Owned buffer = MemoryBuffer_CreateInstance();
    MemoryBuffer_SetData(buffer, record.data(), std::ssize(record));
    EXPECT_EQ(Serializable_Deserialize(layer, buffer), 0);
}

class FlatLayers : public testing::Test {
protected:
    // Runs before the members are destroyed, so messages from releasing context_ come too late to
    // be seen here.
    ~FlatLayers() override { EXPECT_TRUE(log_.IsQuiet()); }

    // The values may fill several rows: six values with dimension 3 make two.
    Owned Input(int dimension, const Floats& values) {
        const BufferInputCInfoFlat info = {"Input", context_, dimension};
        Owned input = BufferInput_CreateInstance(&info);
        SetValues(input, values);
        return input;
    }

    Owned Neurons(BrackenwoldHandle input, uint8_t type, int count, uint8_t activation) {
        const NeuronLayerCInfoFlat info = {"Layer", context_, input, 0, {9, 9, 9}, type, count, activation, 1.0f};
        return NeuronLayer_CreateInstance(&info);
    }

    LogCapture log_;
    Owned context_ = Context_CreateInstance(BRACKENWOLD_DEVICE_CPU);
};

TEST_F(FlatLayers, DenseNetworkAndItsLossGiveHandComputedValues) {
    const Owned input = Input(3, {1, 2, 3, -1, 0, 2});
    const Owned hidden = Neurons(input, BRACKENWOLD_NEURON_LAYER_LINEAR, 2, BRACKENWOLD_ACTIVATION_RELU);
    const Owned output = Neurons(hidden, BRACKENWOLD_NEURON_LAYER_LINEAR_NO_BIAS, 1, BRACKENWOLD_ACTIVATION_NONE);
    // One row per input, one column per neuron. The first neuron gives 1*1 + 2*2 - 3*1 + 0.5 = 2.5
    // for the first row and -1 + 0 - 2 + 0.5 = -2.5 for the second, which ReLU cuts to 0. The
    // output layer then gives 2*2.5 - 3*2 = -1 and 2*0 - 3*2 = -6.
    SetWeights(hidden, NeuronLayerRecord({{3, 2, {1, -1, 2, 0.5f, -1, 1}}, {1, 2, {0.5f, -1}}}));
    SetWeights(output, NeuronLayerRecord({{2, 1, {2, -3}}}));

    EXPECT_THAT(Output(hidden), IsNear({2.5f, 2, 0, 2}));
    EXPECT_THAT(Output(output), IsNear({-1, -6}));

    const Owned targets = Input(1, {1, -2});
    const LossCInfoFlat info = {"Loss", context_, output, targets};
    const Owned loss = Loss_CreateInstance(&info);
    // The mean of the squared errors (-1 - 1)^2 and (-6 + 2)^2.
    EXPECT_FLOAT_EQ(Loss_GetLoss(loss), (4 + 16) / 2.0f);

    // Uses the weights of hidden on another input: 2 + 0.5 = 2.5, and 0.5 - 1 = -0.5 becomes 0.
    // The input's handle is a temporary, so the instance itself must keep that node alive.
    const Owned instance = NeuronLayer_InstanceLayer(hidden, "Instance", Input(3, {0, 1, 0}));
    EXPECT_THAT(Output(instance), IsNear({2.5f, 0}));
    NeuronLayer_SetRandomWeights(output);
    EXPECT_THAT(Output(output), testing::Not(IsNear({-1, -6})));
}

TEST_F(FlatLayers, LstmCarriesItsStateOverTwoSteps) {
    const Owned input = Input(1, {1});
    const Owned lstm = Neurons(input, BRACKENWOLD_NEURON_LAYER_LSTM, 1, BRACKENWOLD_ACTIVATION_NONE);
    std::vector<Tensor> tensors;
    // W, U and b of the forget, input, output and candidate gates.
    for (const float value : {0.5f, 0.25f, 0.1f, -0.4f, 0.6f, 0.2f, 0.3f, -0.7f, 0.05f, 0.8f, 0.9f, -0.3f}) {
        tensors.push_back({1, 1, {value}});
    }
    SetWeights(lstm, NeuronLayerRecord(tensors));

    // c = sigmoid(-0.2) tanh(0.5) = 0.208029, h = sigmoid(0.35) tanh(c).
    EXPECT_THAT(Output(lstm), IsNear({0.120303f}));
    EXPECT_THAT(Output(lstm), IsNear({0.120303f})) << "executing must not advance the state";

    NeuronLayer_Step(lstm);
    SetValues(input, {-2});
    // The kept state counts now: the forget gate is sigmoid(-1 + 0.25*0.120303 + 0.1) = 0.295270,
    // so c = 0.295270*0.208029 - 0.745012*0.945942 = -0.643313, and h = 0.346556 tanh(c).
    EXPECT_THAT(Output(lstm), IsNear({-0.196550f}));

    NeuronLayer_Reset(lstm);
    // With h and c back at zero, the same input gives c = sigmoid(1) tanh(-1.9) = -0.699066 and h
    // = sigmoid(-0.55) tanh(c).
    EXPECT_THAT(Output(lstm), IsNear({-0.220900f}));
}

TEST_F(FlatLayers, ConvolutionPoolingAndUnpoolingGiveHandComputedImages) {
    const Owned input = Input(15, {1, 2, 0, 3, 1,  //
                                   0, 1, 4, 0, 2,  //
                                   2, 0, 1, 1, 5});
    const Conv2DLayerCInfoFlat info = {
        "Conv", context_, BRACKENWOLD_CONV2D_WITH_BIAS, BRACKENWOLD_ACTIVATION_RELU, input, 5, 3, 1, 2, 2, 1, 1, 2, 1};
    const Owned convolution = Conv2DLayer_CreateInstance(&info);
    // There is one bias per output value, not per channel: 4 by 2 positions with 2 channels make
    // 16.
    Tensor bias = {1, 16, Floats(16)};
    bias.Values.front() = -0.5f;
    bias.Values.back() = 5;
    SetWeights(convolution,
               Conv2DLayerRecord(1, {5, 3, 1, 2, 2, 1, 1, 2}, {{2, 2, {1, 2, 0, -1}}, {2, 2, {0, 1, 1, 0}}, bias}));
    // The two channels alternate. The first position gives 1*1 + 2*2 + 0*0 - 1*1 - 0.5 = 3.5 and 2
    // + 0 = 2. The next gives 2 + 0 - 4 = -2 in the first channel, cut to 0 by ReLU. The very last
    // value is 2 + 1 + 5 = 8.
    EXPECT_THAT(Output(convolution), IsNear({3.5f, 2, 0, 1, 6, 7, 3, 1, 2, 3, 8, 4, 3, 1, 0, 8}));

    const auto expectPooling = [&](int32_t type, const Floats& pooled, const Floats& unpooled) {
        const PoolingLayerCInfoFlat poolingInfo = {"Pool", context_, convolution, type, -1, -1};
        const Owned pooling = PoolingLayer_CreateInstance(&poolingInfo);
        const UnpoolingLayerCInfoFlat unpoolingInfo = {"Unpool", context_, pooling, pooling};
        EXPECT_THAT(Output(pooling), IsNear(pooled));
        EXPECT_THAT(Output(Owned(UnpoolingLayer_CreateInstance(&unpoolingInfo))), IsNear(unpooled));
    };
    // The first channel of the left 2 by 2 block holds 3.5, 0, 2 and 8. The maximum 8 goes back to
    // its own place with zeros around it, while the average 13.5 / 4 = 3.375 is repeated over all
    // four places.
    expectPooling(BRACKENWOLD_POOL_MAX, {8, 4, 6, 8}, {0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 8, 4, 0, 0, 0, 8});
    // The type is a whole 32-bit word: every value but 0 averages.
    for (const int32_t average : {int32_t{BRACKENWOLD_POOL_AVERAGE}, 256, -256, INT32_MIN}) {
        SCOPED_TRACE(average);
        expectPooling(average, {3.375f, 2.5f, 3, 4.25f},
                      {3.375f, 2.5f, 3.375f, 2.5f, 3, 4.25f, 3, 4.25f, 3.375f, 2.5f, 3.375f, 2.5f, 3, 4.25f, 3, 4.25f});
    }
}

TEST_F(FlatLayers, TransposedConvolutionSpreadsEachPixelOverTheReversedFilter) {
    const Owned input = Input(4, {1, 2, 3, 4});
    const Conv2DLayerCInfoFlat info = {
        "Conv", context_, BRACKENWOLD_CONV2D_TRANSPOSE, BRACKENWOLD_ACTIVATION_NONE, input, 2, 1, 2, 2, 1, 2, 1, 1, 1};
    const Owned convolution = Conv2DLayer_CreateInstance(&info);
    SetWeights(convolution, Conv2DLayerRecord(2, {2, 1, 2, 2, 1, 1, 1, 1}, {{1, 2, {1, 10}}, {1, 2, {100, 1000}}}));
    const Owned instance = Conv2DLayer_InstanceLayer(convolution, "Instance", input);
    // The first pixel (1, 2) gives 1*10 + 2*1000 = 2010 and then 1*1 + 2*100 = 201. The second,
    // (3, 4), fills the other two places in the same way.
    EXPECT_THAT(Output(instance), IsNear({2010, 201, 4030, 403}));

    Conv2DLayer_SetRandomWeights(convolution);
    // Only the original was given new weights, so the drop from 2010 shows that the instance
    // shares them.
    EXPECT_LT(Output(instance)[0], 100);
}

TEST_F(FlatLayers, ParameterDrawsAroundItsMean) {
    const ParameterCInfoFlat info = {"Parameter", context_, 3, 100.0f, 0.01f};
    const Owned parameter = Parameter_CreateInstance(&info);
    const Floats first = Output(parameter);
    Parameter_SetRandomWeights(parameter);
    EXPECT_NE(Output(parameter), first);
    EXPECT_THAT(Output(parameter), testing::Pointwise(testing::FloatNear(0.1f), Floats(3, 100.0f)));
}

TEST_F(FlatLayers, AGraphOfEveryKindCopiesInstancesAndReloads) {
    const char* definition = R"({"Name": "Graph", "SequenceLength": 2, "Nodes": [
        {"Name": "Image", "Type": "Parameter", "Parameters": {"Dimension": 24}},
        {"Name": "Pool", "Type": "PoolingLayer",
         "Parameters": {"Input": "Image", "Type": "Max", "InputWidth": 4, "InputHeight": 3}},
        {"Name": "Conv", "Type": "Conv2DLayer", "Parameters": {
            "Input": "Pool", "Type": "Conv2DWithBias", "FilterWidth": 1, "FilterHeight": 1, "OutputChannels": 2}},
        {"Name": "Again", "Type": "Conv2DLayerInstance", "Parameters": {"Input": "Conv", "Instance": "Conv"}},
        {"Name": "Unpool", "Type": "UnpoolingLayer", "Parameters": {"Input": "Again", "PoolingLayer": "Pool"}},
        {"Name": "Dense", "Type": "NeuronLayer", "Parameters": {"Input": "Unpool", "Type": "Linear", "NeuronCount": 3}},
        {"Name": "Zeros", "Type": "BufferInput", "Parameters": {"Dimension": 2}},
        {"Name": "Memory", "Type": "NeuronLayer", "Parameters": {"Input": "Zeros", "Type": "LSTM", "NeuronCount": 3}},
        {"Name": "Both", "Type": "Concat", "Parameters": {"Inputs": ["Dense", "Memory"]}}]})";
    const GraphCInfoFlat info = {nullptr, context_};
    const auto outputOf = [](BrackenwoldHandle graph) { return Output(Owned(Graph_GetOutputNode(graph, 0))); };
    const Owned graph = Graph_CreateFromDefinition(&info, definition);
    const Floats before = outputOf(graph);
    // Three values come from Dense and three from Memory.
    ASSERT_EQ(before.size(), 6u);

    const Owned copy = Graph_DeepCopy(graph);
    const Owned instance = Graph_Instance(graph);
    // Has weights of its own until the record replaces them.
    const Owned reloaded = Graph_CreateFromDefinition(&info, definition);
    const Owned record = MemoryBuffer_CreateInstance();
    EXPECT_EQ(Serializable_Serialize(graph, record), 0);
    MemoryBuffer_ResetReadPosition(record);
    EXPECT_EQ(Serializable_Deserialize(reloaded, record), 0);

    Graph_SetRandomWeights(graph);
    EXPECT_NE(outputOf(graph), before);
    // The instance shares the graph's weights and follows the change. The deep copy and the
    // reloaded graph hold their own and keep the old output.
    EXPECT_EQ(outputOf(instance), outputOf(graph));
    EXPECT_EQ(outputOf(copy), before);
    EXPECT_EQ(outputOf(reloaded), before);
}

TEST_F(FlatLayers, HandlesOfAnotherKindAreRefused) {
    const Owned input = Input(4, {1, 2, 3, 4});
    EXPECT_EQ(Loss_GetLoss(input), BRACKENWOLD_NO_LOSS);
    EXPECT_TRUE(log_.TakeError("Loss_GetLoss(#) - Invalid object"));
    EXPECT_EQ(NeuronLayer_InstanceLayer(input, "Instance", input), nullptr);
    EXPECT_TRUE(log_.TakeError("NeuronLayer_InstanceLayer(#) - Invalid object"));
    EXPECT_FALSE(Neurons(context_, BRACKENWOLD_NEURON_LAYER_LINEAR, 1, BRACKENWOLD_ACTIVATION_NONE));
    EXPECT_TRUE(log_.TakeError("class Brackenwold::NeuronLayer::ValidateParameters(#) - Invalid Input"));
    // The buffer input is a valid input node but not a pooling layer, so it is refused in that
    // second role.
    const UnpoolingLayerCInfoFlat info = {"Unpool", context_, input, input};
    EXPECT_EQ(UnpoolingLayer_CreateInstance(&info), nullptr);
    EXPECT_TRUE(log_.TakeError("UnpoolingLayer::ValidateParameters(#) - Invalid pooling layer"));
}

}  // namespace
}  // namespace Brackenwold::Testing
