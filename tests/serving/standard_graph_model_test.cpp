/*
 * Drives a graph model both directly and through a manager with controllers, and checks which rows
 * each requester gets back. A batch goes through fixed stages: added rows pile up behind one
 * another, requests claim row counts, Execute runs the graph, and retrieval hands out slices of
 * the result. ClearData then starts the next batch. The fixture's graph supplies simple
 * arithmetic, so expected values can be worked out by hand. Warnings and errors that a test
 * provokes are taken from the shared log, and several tests end by checking that nothing else was
 * logged.
 */
#include "graph/graph_internal.h"
#include "serving/serving_fixture.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class StandardModel : public Serving {
protected:
    void Add(const char* name, int columns, const Values& values) {
        const ObjectPtr<IMatrix> matrix = CreateMatrix(0, 0);
        SetRows(*matrix, columns, values);
        model_->AddData(name, matrix.Get());
    }

    // A new controller receives each delivery, so a result of an earlier retrieval cannot pass for
    // this one. An empty return means either a withheld output or one with zero rows.
    Values Retrieve(uint32_t requester) {
        const ObjectPtr<IGraphController> output = CreateGraphController({});
        model_->RetrieveOutput(requester, Cast<IGraphModelOutput>(output.Get()));
        return ValuesIfAny(output->GetOutput("Action"));
    }
};

// The three rows of A have the lengths 5, 10 and 15. The first key takes two of them, key 7 the
// third and key 8 none.
TEST_F(StandardModel, SlicesFollowTheOrderOfRetrievalForAnyKeys) {
    Add("A", 2, {3, 4, 6, 8});
    Add("A", 2, {9, 12});
    model_->RequestOutput(UINT32_MAX, "Action", 2);
    model_->RequestOutput(UINT32_MAX, "Action", 1);
    model_->RequestOutput(7, "Action", 1);
    model_->RequestOutput(8, "Action", 0);
    // The requests for 2 and then 1 row under one key count as 2, not as 1 or 3. A key that never
    // asked reports -1.
    EXPECT_EQ(model_->GetExpectedRowCount(UINT32_MAX, "Action"), 2);
    EXPECT_EQ(model_->GetExpectedRowCount(6, "Action"), -1);
    model_->Execute();

    // This overwrites the node's own result with the length of a zeroed input, so the slices below
    // must come from what Execute produced.
    graph_->GetNode<IBufferInput>("A")->ZeroData();
    graph_->GetNode("Action")->Execute();  // Another run of the context must not change what is delivered.
    EXPECT_THAT(Retrieve(UINT32_MAX), ElementsAre(5, 10));
    EXPECT_THAT(Retrieve(6), IsEmpty());
    EXPECT_THAT(Retrieve(7), ElementsAre(15));
    // Retrieve would return an empty list for a withheld output too, so this case looks at the
    // matrix itself: it exists, with no rows and one column.
    const ObjectPtr<IGraphController> none = CreateGraphController({});
    model_->RetrieveOutput(8, Cast<IGraphModelOutput>(none.Get()));
    ASSERT_TRUE(none->GetOutput("Action"));
    EXPECT_EQ(none->GetOutput("Action")->RowCount(), 0);
    EXPECT_EQ(none->GetOutput("Action")->ColCount(), 1);
    EXPECT_TRUE(log_.IsQuiet());

    model_->ClearData();
    model_->RequestOutput(7, "Action", 1);
    EXPECT_THAT(Retrieve(7), IsEmpty()) << "nothing has run since the data was cleared";
    model_->Execute();
    EXPECT_THAT(Retrieve(7), ElementsAre(0)) << "an input without rows is one row of zeros";
}

TEST_F(StandardModel, RunsAgainOnTheSameRowsAndTakesMoreAfterThem) {
    // Reads the last result without executing the node, so only the model's own runs can change
    // it.
    const auto out = [&] { return ValuesOf(graph_->GetNode("Out")->GetLastExecutionResult()); };
    // Alone, and after an update of the manager, which may hand its batch over to the input.
    for (const bool afterUpdate : {false, true}) {
        SCOPED_TRACE(afterUpdate ? "after an update" : "alone");
        if (afterUpdate) {
            const ObjectPtr<IGraphController> controller = Join({3, 4, 6, 8}, {1, 2});
            manager_->Update(1.0f);
        } else {
            Add("A", 2, {3, 4, 6, 8});
            Add("B", 1, {1, 2});
            model_->RequestOutput(0, "Out", 2);
            model_->Execute();
        }
        // Each row of A is scaled by its B: (3, 4) by 1 and (6, 8) by 2.
        EXPECT_THAT(out(), ElementsAre(3, 4, 12, 16));
        model_->Execute();
        EXPECT_THAT(out(), ElementsAre(3, 4, 12, 16));
        Add("A", 2, {5, 5});
        Add("B", 1, {3});
        // The third row adds (5, 5) times 3 behind the first two. Only two rows were requested,
        // hence the warning, but the graph still runs on all three.
        model_->Execute();
        EXPECT_THAT(out(), ElementsAre(3, 4, 12, 16, 15, 15));
        EXPECT_TRUE(log_.TakeWarning("Inconsistent output results for node 'Out'. Expected 2 rows, but got 3"));
        // Without this the second pass would start with three rows left over from the first.
        model_->ClearData();
    }
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(StandardModel, HugeRequestsDoNotWrapAround) {
    Add("A", 2, {3, 4});
    for (const uint32_t requester : {0, 1, 2}) {
        // Twice 2147483647 plus 1 is 4294967295, which would be -1 in a signed 32-bit sum.
        model_->RequestOutput(requester, "Action", requester < 2 ? INT32_MAX : 1);
    }
    model_->Execute();
    EXPECT_TRUE(log_.TakeWarning("Inconsistent output results for node 'Action'. Expected 4294967295 rows, but got 1"));
    for (const uint32_t requester : {0, 1, 2}) {
        // Requester 2 wants only the one row that exists, yet it is refused like the two huge
        // requests.
        EXPECT_THAT(Retrieve(requester), IsEmpty());
        EXPECT_TRUE(log_.TakeError("does not have enough data"));
    }
}

TEST_F(StandardModel, UnknownNamesAreReported) {
    Add("Q", 1, {1});
    EXPECT_TRUE(log_.TakeError("GetInputData(#) - Graph 'G' has no input named 'Q'"));
    Add("C:Q", 1, {1});
    EXPECT_TRUE(log_.TakeError("No graph component named 'C'"));
    // Clearing the data does not forget which names were reported, so the same two unknown names
    // stay silent the second time.
    model_->ClearData();
    Add("Q", 1, {1});
    Add("C:Q", 1, {1});
    EXPECT_TRUE(log_.IsQuiet());
    model_->RequestOutput(0, "Q", 1);
    EXPECT_TRUE(log_.TakeError("RequestOutput(#) - Graph 'G' does not contain an output node named 'Q'"));
}

TEST_F(StandardModel, FollowsAReloadOfItsGraph) {
    const auto controller = Join({1, 2}, {3});
    manager_->Update(1.0f);
    // The graph object stays the same while its content is loaded anew. Neither the model nor the
    // controller is registered again, so both have to find the new nodes by themselves.
    ASSERT_TRUE(Cast<IGraphInternal>(graph_.Get())->LoadFromString(kDefinition));
    Feed(*controller, {1, 2}, {4});
    manager_->Update(1.0f);
    EXPECT_THAT(ValuesOf(controller->GetOutput("Out")), ElementsAre(4, 8));

    ASSERT_TRUE(Cast<IGraphInternal>(graph_.Get())->LoadFromString(R"({"Name": "G", "Nodes": [
        {"Name": "In", "Type": "ComponentInput", "Parameters": {"Dimension": 2}},
        {"Name": "Out", "Type": "Length", "Parameters": {"Input": "In"}}]})"));
    // The new graph takes its input under another name, while the request for "Out" made in Join
    // still stands: the length of (3, 4) is 5.
    SetRows(*controller->GetInput("InBuffer"), 2, {3, 4});
    manager_->Update(1.0f);
    EXPECT_THAT(ValuesOf(controller->GetOutput("Out")), ElementsAre(5));
}

TEST_F(StandardModel, StepsRecurrentLayersWithEachRun) {
    const auto graph = CreateGraphFromDefinition({{}, context_.Get()}, R"({"Name": "R", "SequenceLength": 10, "Nodes": [
        {"Name": "A", "Type": "BufferInput", "Parameters": {"Dimension": 2}},
        {"Name": "Out", "Type": "NeuronLayer", "Parameters": {"Input": "A", "Type": "LSTM", "NeuronCount": 3}}]})");
    ASSERT_TRUE(graph);
    const Values row = {0.5f, -1.0f};
    std::vector<Values> byHand;
    graph->GetNode<IBufferInput>("A")->SetValues(row.data(), 2);
    for (int step = 0; step < 3; ++step) {
        byHand.push_back(ValuesOf(graph->GetNode("Out")->Execute()));
        // Execute alone leaves the recurrent state where it is; this step carries it into the next
        // run.
        graph->StepNeuronLayers(false);
    }
    // The input never changes, so differing outputs prove that the layer's memory has an effect.
    // Otherwise the comparison below could pass without any stepping.
    ASSERT_NE(byHand[0], byHand[1]);

    manager_->RegisterModelFromGraph(graph.Get(), "M", 0.0f);
    // The loop above left the layer three steps in; the reset makes serving start from the same
    // state as the first run by hand.
    manager_->Reset();
    const auto controller = Join(row, {1});
    for (const Values& expected : byHand) {
        manager_->Update(1.0f);
        EXPECT_THAT(ValuesOf(controller->GetOutput("Out")), testing::Pointwise(testing::FloatNear(1e-6f), expected));
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
