/*
 * Checks how a graph's weights become bytes and come back, both directly and through named assets.
 * A name and a version select two assets, such as "NetV1Definition" for the structure and
 * "NetV1Data" for the weights. Trained supplies a small graph with known weights, and the tests
 * compare its record byte for byte, read it into graphs of other shapes, and save and load it.
 * Failures are expected to give their own result code and to leave the target graph usable.
 */
#include "graph/defined_graph_test.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

class GraphStorageTest : public DefinedGraphTest {
protected:
    // A single trainable value that is also the node's output, so reading the node shows the
    // weight itself.
    static std::string Weight(const std::string& name) { return NodeEntry(name, "Parameter", "'Dimension': 1"); }

    /// "A" is 1 and "B" is 2.
    ObjectPtr<IGraphInternal> Trained() {
        // "X" stands between the two weights to show that a node without weights takes no place in
        // the record.
        assets_.AddJson("NetV1Definition", DefinitionOf({Weight("A"), BufferEntry("X", 1), Weight("B")}));
        auto graph = Load("Net", "V1");
        // Nothing has been saved under "NetV1Data" on a first load, and this still counts as a
        // success.
        EXPECT_EQ(graph->GetLastLoadResult(), ResultCode::Success);
        Fill(graph, "A", 1);
        Fill(graph, "B", 2);
        return graph;
    }
};

TEST_F(GraphStorageTest, TheRecordIsTheKeyAndRecordOfEachNodeWithWeights) {
    assets_.AddJson("InnerDefinition", DefinitionOf({Weight("P")}));
    // The only weight sits inside a component, so the outer record is just a version and a count,
    // both 0.
    EXPECT_EQ(RecordOf(*Build({BufferEntry("X", 1), ComponentEntry("C", "Inner", "P")})), Bytes(8, 0));

    // clang-format off
    const Bytes expected = {
        0, 0, 0, 0,  2, 0, 0, 0,                                       // Version, count
        0x69, 0x15, 0xf3, 0x25,                                        // The key of "A"
        0, 0, 0, 0,  0,  1, 0, 0, 0,                                   // Its version, no instance, dimension
        1, 0, 0, 0,  1, 0, 0, 0, 0, 0, 0, 0,  1, 0, 0, 0, 0, 0, 0, 0,  // By column, 1 x 1
        0, 0, 0x80, 0x3f,
        0x96, 0xdf, 0x61, 0xd9,                                        // The key of "B"
        0, 0, 0, 0,  0,  1, 0, 0, 0,
        1, 0, 0, 0,  1, 0, 0, 0, 0, 0, 0, 0,  1, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0x40,
    };
    // clang-format on
    const auto graph = Trained();
    // The header takes 8 bytes and each of the two parameters 37, so the record is 82 bytes long.
    EXPECT_EQ(RecordOf(*graph), expected);
    ExpectPrefixesRefused(*graph, expected);
    // The refused reads must not have changed any weight.
    EXPECT_EQ(RecordOf(*graph), expected);
}

TEST_F(GraphStorageTest, ARecordIsMatchedToNodesByName) {
    const Bytes record = RecordOf(*Trained());
    // The nodes are listed in the opposite order, so reading by position would swap 1 and 2.
    const auto reordered = Build({Weight("B"), Weight("A")});
    EXPECT_EQ(ReadRecord(*reordered, record), ResultCode::Success);
    EXPECT_THAT(Output(reordered, "A"), ElementsAre(1));
    EXPECT_THAT(Output(reordered, "B"), ElementsAre(2));

    EXPECT_EQ(ReadRecord(*Build({Weight("A"), Weight("B"), Weight("C")}), record),
              ResultCode::SerializableCountMismatch);
    EXPECT_TRUE(log_.TakeError("GraphSerializer::Deserialize(#) - Serializable count mismatch. Expected 3, got 2"));
    // "A" and "C" also make two, so the count check passes and the failure comes from looking up
    // "B", which is a buffer here.
    EXPECT_EQ(ReadRecord(*Build({Weight("A"), BufferEntry("B", 1), Weight("C")}), record), ResultCode::NodeMissing);
    EXPECT_TRUE(log_.TakeError("Node is missing from graph"));
    // The count and both names match, leaving only the dimension, 2 against 1, to refuse the
    // record.
    EXPECT_EQ(ReadRecord(*Build({Weight("A"), NodeEntry("B", "Parameter", "'Dimension': 2")}), record),
              ResultCode::ShapeMismatch);
    EXPECT_EQ(reordered->Deserialize(nullptr), ResultCode::InvalidBuffer);
    EXPECT_TRUE(log_.TakeError("Graph::Deserialize(#) - Invalid buffer"));
}

TEST_F(GraphStorageTest, SavedWeightsAreLoadedAndAnInstanceCannotOverwriteThem) {
    const auto graph = Trained();
    ASSERT_EQ(graph->Save("V1"), ResultCode::Success);
    EXPECT_EQ(assets_.Assets.at("NetV1Data"), RecordOf(*graph));

    const auto instance = graph->Instance();
    // An instance shares the weights of its source, so saving from it is refused.
    EXPECT_EQ(instance->Save("V1"), ResultCode::InvalidObject);
    EXPECT_TRUE(log_.TakeError("Cannot save an instanced graph"));
    // A fresh graph gets its weights from the asset written above, without a separate call to read
    // them.
    EXPECT_THAT(Output(Load("NetV1"), "B"), ElementsAre(2));

    // Both of these have weights of their own.
    EXPECT_EQ(instance->DeepCopy()->Save("V1"), ResultCode::Success);
    // The order matters: the load gives the instance its own weights, and only then does the save
    // that was refused before succeed.
    EXPECT_EQ(instance->Load("V1"), ResultCode::Success);
    EXPECT_EQ(instance->Save("V1"), ResultCode::Success);
    EXPECT_EQ(assets_.Assets.at("NetV1Data"), RecordOf(*graph));
}

TEST_F(GraphStorageTest, EachFailureHasItsResultCode) {
    const auto nameless = Load(nullptr);
    EXPECT_EQ(nameless->GetLastLoadResult(), ResultCode::NoResourceName);
    EXPECT_EQ(nameless->Save(""), ResultCode::NoResourceName);
    // With an empty name the save stopped before reaching storage. A usable name gets further and
    // meets this failure instead.
    assets_.FailSaves = true;
    EXPECT_EQ(nameless->Save("Net"), ResultCode::SaveFailed);
    EXPECT_TRUE(log_.IsQuiet());

    const auto graph = Trained();
    EXPECT_EQ(graph->Load("V2"), ResultCode::AssetNotFound);
    EXPECT_TRUE(
        log_.TakeError("Graph::Load(#) - Error loading graph definition asset 'NetV2Definition'. Check that "
                       "the asset exists."));
    // The asset now exists, so the load gets past the lookup and fails on the contents.
    assets_.AddJson("NetV2Definition", "{");
    EXPECT_EQ(graph->Load("V2"), ResultCode::InvalidData);
    assets_.Assets["NetV2Definition"] = {0xff, 0xff, 0xff, 0x7f, '{'};
    EXPECT_EQ(graph->Load("V2"), ResultCode::InvalidData);
    // The weights were only set in memory, so reading 2 here shows that the three failed loads
    // left the existing nodes in place.
    EXPECT_THAT(Output(graph, "B"), ElementsAre(2));

    assets_.Assets["NetV1Data"] = RecordOf(*graph);
    // The definition is intact and the record is one byte short, so the failure can only come from
    // reading the weights.
    assets_.Assets["NetV1Data"].pop_back();
    EXPECT_EQ(Load("NetV1")->GetLastLoadResult(), ResultCode::EndOfStream);
}

}  // namespace
}  // namespace Brackenwold::Testing
