/*
 * Pins down the bytes in which layers are saved, and checks how records are read back. Layers get
 * known values through SetTensors, and their records are compared with bytes written by hand or
 * put together by the record helpers. Further tests load two older versions of the neuron layer
 * record, and offer records that do not fit the layer, which must be refused without changing it.
 */
#include "graph/layers/layer_fixture.h"
#include "support/layer_records.h"

namespace Brackenwold::Testing {
namespace {

using LayerRecords = LayerFixture;

// Rows, columns, then the values row by row: one row for each of three inputs, one column for each
// of two neurons. The bias has a single row.
const Tensor kWeights = {3, 2, {1, 2, 3, 4, 5, 6}};
const Tensor kBias = {1, 2, {7, 8}};
const Floats kWeightsAndBias = {1, 2, 3, 4, 5, 6, 7, 8};

// Writes through the node's own tensor pointers. Tensors beyond the given list keep their values,
// while a list longer than the node's throws at at(). Matching shapes are up to the caller.
void SetTensors(const Trainable& node, const std::vector<Tensor>& tensors) {
    for (size_t i = 0; i < tensors.size(); ++i) {
        *node->Tensors().at(i) = MatrixOf(tensors[i].Rows, tensors[i].Columns, tensors[i].Values);
    }
}

TEST_F(LayerRecords, MatchBytesWrittenOutByHand) {
    const Trainable parameter = CreateParameter({Head(), 2});
    // Numbers are stored with the lowest byte first. After the dimension, the matrix takes a
    // four-byte 1, then its rows and columns in eight bytes each, then its floats: 1 is 0x3f800000
    // and -2 is 0xc0000000. An instance stores no weights, so its record ends after the flag.
    SetTensors(parameter, {{1, 2, {1, -2}}});
    // clang-format off
    EXPECT_EQ(RecordOf(*parameter), (Bytes{0, 0, 0, 0,  0,  2, 0, 0, 0,  // Version, no instance, dimension.
                                           1, 0, 0, 0,  1, 0, 0, 0, 0, 0, 0, 0,  2, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0x80, 0x3f,  0, 0, 0, 0xc0}));
    // clang-format on
    EXPECT_EQ(RecordOf(*Trainable(InstanceOf(parameter))), (Bytes{0, 0, 0, 0, 1}));

    const Trainable dense = Neurons(Input(3), 2);
    SetTensors(dense, {kWeights, kBias});
    EXPECT_EQ(RecordOf(*dense), NeuronLayerRecord({kWeights, kBias}));
    // The matrices take 20 + 6 * 4 = 44 and 20 + 2 * 4 = 28 bytes, which leaves 13 for all that
    // surrounds them.
    EXPECT_EQ(RecordOf(*dense).size(), 85u);
    EXPECT_EQ(RecordOf(*Trainable(InstanceOf(dense))), (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 0}));

    // A transposed layer stores the strides in use, which are 1.
    const Trainable convolution =
        Convolution(Input(2), {1, 1, 2, 2, 1, 3, 3, 2}, Conv2DLayerType::Conv2DTransposeWithBias);
    // Two input and two output channels make four filters of 2 by 1. The bias comes last, with one
    // value for each output: 2 wide, 1 high, 2 channels.
    const std::vector<Tensor> tensors = {
        {1, 2, {1, 2}}, {1, 2, {3, 4}}, {1, 2, {5, 6}}, {1, 2, {7, 8}}, {1, 4, {9, 10, 11, 12}}};
    SetTensors(convolution, tensors);
    EXPECT_EQ(RecordOf(*convolution), Conv2DLayerRecord(3, {1, 1, 2, 2, 1, 1, 1, 2}, tensors));
    EXPECT_EQ(RecordOf(*Convolution(Input(9), {3, 3, 1, 2, 2, 1, 1, 2}, Conv2DLayerType::Conv2D)).size(), 137u);
    EXPECT_EQ(RecordOf(*Trainable(InstanceOf(convolution))), (Bytes{0, 0, 0, 0, 1}));
}

TEST_F(LayerRecords, OlderNeuronLayerVersionsLoad) {
    // Version 1 has no instance flag: the neuron count follows the version directly.
    const Bytes version1 = RecordWriter().Word(1).Word(2).Matrix(kWeights).Matrix(kBias).Word(0).Record;
    RecordWriter version0;
    // Version 0 stores a tensor as its number of values and the bare floats, without a shape. So
    // only the sizes can be compared when it is loaded.
    version0.Word(0).Word(2).Word(6).Float(1).Float(2).Float(3).Float(4).Float(5).Float(6);
    version0.Word(2).Float(7).Float(8).Word(0);
    for (const Bytes& record : {version1, version0.Record}) {
        const Trainable layer = Neurons(Input(3), 2);
        EXPECT_EQ(ReadRecord(*layer, record), ResultCode::Success);
        EXPECT_EQ(Weights(layer), kWeightsAndBias);
        ExpectPrefixesRefused(*layer, record);
        // Drops what the refused prefixes logged before the next version is tried.
        log_.Clear();
    }
    // Two inputs and two neurons make 4 weights, but the record brings 6.
    EXPECT_EQ(ReadRecord(*Neurons(Input(2), 2), version0.Record), ResultCode::ShapeMismatch);
    EXPECT_TRUE(log_.TakeError("[Graph Tensor Size: 4] [Data Tensor Size: 6]"));
}

TEST_F(LayerRecords, MismatchesAreNamedAndLeaveEveryTensorAsItWas) {
    const Trainable dense = Neurons(Input(3), 2);
    const Trainable parameter = CreateParameter({Head(), 2});
    const Trainable convolution = Convolution(Input(3), {3, 1, 1, 2, 1, 1, 1, 1});
    // A filter 2 wide fits twice into an input 3 wide. So the one filter and the bias are both 1 x
    // 2, and kBias can serve as either.
    const std::array<int, 8> info = {3, 1, 1, 2, 1, 1, 1, 1};
    // The start of a convolution record, up to where the filter count follows. A second count
    // comes later and is checked on its own, by operator>>; the case with Word(3) gets past the
    // first to reach it.
    const auto convolutionHead = [&] { return RecordWriter().Word(0).Byte(0).Word(1).Word(0).Put(info); };
    // Has as many values as a proper 1 x 2 tensor, so only a check of the shape can tell them
    // apart.
    const Tensor upright = {2, 1, {1, 2}};
    // Several records begin with a tensor that fits and fail at the second, which would expose a
    // reader that writes while it still checks. The type 257 equals the expected 1 in its lowest
    // byte, so narrowing it too early would hide the mismatch.
    const struct {
        Trainable Target;
        Bytes Record;
        ResultCode Result;
        const char* Message;
    } cases[] = {
        {dense, NeuronLayerRecord({kWeights}), ResultCode::CountMismatch,
         "class Brackenwold::NeuronLayerSerializer::Deserialize(#) - Tensor count does not match expected size. "
         "[Graph Tensor Count: 2] [Data Tensor Count: 1]"},
        {dense, NeuronLayerRecord({kWeights, upright}), ResultCode::ShapeMismatch,
         "Tensor size does not match expected size. [Graph Tensor Shape: [1 x 2]] [Data Tensor Shape: [2 x 1]]"},
        {parameter, RecordWriter().Word(0).Byte(0).Word(3).Matrix(kBias).Record, ResultCode::ShapeMismatch,
         "ParameterSerializer::Deserialize(#) - Dimension mismatch"},
        {parameter, RecordWriter().Word(0).Byte(0).Word(2).Matrix(upright).Record, ResultCode::ShapeMismatch,
         "[2 x 1]"},
        {convolution, Conv2DLayerRecord(0, info, {kBias}), ResultCode::InvalidObject,
         "Conv2DLayerSerializer::Deserialize(#) - Layer - Mismatch type. Expected Conv2DWithBias, got Conv2D"},
        {convolution, Conv2DLayerRecord(257, info, {kBias, kBias}), ResultCode::InvalidObject, "got 257"},
        {convolution, Conv2DLayerRecord(1, {3, 1, 1, 2, 1, 1, 2, 1}, {kBias, kBias}), ResultCode::InvalidObject,
         "Layer - Mismatch conv2d info"},
        {convolution, convolutionHead().Word(2).Record, ResultCode::InvalidObject,
         "Layer - Mismatch filter count. Expected 1, got 2"},
        {convolution, convolutionHead().Word(1).Word(0).Word(3).Record, ResultCode::CountMismatch,
         "operator>>(#) - Mismatch filter count. Expected 1, got 3"},
        {convolution, Conv2DLayerRecord(1, info, {upright, kBias}), ResultCode::ShapeMismatch, "[2 x 1]"},
        {convolution, Conv2DLayerRecord(1, info, {kBias, upright}), ResultCode::ShapeMismatch, "[2 x 1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        // The whole record is compared, so a changed setting would be noticed as well as a changed
        // weight.
        const Bytes before = RecordOf(*c.Target);
        EXPECT_EQ(ReadRecord(*c.Target, c.Record), c.Result);
        EXPECT_TRUE(log_.TakeError(c.Message));
        EXPECT_EQ(RecordOf(*c.Target), before);
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
