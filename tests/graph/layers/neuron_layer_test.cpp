/*
 * Covers what is particular to neuron layers and, in places, parameters: the spread of random
 * weights and mutations, refused sizes, copied settings and the state of an LSTM. The LSTM tests
 * rest on one distinction: Output runs the layer from its present state and leaves that state
 * alone, while Step moves it on. They compare such outputs with those of a fresh layer, or of an
 * instance that shares the weights but not the state.
 */
#include "graph/layers/neuron_layer.h"

#include <cstddef>

#include "graph/layers/genetic_operation.h"
#include "graph/layers/layer_fixture.h"

namespace Brackenwold::Testing {
namespace {

using NeuronLayers = LayerFixture;
constexpr NeuronLayerType kLstm = NeuronLayerType::LSTM;

// Pointwise also requires equal lengths, so a missing or extra row fails too.
auto IsNear(const Floats& expected) {
    return testing::Pointwise(testing::FloatNear(1e-6f), expected);
}

// Equals the standard deviation for values that are spread around 0. The list must not be empty,
// or the division gives NaN.
double RootMeanSquare(const Floats& values) {
    double sum = 0;
    for (const double value : values) {
        sum += value * value;
    }
    return std::sqrt(sum / static_cast<double>(values.size()));
}

TEST_F(NeuronLayers, SeluScalesWeightsAndMutationsByTheInputCount) {
    EXPECT_NEAR(RootMeanSquare(Weights(Neurons(Input(16), 400))), 1.0, 0.05);
    // An LSTM neuron also receives the outputs of all 48 neurons, so the input count is 16 + 48 =
    // 64 and the deviation 1 / sqrt(64) = 0.125. The linear layer below has just its 16 inputs,
    // which gives 1 / sqrt(16) = 0.25.
    EXPECT_NEAR(RootMeanSquare(Weights(Neurons(Input(16), 48, kLstm, ActivationType::Selu))), 0.125, 0.005);
    const Trainable layer = Neurons(Input(16), 400, NeuronLayerType::Linear, ActivationType::Selu);
    EXPECT_NEAR(RootMeanSquare(Weights(layer)), 0.25, 0.01);

    GeneticOperation operation;
    // With -1 no single neuron is picked. Half of the (16 + 1) * 400 values should change, the 1
    // being the bias row, and the requested deviation of 2 is scaled by 0.25 as the weights are,
    // to 0.5.
    layer->Mutate(-1, {.MutateCount = 0.5f, .StandardDeviation = 2.0f}, operation);
    Floats deltas;
    for (const GeneChange& change : operation.GetChanges()) {
        deltas.push_back(change.Delta);
    }
    EXPECT_NEAR(deltas.size(), 17 * 200, 200);
    EXPECT_NEAR(RootMeanSquare(deltas), 0.5, 0.03);
}

TEST_F(NeuronLayers, ANeuronIsOneColumnOfEveryTensor) {
    const Trainable layer = Neurons(Input(2), 4);
    const Floats before = Weights(layer);
    GeneticOperation operation;
    layer->Mutate(3, {.Target = GeneticTarget::Neurons}, operation);
    for (size_t i = 0; i < before.size(); ++i) {
        // Both tensors have four columns and are flattened row by row, so neuron 3 owns the values
        // 3, 7 and 11.
        EXPECT_EQ(Weights(layer)[i] != before[i], i % 4 == 3) << i;
    }
}

TEST_F(NeuronLayers, LstmTellsItsWeightsFromItsBiases) {
    const Trainable layer = Neurons(Input(2), 3, kLstm);
    const std::vector<FloatMatrix*>& all = layer->Tensors();
    std::vector<FloatMatrix*> list;
    // Both calls append to the list, so the weights land behind the biases. The tensors come in
    // groups of three, with the bias last in each.
    layer->GetBiasTensors(list);
    layer->GetWeightTensors(list);
    EXPECT_THAT(list, testing::ElementsAre(all[2], all[5], all[8], all[11], all[0], all[1], all[3], all[4], all[6],
                                           all[7], all[9], all[10]));
}

TEST_F(NeuronLayers, UnusableSizesAreRefused) {
    EXPECT_FALSE(Neurons(Input(2), 0));
    EXPECT_TRUE(log_.TakeError("Neuron count must be > 0"));
    // 70000 * 70000 is 4.9 billion, more than a 32-bit integer holds. The LSTM reaches the same
    // size from a single input, through the weights between its own neurons.
    EXPECT_FALSE(Neurons(Input(70000), 70000));
    EXPECT_TRUE(log_.TakeError("Invalid size"));
    EXPECT_FALSE(Neurons(Input(1), 70000, kLstm));
    EXPECT_TRUE(log_.TakeError("Invalid size"));
    EXPECT_FALSE(CreateParameter({Head(), 0}));
    EXPECT_TRUE(log_.TakeError("Parameter::ValidateParameters(#) - Dimension must be > 0"));
    // A valid dimension in itself, so it passes the check above and fails only when memory is
    // requested.
    EXPECT_FALSE(CreateParameter({Head(), INT32_MAX}));
    EXPECT_TRUE(log_.TakeError("Could not allocate"));

    const ObjectPtr<INeuronLayer> layer = Neurons(Input(2), 1);
    EXPECT_FALSE(layer->InstanceLayer("Instance", Input(3).Get()));
    EXPECT_TRUE(
        log_.TakeError("class Brackenwold::NeuronLayer::InstanceLayer(#) - Input has different output "
                       "dimension. Expected 2, got 3"));
}

TEST_F(NeuronLayers, CopiesKeepTheirSettings) {
    const Trainable parameter = CopyOf(CreateParameter({Head(), 2, 5.0f, 0.0f}));
    // Draws anew from the copied mean and deviation. Comparing the weights straight after the copy
    // would not show whether these settings came along.
    parameter->SetRandomWeights();
    EXPECT_EQ(Weights(parameter), (Floats{5, 5}));

    const Node input = Input(2);
    const Trainable layer = CopyOf(
        CreateNeuronLayer({Head(), input.Get(), true, NeuronLayerType::Linear, 1, ActivationType::Sigmoid, 0.0f}));
    layer->SetRandomWeights();
    EXPECT_THAT(Output(layer), IsNear({0.5f, 0.5f}));
    EXPECT_TRUE(layer->IsStaticInstance());
}

TEST_F(NeuronLayers, LstmKeepsItsFirstRowsWhenTheBatchChanges) {
    const Node input = Input(1);
    const Trainable layer = Neurons(input, 2, kLstm);
    SetValues(input, {0.5f});
    const Floats fresh = Output(layer);
    // Two different rows are stepped, so each row ends up with a state of its own. Step runs the
    // layer itself and needs no Output before it.
    SetValues(input, {1, -1});
    layer->Step();
    SetValues(input, {0.5f, 0.5f});
    Floats expected = Output(layer);
    // If the second row still acted like a fresh one, the comparisons below would prove nothing.
    ASSERT_NE(expected[2], fresh[0]);

    // Past the matrix's padding, so that its storage is laid out anew.
    SetValues(input, Floats(9, 0.5f));
    // Rows 0 and 1 keep their stepped state; the seven new ones must behave as if never stepped.
    for (int row = 2; row < 9; ++row) {
        expected.insert(expected.end(), fresh.begin(), fresh.end());
    }
    EXPECT_THAT(Output(layer), IsNear(expected));

    // Shrinking to one row discards the state of the second, which therefore starts afresh when
    // the batch grows again.
    SetValues(input, {0.5f});
    EXPECT_THAT(Output(layer), IsNear({expected[0], expected[1]}));
    SetValues(input, {0.5f, 0.5f});
    EXPECT_THAT(Output(layer), IsNear({expected[0], expected[1], fresh[0], fresh[1]}));
}

TEST_F(NeuronLayers, LstmStateIsItsOwnAndCanBeSavedAndRestored) {
    const Trainable layer = Neurons(Input(2), 3, kLstm);
    const Node instance = InstanceOf(layer);
    const Floats fresh = Output(layer);
    layer->Step();
    const Floats stepped = Output(layer);
    EXPECT_NE(stepped, fresh);
    // The instance shares the weights, but stepping the layer must not move it.
    EXPECT_EQ(Output(instance), fresh);

    // With nothing saved, restoring must leave the present state alone and not reset it.
    layer->RestoreState();
    EXPECT_EQ(Output(layer), stepped) << "nothing was saved yet";
    layer->SaveState();
    layer->Step();
    EXPECT_NE(Output(layer), stepped);
    layer->RestoreState();
    EXPECT_EQ(Output(layer), stepped);
}

TEST_F(NeuronLayers, LstmStepsWithinAnotherRunAlsoAfterTheContextWasCleared) {
    const Node input = Input(2);
    const Trainable layer = Neurons(input, 3, kLstm);
    const Trainable reference = InstanceOf(layer);
    for (int step = 0; step < 2; ++step) {
        // The input's operation comes first, so the state operations are appended behind a foreign
        // one and results[0] is not part of the state.
        std::vector<int> operations = {input->BuildOperations()};
        IEngineContext::MatrixList results;
        layer->EnsureStateOperations(operations);
        ASSERT_TRUE(layer->Context().ExecuteGraph(operations, results));
        layer->BindStateInputs(results);
        layer->BindStateInputs({results[0], results[0]});  // Too short to hold the state.

        // The reference takes the same step in the ordinary way, so both must agree at the end.
        // Clearing the context forces the second round to build its operations again, while the
        // state has to survive.
        reference->Step();
        layer->Context().Clear();
    }
    EXPECT_EQ(Output(layer), Output(reference));
}

TEST_F(NeuronLayers, LstmTakesNoActivationAndNeedsABufferInput) {
    const Trainable plain = Neurons(Input(2), 3, kLstm);
    const Trainable relu = Neurons(Input(2), 3, kLstm, ActivationType::Relu);
    // A ratio of 1 copies the weights in full, so any difference left in the output would come
    // from the activation.
    relu->CopyTensorsFrom(plain.Get(), 1.0f);
    EXPECT_EQ(Output(relu), Output(plain));
    EXPECT_TRUE(log_.TakeWarning("Overwriting activation type 'Relu' with 'None' on LSTM neuron layer 'Layer'"));

    // Such a layer can be created; it is only the run that fails, with an error and a matrix of no
    // rows.
    EXPECT_EQ(Neurons(CreateParameter({Head(), 2}), 3, kLstm)->Execute()->RowCount(), 0);
    EXPECT_TRUE(log_.TakeError("LSTMNeuronLayer::OnPreExecute(#) - Could not get source buffer input"));
}

}  // namespace
}  // namespace Brackenwold::Testing
