/*
 * Provides a check, shared by tests through this header, that a buffer input keeps apart the
 * values waiting to be read and those of the last run. It runs a two-node graph, writes to the
 * input in several ways between runs, and compares the held result before and after each run.
 */
#pragma once

#include <gmock/gmock.h>

#include "brackenwold/brackenwold.h"
#include "support/definitions.h"
#include "support/matrix_values.h"

namespace Brackenwold::Testing {

/// A buffer input's last result is what the last run read: values written since show in the next run's result, and
/// never before, whichever way they were written.
inline void ExpectBufferInputsShowWhatTheLastRunRead(IContext* context) {
    using testing::ElementsAre;
    const std::string definition =
        DefinitionOf({BufferEntry("X", 2), NodeEntry("Twice", "Add", "'InputA': 'X', 'InputB': 'X'")});
    const ObjectPtr<IGraph> graph = CreateGraphFromDefinition({{}, context}, definition.c_str());
    ASSERT_TRUE(graph);
    const ObjectPtr<IBufferInputInternal> input = graph->GetNode("X");
    const ObjectPtr<IGraphNode> twice = graph->GetNode("Twice");
    // Values are cut into rows of two, so four values make two rows.
    const auto set = [&](std::vector<float> values) { input->SetValues(values.data(), std::ssize(values)); };

    set({1, 2});
    EXPECT_THAT(ValuesOf(twice->Execute()), ElementsAre(2, 4));
    set({3, 4});
    // Fetched once and kept: the same matrix object has to show each later run's values.
    const ObjectPtr<IMatrix> result = input->GetLastExecutionResult();
    EXPECT_THAT(ValuesOf(result), ElementsAre(1, 2));
    set({5, 6, 7, 8});
    EXPECT_THAT(ValuesOf(result), ElementsAre(1, 2));
    // The row count is that of the waiting values, although the result still shows one row.
    EXPECT_EQ(input->GetRowCount(), 2);

    EXPECT_THAT(ValuesOf(twice->Execute()), ElementsAre(10, 12, 14, 16));
    EXPECT_THAT(ValuesOf(result), ElementsAre(5, 6, 7, 8));
    input->ZeroData();
    EXPECT_THAT(ValuesOf(input->GetLastExecutionResult()), ElementsAre(5, 6, 7, 8));
    // Running the input by itself also counts as a run, and it returns the very matrix held above.
    EXPECT_EQ(input->Execute(), result);
    EXPECT_THAT(ValuesOf(result), ElementsAre(0, 0, 0, 0));

    set({9, 10});
    // The reset clears the waiting 9 and 10 but keeps their single row, so the next run reads {0,
    // 0}.
    input->ResetBuffer();
    EXPECT_THAT(ValuesOf(input->GetLastExecutionResult()), ElementsAre(0, 0, 0, 0));
    twice->Execute();
    // A write straight into the buffer after the run must not reach the result either.
    input->GetBuffer()->Column(1)[0] = 11;
    EXPECT_THAT(ValuesOf(result), ElementsAre(0, 0));
    input->SetBuffer(FloatMatrix(3, 2, 12.0f));
    EXPECT_THAT(ValuesOf(input->GetLastExecutionResult()), ElementsAre(0, 0));
    EXPECT_THAT(ValuesOf(twice->Execute()), ElementsAre(24, 24, 24, 24, 24, 24));
    EXPECT_THAT(ValuesOf(result), testing::Each(12.0f));

    const ObjectPtr<IBufferInput> unrun = graph->DeepCopy()->GetNode("X");
    // The temporary vector lives until the end of this statement, long enough for the call.
    unrun->SetValues(std::vector<float>{1, 2}.data(), 2);
    EXPECT_TRUE(ValuesOf(unrun->GetLastExecutionResult()).empty()) << "before any run";
}

}  // namespace Brackenwold::Testing
