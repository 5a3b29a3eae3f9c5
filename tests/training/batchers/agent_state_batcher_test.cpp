/*
 * Tests the steps that fill batches from experiences: sizing and zeroing rows, writing
 * observations and actions into them, picking rows for a batch, and swapping buffers into the
 * inputs of a graph. Rows are prepared by ZeroRows or AddActionEntries before anything is set, and
 * data that does not fit is refused with a log message while its row stays zero. Matrices are
 * compared as flat values, row after row.
 */
#include "training/batchers/agent_state_batcher.h"

#include <cmath>

#include "support/memory_assets.h"
#include "training/agents/agent_fixture.h"
#include "training/batchers/buffer_input_swap.h"
#include "training/curiosity/curious_policy.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;
using Batcher = AgentStateBatcher;

TEST(AgentStateBatcher, SizesRowsByOneExperienceAndRefusesOthersThatDiffer) {
    LogCapture log;
    RowMap rows;
    ASSERT_TRUE(Batcher::ZeroRows(rows, 2, MapOf({{"Old", {1}}, {"State", {1}}})));
    // A value other than 0 makes leftovers visible if the second preparation did not clear them.
    rows.at(HashString("State")).Fill(9);
    // The row count is the same, but nothing of the earlier preparation may stay.
    ASSERT_TRUE(Batcher::ZeroRows(rows, 2, MapOf({{"State", {1, 2}}})));

    EXPECT_TRUE(Batcher::SetRow(1, rows, MapOf({{"State", {3, 4}}})));
    EXPECT_FALSE(Batcher::SetRow(0, rows, MapOf({{"State", {5, 6, 7}}})));
    EXPECT_TRUE(
        log.TakeWarning("AgentStateBatcher::SetRow(#) - Data dimension does not match. Expected 2, got 3 from"));
    // A name that was not prepared counts as having dimension 0. It is refused and must not add an
    // entry of its own.
    EXPECT_FALSE(Batcher::SetRow(0, rows, MapOf({{"Stray", {5}}})));
    EXPECT_TRUE(log.TakeWarning("Expected 0, got 1"));
    EXPECT_EQ(rows.size(), 1u);
    // Row 1 starts at 1 * 2 and holds 3 and 4. Row 0 is still zero, as nothing of the three
    // refused values was written.
    EXPECT_THAT(ValuesOf(rows.at(HashString("State"))), ElementsAre(0, 0, 3, 4));
}

TEST(AgentStateBatcher, WritesChoicesOneHotAndOtherActionsAsTheyAre) {
    const CuriousPolicy policy;
    // A choice is rounded to the nearest index, with halves going up: 1.5 picks 2 and 2.5 picks 3,
    // which exists among four options but not among three. On the low side -0.4 still picks 0,
    // while -0.6 becomes -1 and is refused.
    const struct {
        const char* Node;
        std::vector<float> Recorded, Row;
        const char* Error = nullptr;
    } cases[] = {
        {"Plain", {0.5f, -2}, {0.5f, -2}},
        {"Plain", {1}, {0, 0}, "Mismatch buffer size. Have buffer of size 2, but data has size 1"},
        {"Pick", {1.5f}, {0, 0, 1}},
        {"AfterPick", {-0.4f}, {1, 0, 0}},
        {"LaterPick", {2.5f}, {0, 0, 0, 1}},
        {"Pick",
         {-0.6f},
         {0, 0, 0},
         "SetActionRow(#) - Action out of bounds.Expected in the range[0..2]. Got a value of -1"},
        {"Pick", {2.5f}, {0, 0, 0}, "Got a value of 3"},
        {"Pick", {NAN}, {0, 0, 0}, "Action out of bounds"},
        {"Pick", {0, 0}, {0, 0, 0}, "Expected action dimension of 1"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        ActionEntries entries;
        // Names that are empty or not in the graph are skipped, which leaves a single entry.
        Batcher::AddActionEntries(entries, nullptr, policy.Graph.Get(), {c.Node, "Absent", ""});
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_TRUE(Batcher::ZeroRows(entries, 1));
        EXPECT_EQ(Batcher::SetActionRow(entries, 0, MapOf({{c.Node, c.Recorded}})), !c.Error);
        EXPECT_TRUE(c.Error ? log.TakeError(c.Error) : log.IsQuiet());
        EXPECT_EQ(ValuesOf(entries.at(HashString(c.Node)).Values), c.Row);
        // An entry without recorded data is an error, even if the map holds other actions.
        EXPECT_FALSE(Batcher::SetActionRow(entries, 0, MapOf({{"Other", {0}}})));
        EXPECT_TRUE(log.TakeError("Missing action data"));
    }
}

TEST(AgentStateBatcher, CopiesABlockOrListedRows) {
    const FloatMatrix source = MatrixOf(4, 2, {0, 1, 10, 11, 20, 21, 30, 31});
    FloatMatrix batch;
    // A single index with a larger count means a block: three rows from row 1 on.
    Batcher::CopyBatchRows(source, batch, {1}, 3);
    EXPECT_THAT(ValuesOf(batch), ElementsAre(10, 11, 20, 21, 30, 31));
    // Here the indexes name the rows one by one, in the order given. The batch shrinks from three
    // rows to two.
    Batcher::CopyBatchRows(source, batch, {3, 0}, 2);
    EXPECT_THAT(ValuesOf(batch), ElementsAre(30, 31, 0, 1));
}

TEST(AgentStateBatcher, ReachesIntoComponentsAndGivesTheirInputsBack) {
    MemoryAssets assets;
    assets.AddJson("ArmDefinition", NetworkOf(1, {LayerEntry("Out", "X", 3, "Linear")}));
    const CuriousPolicy policy(1, {ComponentEntry("Arm", "Arm", "Out")});
    ActionEntries entries;
    Batcher::AddActionEntry(entries, policy.Graph.Get(), "Arm:Out");
    // The dimension comes from the three units of the layer inside the component.
    EXPECT_EQ(entries.at(HashString("Arm:Out")).Dimension, 3);

    const BufferInputMap inputs = FindBufferInputs(policy.Graph.Get());
    const auto inner = policy.Graph->GetNode<IBufferInputInternal>("Arm:X");
    inner->SetBuffer(MatrixOf(1, 1, {7}));
    {
        const BufferInputSwap swap(inputs);
        // The swapped buffer may have another row count than the one it replaces, and a name
        // without an input is ignored.
        swap.Set({{HashString("Arm:X"), MatrixOf(2, 1, {1, 2})}, {HashString("Stray"), FloatMatrix(2, 1, 0.0f)}});
        EXPECT_THAT(ValuesOf(*inner->GetBuffer()), ElementsAre(1, 2));
    }
    // Leaving the scope has put the earlier buffer back, so training does not disturb what the
    // input held.
    EXPECT_THAT(ValuesOf(*inner->GetBuffer()), ElementsAre(7));
}

}  // namespace
}  // namespace Brackenwold::Testing
