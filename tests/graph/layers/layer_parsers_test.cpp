/*
 * Turns layer definitions written as JSON into nodes, and checks what is reported when that fails.
 * Each Parse call builds a whole graph around one node under test and puts it in graph_, replacing
 * the graph of the call before. The first test reads the settings back from the finished layers or
 * runs them; the second expects no node and a telling error for each faulty definition.
 */
#include <algorithm>
#include <string>

#include "graph/layers/conv2d_layer.h"
#include "graph/layers/layer_fixture.h"
#include "graph/layers/neuron_layer.h"

namespace Brackenwold::Testing {
namespace {

class LayerDefinitions : public LayerFixture {
protected:
    /// The node "N", defined after a few that it may refer to. Single quotes stand for double ones.
    Node Parse(const std::string& type, const std::string& parameters) {
        // In has 16 values a row. Pool sees them as 8 by 2 and passes on 4, which is why
        // instancing Dense, made for 16, on Pool is refused below.
        std::string text = R"({'Name': 'Graph', 'SequenceLength': 2, 'Nodes': [
            {'Name': 'In', 'Type': 'BufferInput', 'Parameters': {'Dimension': 16}},
            {'Name': 'Pool', 'Type': 'PoolingLayer',
             'Parameters': {'Input': 'In', 'Type': 'AVERAGE', 'InputWidth': 8, 'InputHeight': 2}},
            {'Name': 'Dense', 'Type': 'NeuronLayer', 'Parameters': {'Input': 'In', 'Type': 'Linear', 'NeuronCount': 2}},
            {'Name': 'Conv', 'Type': 'Conv2DLayer',
             'Parameters': {'Input': 'Pool', 'Type': 'Conv2D', 'FilterHeight': 1, 'OutputChannels': 2}},
            {'Name': 'N', 'Type': ')" +
                           type + "', 'Parameters': {" + parameters + "}}]}";
        // This also covers the caller's parameters, so no value in them can contain a single quote
        // of its own.
        std::replace(text.begin(), text.end(), '\'', '"');
        graph_ = CreateGraphFromDefinition({{}, context_.Get()}, text.c_str());
        // Null when no graph could be made, which is what the tests of faulty definitions look
        // for.
        return graph_ ? graph_->GetNode("N") : nullptr;
    }

    // Lets a test look up the other nodes of the last parsed graph. Nodes that it compares must
    // come from the same Parse call.
    ObjectPtr<IGraph> graph_;
};

TEST_F(LayerDefinitions, EveryKeyReachesItsLayer) {
    // Type names are accepted in another letter case, and 4.0 passes as a whole number, whereas a
    // stride of 1.5 is refused in the next test.
    const ObjectPtr<NeuronLayer> lstm = Parse("NeuronLayer", R"('Input': 'In', 'Type': 'lstm', 'NeuronCount': 4.0,
        'ActivationType': 'TANH', 'WeightStandardDeviation': 2, 'StaticInstance': true)");
    EXPECT_THAT(*lstm->GetLayerInfo(), testing::FieldsAre(NeuronLayerType::LSTM, 4, ActivationType::Tanh, 2.0f));
    EXPECT_TRUE(lstm->IsStaticInstance());

    const ObjectPtr<NeuronLayer> instance = Parse("NeuronLayerInstance", "'Input': 'In', 'Instance': 'Dense'");
    // The definition of the instance gives no type or count, so these come from Dense. The 1.0 is
    // the deviation that holds when the key is left out.
    EXPECT_THAT(*instance->GetLayerInfo(), testing::FieldsAre(NeuronLayerType::Linear, 2, ActivationType::None, 1.0f));
    EXPECT_EQ(instance->GetSource(), graph_->GetNode<ITrainableParameter>("Dense").Get());

    // The sizes differ where they can, so that swapped keys would show. The input is 8 * 1 * 2 =
    // 16 values. A filter 5 wide with stride 3 fits (8 - 5) / 3 + 1 = 2 times, and one output
    // channel gives two values. A deviation of 0 leaves the sigmoid with 0, hence 0.5.
    const ObjectPtr<Conv2DLayer> convolution = Parse("Conv2DLayer", R"('Input': 'In', 'Type': 'conv2dwithbias',
        'InputWidth': 8, 'InputHeight': 1, 'InputChannels': 2, 'FilterWidth': 5, 'FilterHeight': 1, 'StrideWidth': 3,
        'StrideHeight': 7, 'OutputChannels': 1, 'WeightStandardDeviation': 0, 'ActivationType': 'Sigmoid')");
    EXPECT_EQ(convolution->GetInfo(), (Conv2DInfo{8, 1, 2, 5, 1, 3, 7, 1}));
    EXPECT_TRUE(convolution->HasBias());
    EXPECT_THAT(Output(convolution), testing::ElementsAre(testing::FloatEq(0.5f), testing::FloatEq(0.5f)));

    const Trainable convolutionInstance = Parse("Conv2DLayerInstance", "'Input': 'Pool', 'Instance': 'Conv'");
    EXPECT_EQ(convolutionInstance->GetSource(), graph_->GetNode<ITrainableParameter>("Conv").Get());

    // With no spread, each value is the mean itself.
    EXPECT_EQ(Output(Parse("Parameter", "'Dimension': 2, 'WeightMean': 3, 'WeightStandardDeviation': 0")),
              (Floats{3, 3}));

    const Node unpooling = Parse("UnpoolingLayer", "'Input': 'Pool', 'PoolingLayer': 'Pool'");
    // Parse has just replaced the graph, so the input is looked up anew. Averaging ones gives
    // ones, and unpooling spreads the 4 pooled values over 16 again.
    SetValues(graph_->GetNode("In"), Floats(16, 1.0f));
    EXPECT_EQ(Output(unpooling), Floats(16, 1.0f));
}

TEST_F(LayerDefinitions, FaultsAreNamed) {
    const std::string dense = "'Input': 'In', 'Type': 'Linear', ";
    const std::string convolution = "'Input': 'Pool', 'Type': 'Conv2D', ";
    // Each row holds the node type, its parameters and a part of the expected message. Some rows
    // lack further required keys: the first gives neither type nor count, yet it is the unknown
    // input that must be reported.
    const std::string cases[][3] = {
        {"NeuronLayer", "'Input': 'None'", "ParseNeuronLayerNode(#) - Could not find input 'None'"},
        {"NeuronLayer", "'Input': 'In', 'Type': 'GRU'", "Unknown layer type 'GRU'"},
        {"NeuronLayer", dense + "'ActivationType': 'Swish'", "Unknown activation type 'Swish'"},
        {"NeuronLayer", dense + "'ActivationType': 1", "Invalid 'ActivationType'"},
        {"NeuronLayer", dense + "'NeuronCount': '4'", "Missing / Invalid 'NeuronCount'"},
        {"NeuronLayer", dense + "'NeuronCount': 4, 'StaticInstance': 1", "Invalid 'StaticInstance'"},
        {"NeuronLayerInstance", "'Input': 'In', 'Instance': 'Conv'", "Could not find neuron layer 'Conv' to instance"},
        {"NeuronLayerInstance", "'Input': 'Pool', 'Instance': 'Dense'", "Expected 16, got 4"},
        {"Parameter", "'WeightMean': 1", "ParseParameter(#) - Missing Dimension"},
        {"Parameter", "'Dimension': true", "Invalid 'Dimension'"},
        {"Conv2DLayer", "'Input': 'In', 'Type': 'Conv2D-Transpose'", "N - Unknown layer type 'Conv2D-Transpose'"},
        {"Conv2DLayer", convolution + "'StrideWidth': 1.5", "ParseConv2DLayerNode(#) - N - Invalid 'StrideWidth'"},
        {"Conv2DLayer", convolution + "'FilterHeight': 1", "(#) - Missing / Invalid 'OutputChannels'"},
        {"Conv2DLayer", convolution + "'OutputChannels': 1, 'ActivationType': 'X'", "N - Invalid activation '\"X\"'"},
        {"Conv2DLayerInstance", "'Input': 'Pool'",
         "ParseConv2DLayerInstanceNode(#) - N - Missing / Invalid 'Instance'"},
        {"Conv2DLayerInstance", "'Input': 'Pool', 'Instance': 'Dense'", "Could not find conv2d layer 'Dense'"},
        {"PoolingLayer", "'Input': 'Conv', 'Type': 'Mean'", "Unknown pool type 'Mean'"},
        {"UnpoolingLayer", "'Input': 'Pool', 'PoolingLayer': 'Conv'", "Could not find pooling layer 'Conv'"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Parse(c[0], c[1])) << c[1];
        // Taken within the loop, so that a message is matched to the row that caused it and none
        // is left for the fixture to complain about.
        EXPECT_TRUE(log_.TakeError(c[2]));
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
