// What holds for every kind of node with weights.

#include <algorithm>
#include <string>

#include "graph/layers/genetic_operation.h"
#include "graph/layers/layer_fixture.h"
#include "support/bytes.h"

namespace Brackenwold::Testing {
namespace {

// Runs each test below once for every kind named in the instantiation. The tests see just the
// common node interface and ask for the kind by name only where the behaviour differs.
class EveryTrainableKind : public LayerFixture, public testing::WithParamInterface<std::string> {
protected:
    // Each call draws new random weights but uses the same input values, so two nodes made alike
    // differ in their output through their weights alone. Another size gives a node of the same
    // kind whose tensors do not fit.
    Trainable Make(int size = 3) const {
        const std::string& kind = GetParam();
        if (kind == "Parameter") {
            return CreateParameter({Head(), size});
        }
        // The position in this list is cast to the layer type, so the order must follow the enum.
        // A name that is not found yields 3 and goes on to the convolutions.
        const std::vector<std::string> neuronKinds = {"LinearNoBias", "Linear", "LSTM"};
        if (const auto type = std::find(neuronKinds.begin(), neuronKinds.end(), kind) - neuronKinds.begin(); type < 3) {
            return Neurons(Input(9), size, static_cast<NeuronLayerType>(type));
        }
        // Adds up to the enum value: Conv2D gives 0, Conv2DWithBias 1, Transpose 2 and
        // TransposeWithBias 3.
        const int type = (kind.ends_with("WithBias") ? 1 : 0) + (kind.starts_with("Transpose") ? 2 : 0);
        // 5 * 3 * 2 makes up the 30 inputs. Width and height differ, as do the strides, so that
        // mixing them up would change the result.
        return Convolution(Input(30), {5, 3, 2, 3, 2, 2, 1, size}, static_cast<Conv2DLayerType>(type));
    }

    static GeneticOperation OperationFor(const Trainable& node, bool swapWholeNeurons) {
        GeneticOperation operation;
        operation.SetLayout({*node, swapWholeNeurons});
        return operation;
    }
};

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Layers, EveryTrainableKind,
                         testing::Values("LinearNoBias", "Linear", "LSTM", "Parameter", "Conv2D", "Conv2DWithBias",
                                         "Transpose", "TransposeWithBias"),
                         [](const auto& info) { return info.param; });

TEST_P(EveryTrainableKind, CopiesReproduceTheOutputAndOnlyInstancesFollowTheWeights) {
    Trainable node = Make();
    const Floats before = Output(node);
    const Node copy = CopyOf(node);
    // The instance in the middle is dropped at once, so the outer one has to reach the weights
    // without it.
    const Node instance = InstanceOf(InstanceOf(node));
    const Node copyOfInstance = CopyOf(instance);
    EXPECT_EQ(Output(instance), before);

    node->SetRandomWeights();
    const Floats after = Output(node);
    // Releases the test's own handle before the instance runs, which must keep the shared weights
    // alive by itself.
    node.Reset();
    EXPECT_NE(after, before);
    EXPECT_EQ(Output(instance), after);
    EXPECT_EQ(Output(copy), before);
    EXPECT_EQ(Output(copyOfInstance), before);
}

TEST_P(EveryTrainableKind, ItsRecordReproducesTheOutput) {
    const Trainable saved = Make();
    const Trainable loaded = Make();
    // Makes sure that the two nodes differ at first; otherwise the load could do nothing and still
    // pass.
    EXPECT_NE(Output(loaded), Output(saved));
    EXPECT_EQ(ReadRecord(*loaded, RecordOf(*saved)), ResultCode::Success);
    EXPECT_EQ(Output(loaded), Output(saved));
}

TEST_P(EveryTrainableKind, RefusedRecordsChangeNothing) {
    const Trainable node = Make();
    const Trainable instance = InstanceOf(node);
    const Floats before = Weights(node);

    ExpectPrefixesRefused(*node, RecordOf(*Make()));
    ExpectPrefixesRefused(*instance, RecordOf(*instance));
    // Leaving out the first letter matches both "Mismatch" and "mismatch".
    EXPECT_FALSE(log_.TakeError("ismatch")) << "a short record is no mismatch";
    EXPECT_NE(ReadRecord(*node, RecordOf(*Make(4))), ResultCode::Success);
    EXPECT_TRUE(log_.TakeError());
    // A node with its own weights and an instance do not accept each other's records, in either
    // direction. The flag in the record tells them apart.
    EXPECT_EQ(ReadRecord(*node, RecordOf(*instance)), ResultCode::InvalidObject);
    EXPECT_TRUE(log_.TakeError("Expected 0, got 1"));
    EXPECT_EQ(ReadRecord(*instance, RecordOf(*Make())), ResultCode::InvalidObject);
    EXPECT_TRUE(log_.TakeError("Expected 1, got 0"));
    EXPECT_EQ(node->Deserialize(nullptr), ResultCode::InvalidBuffer);
    EXPECT_TRUE(log_.TakeError("Invalid buffer"));

    EXPECT_EQ(ReadRecord(*instance, RecordOf(*instance)), ResultCode::Success);
    // Holds after all the refusals and after the instance has loaded its own record, which brings
    // no weights along.
    EXPECT_EQ(Weights(node), before);
}

TEST_P(EveryTrainableKind, BlendsEveryTensorButOnlyWithItsLike) {
    const Trainable node = Make();
    const Trainable other = Make();
    Floats expected = Weights(node);
    for (size_t i = 0; i < expected.size(); ++i) {
        // A ratio of 0.25 takes a quarter from the other node. This is worked out beforehand,
        // since the blend overwrites the node's weights.
        expected[i] = 0.75f * expected[i] + 0.25f * Weights(other)[i];
    }
    node->CopyTensorsFrom(other.Get(), 0.25f);

    GeneticOperation operation = OperationFor(node, true);
    // Has to be of another kind, so a parameter is confronted with a neuron layer and all the rest
    // with a parameter.
    const Trainable stranger =
        GetParam() == "Parameter" ? Neurons(Input(1), 3) : Trainable(CreateParameter({Head(), 3}));
    // The wrong size, the wrong kind and null. Both ways of combining weights must refuse each of
    // them.
    for (const Trainable& unlike : {Make(4), stranger, Trainable()}) {
        const char* reason = unlike && unlike != stranger ? "not the same size" : "Unknown other";
        node->CopyTensorsFrom(unlike.Get(), 1.0f);
        EXPECT_TRUE(log_.TakeError(reason));
        node->MixWeights(unlike.Get(), {}, operation);
        EXPECT_TRUE(log_.TakeError(reason));
    }
    EXPECT_THAT(Weights(node), testing::Pointwise(testing::FloatNear(1e-6f), expected));

    // A ratio above 1 acts as 1. Taken literally, 2 would give twice the other's weights minus the
    // node's own.
    node->CopyTensorsFrom(other.Get(), 2.0f);
    EXPECT_EQ(Weights(node), Weights(other));
}

TEST_P(EveryTrainableKind, OnlyAParametersInstanceWritesToTheSharedTensors) {
    const Trainable node = Make();
    const Trainable instance = InstanceOf(node);
    const Trainable other = Make();
    const Floats before = Weights(node);
    GeneticOperation operation = OperationFor(node, true);
    // Neither mutation nor crossover through an instance may touch the source, whatever the kind.
    instance->Mutate(-1, {.MutateCount = 1.0f}, operation);
    instance->MixWeights(other.Get(), {}, operation);
    EXPECT_EQ(Weights(node), before);

    instance->SetRandomWeights();
    // Only a parameter's instance passes new random weights, and copied ones below, on to its
    // source; the other kinds ignore both calls.
    EXPECT_EQ(Weights(node) != before, GetParam() == "Parameter");
    instance->CopyTensorsFrom(other.Get(), 1.0f);
    EXPECT_EQ(Weights(node), GetParam() == "Parameter" ? Weights(other) : before);
}

TEST_P(EveryTrainableKind, RecordsExactlyTheMutationsThatItMakes) {
    for (const GeneticTarget target : {GeneticTarget::Weights, GeneticTarget::Neurons}) {
        const Trainable node = Make();
        const Trainable replayed = CopyOf(node);
        GeneticOperation operation = OperationFor(node, true);
        node->Mutate(1, {.Target = GeneticTarget::Weights, .MutateCount = 0.0f}, operation);
        EXPECT_THAT(operation.GetChanges(), testing::IsEmpty());

        node->Mutate(1, {.Target = target, .MutateCount = 1.0f}, operation);
        // Aimed at weights, a count of 1 changes each of them once, whatever neuron is given.
        // Aimed at neurons, it changes only neuron 1, so fewer changes are recorded.
        EXPECT_EQ(operation.GetChanges().size() == Weights(node).size(), target == GeneticTarget::Weights);
        EXPECT_NE(Weights(node), Weights(replayed));
        // Applies the recorded deltas to an untouched copy. The result must match to the last bit,
        // so a delta has to be exactly what was added to the weight.
        for (const GeneChange& change : operation.GetChanges()) {
            (*replayed->Tensors().at(change.TensorIndex))(change.Row, change.Column) += change.Delta;
        }
        EXPECT_EQ(Weights(node), Weights(replayed));
    }
}

TEST_P(EveryTrainableKind, CrossoverCanReachEveryWeight) {
    for (const bool swapWholeNeurons : {false, true}) {
        const Trainable node = Make();
        const Trainable other = Make();
        const Floats otherBefore = Weights(other);
        GeneticOperation operation = OperationFor(node, swapWholeNeurons);
        // Every weight must be taken over, whether genes are swapped singly or as whole neurons.
        // The exchange goes one way: the other node keeps its weights, as the snapshot from before
        // shows.
        node->MixWeights(other.Get(), {.GeneSwapCount = -20000.0f}, operation);
        EXPECT_EQ(Weights(node), otherBefore);
        EXPECT_EQ(Weights(other), otherBefore);
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
