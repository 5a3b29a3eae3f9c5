/*
 * Runs controllers, agents and streams through one graph manager and checks what each gets back
 * against values worked out by hand. In these expectations a row of "Out" is the row of A times
 * that row's B, and "Action" is the length of the row of A, so (3, 4) with B 2 gives (6, 8) and 5.
 * A test fills a controller's inputs, has the manager run the model, and then reads the
 * controller's outputs, the graph's last results, the agent's record and the log. Controllers of
 * one run share a batch, so many checks are about rows that could reach the wrong controller or
 * survive from an earlier run.
 */
#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/object_factory.h"
#include "serving/serving_fixture.h"
#include "support/memory_assets.h"
#include "training/agents/agent_internal.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

/// An agent whose action node is "Action", and which writes down what it is given.
class RecordingAgent final : public Implements<RecordingAgent, Object, IAgentInternal> {
public:
    // The bar separates experiences, so a record such as "|A 3 4;B 1;Action 5;" shows the order of
    // the calls as well as their values, and an experience that was begun but given no data would
    // still show as a lone bar.
    void StartNewExperience() override { record_ << "|"; }
    void RecordObservation(const char* name, const float* values, int64_t count) override { Note(name, values, count); }
    void RecordAction(const char* name, const float* values, int64_t count) override { Note(name, values, count); }
    void GiveReward(float /*reward*/) override {}
    void EndEpisode() override {}
    ResultCode Serialize(IMemoryBuffer* /*buffer*/) override { return ResultCode::Success; }
    ResultCode Deserialize(IMemoryBuffer* /*buffer*/) override { return ResultCode::Success; }
    // Agents all carry the same id, so the tests with several of them hold only if the manager
    // tells them apart by object.
    uint32_t GetAgentId() const override { return 1; }
    void SetAgentName(const std::string& /*name*/) override {}
    const NodeNameSet& GetActionNodeNames() const override { return actions_; }

    // Empties the record as it reads it, so each comparison covers just what was recorded since
    // the last one.
    std::string Take() { return std::exchange(record_, {}).str(); }

private:
    void Note(const char* name, const float* values, int64_t count) {
        record_ << name;
        std::for_each(values, values + count, [&](float value) { record_ << ' ' << value; });
        record_ << ';';
    }

    // Asks for the output "Action" on behalf of the agent: the tests that register one never
    // request that output themselves, yet find it in the record.
    NodeNameSet actions_ = {"Action"};
    std::ostringstream record_;
};

// Cycles through seven kinds of controller and one to three rows each, runs them all in one batch,
// then runs each one alone. Both ways must give the same values and the same agent record, which
// shows that a refused or silent neighbour shifts nobody's rows.
TEST_F(Serving, EachOfAThousandControllersGetsFromOneRunWhatItGetsAlone) {
    enum Kind { Plain, Silent, Malformed, Uneven, HalfEmpty, WithAgent, FewerRows, KindCount };
    struct Member {
        ObjectPtr<IGraphController> Controller;
        // Made for each member, but registered only for the kind WithAgent. For the others both
        // records stay empty, so the comparison below needs no special case.
        ObjectPtr<RecordingAgent> Agent = ObjectFactory::MakeObject<RecordingAgent>();
        // Stays empty for the kinds Silent, Malformed and Uneven, which is also how the checks
        // know that no new output may be reported.
        Values Expected = {};
    };
    std::vector<Member> members;
    int batchRows = 0;
    for (int i = 0; i < 1000; ++i) {
        const int kind = i % KindCount;
        const int rows = 1 + i % 3;
        Member member{CreateGraphController({})};
        manager_->RegisterController(member.Controller.Get(), "M", kUpdateWithModel);
        Values a;
        Values b;
        for (int row = 0; row < rows; ++row) {
            a.insert(a.end(), {3.0f * (i + row), 4.0f * (i + row)});
            b.push_back(row + 2.0f);
            if (kind == Plain || kind == WithAgent || (kind == FewerRows && row == 0)) {
                // For i = 7, a Plain one with two rows, A is (21, 28), (24, 32) and B is 2, 3,
                // which gives 42 56 72 96. For i = 13, which has two rows but asks for one, only
                // 78 104 is expected.
                member.Expected.insert(member.Expected.end(), {a[2 * row] * b[row], a[2 * row + 1] * b[row]});
            } else if (kind == HalfEmpty) {
                // B is emptied further down while A keeps its rows. The controller still takes
                // part, and its missing factors count as zero, so it gets zeros rather than no
                // output.
                member.Expected.insert(member.Expected.end(), {0, 0});
            }
        }
        Feed(*member.Controller, a, b);
        if (kind != Silent) {
            member.Controller->RequestOutput("Out", kind == FewerRows ? 1 : kEstimateRowCount);
        }
        if (kind == Malformed) {
            member.Controller->GetInput("B")->Resize(rows, 5);  // Its A fits, and must not join the batch either.
        } else if (kind == Uneven) {
            // Each input has the right width, but B has one row more than A, so no row count can
            // be estimated for the output. Such a controller must be left out as a whole, and its
            // rows are not counted.
            member.Controller->GetInput("B")->Resize(rows + 1, 1);
        } else {
            // Silent controllers are counted too: they ask for nothing, but their rows still go
            // through the model. Over the thousand controllers this comes to 1428 rows.
            batchRows += rows;
        }
        if (kind == HalfEmpty) {
            member.Controller->GetInput("B")->Resize(0, 0);
        }
        if (kind == WithAgent) {
            manager_->RegisterAgent(member.Agent.Get(), member.Controller.Get());
        }
        members.push_back(member);
    }

    testing::internal::CaptureStdout();
    manager_->Update(1.0f);
    // The row count of the graph's own result proves that there was one shared batch. It has to be
    // read before the single runs below, which replace that result.
    EXPECT_EQ(graph_->GetNode("Out")->GetLastExecutionResult()->RowCount(), batchRows);
    // Some asked for fewer rows than they gave, which each execution notes once.
    const auto isExecution = [](const LogCapture::Line& line) {
        // The node's name is part of the search because the agents' requests for "Action" can
        // bring a line of the same form for that node.
        return line.Text.find("Inconsistent output results for node 'Out'") != std::string::npos;
    };
    // Counted before the single runs, since each of those is an execution of its own and may add
    // another such line.
    EXPECT_EQ(std::count_if(log_.Lines().begin(), log_.Lines().end(), isExecution), 1);
    for (const Member& member : members) {
        EXPECT_EQ(member.Controller->HaveNewOutputData(), !member.Expected.empty());
        EXPECT_EQ(ValuesIfAny(member.Controller->GetOutput("Out")), member.Expected);
        const std::string together = member.Agent->Take();

        // The returned matrix is not needed. Asking for an input marks it as new data, without
        // which the agent, which records only new data, would have nothing to write the second
        // time.
        member.Controller->GetInput("A");
        manager_->UpdateController(member.Controller.Get());
        EXPECT_EQ(ValuesIfAny(member.Controller->GetOutput("Out")), member.Expected);
        EXPECT_EQ(member.Agent->Take(), together);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        log_.TakeError("AddData(#) - Data for input 'B' does not match expected shape. Expected column count to match "
                       "input dimension 1, got 5"));
}

// In the first run the controllers start at rows 0, 1, 64, 128, 193, 323 and 325, so the second
// ends exactly where a block does and the fifth crosses several. The last run has 192 rows, which
// is three full blocks with single rows closing two of them.
TEST_F(Serving, ControllersOfAnySizeKeepTheirRowsFromRunToRun) {
    // Rows are gathered in blocks of 64: these start, end and straddle blocks, fill several, and share them, and
    // single rows, which take a path of their own, also complete blocks. The sizes change between runs, so the batch
    // both grows and shrinks, and then repeats a run.
    const std::vector<std::vector<int>> runs = {{1, 63, 64, 65, 130, 2, 200},
                                                {200, 2, 130, 65, 64, 63, 1},
                                                {3, 1, 1, 1, 64, 129, 7},
                                                {3, 1, 1, 1, 64, 129, 7},
                                                {63, 1, 63, 1, 1, 62, 1}};
    std::vector<ObjectPtr<IGraphController>> controllers;
    for (size_t i = 0; i < runs[0].size(); ++i) {
        controllers.push_back(Join({}, {}));
    }
    for (size_t run = 0; run < runs.size(); ++run) {
        std::vector<Values> expected;
        for (size_t i = 0; i < controllers.size(); ++i) {
            Values a;
            Values b;
            Values& out = expected.emplace_back();
            for (int row = 0; row < runs[run][i]; ++row) {
                // Gives every row of every run a number of its own, as row stays below 1000 and i
                // below 10, so a stale or misplaced row cannot pass for the right one. Run 1,
                // controller 2, row 5 holds 12005, and with a factor of 3 expects 36015. All
                // products are small enough to be exact as floats.
                const auto value = static_cast<float>(1000 * (run * 10 + i) + row);
                a.insert(a.end(), {value, -value});
                b.push_back(static_cast<float>(row % 3 + 1));
                out.insert(out.end(), {value * b.back(), -value * b.back()});
            }
            Feed(*controllers[i], a, b);
        }
        manager_->Update(1.0f);
        for (size_t i = 0; i < controllers.size(); ++i) {
            EXPECT_EQ(ValuesIfAny(controllers[i]->GetOutput("Out")), expected[i])
                << "run " << run << ", controller " << i;
        }
    }
}

TEST_F(Serving, AModelsInputShowsTheRowsOfItsLastRun) {
    const auto first = Join({1, 2}, {1});
    const auto second = Join({3, 4, 5, 6}, {1, 1});
    // Fetched once, before any run, and kept throughout: the same handle must follow each new
    // result, even when the fourth run grows from three rows to five.
    const ObjectPtr<IMatrix> view = graph_->GetNode("A")->GetLastExecutionResult();
    // The input's storage for the next rows is that of its last result but one, which fits runs of the same size; the
    // fourth run is larger.
    const std::vector<std::pair<Values, Values>> runs = {{{1, 2}, {3, 4, 5, 6}},
                                                         {{7, 8}, {9, 10, 11, 12}},
                                                         {{13, 14}, {15, 16, 17, 18}},
                                                         {{19, 20, 21, 22}, {23, 24, 25, 26, 27, 28}}};
    for (const auto& [a, b] : runs) {
        // A has two columns and B one, so half as many ones as A has values gives both inputs the
        // same number of rows.
        Feed(*first, a, Values(a.size() / 2, 1.0f));
        Feed(*second, b, Values(b.size() / 2, 1.0f));
        manager_->Update(1.0f);
        Values expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        EXPECT_EQ(ValuesOf(view), expected);
        EXPECT_EQ(ValuesOf(graph_->GetNode("A")->GetLastExecutionResult()), expected);
        // A host's write to the graph's own input after the run leaves that run's rows as its last result.
        graph_->GetNode<IBufferInput>("A")->ZeroData();
        EXPECT_EQ(ValuesOf(view), expected);
    }
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(Serving, AControllerThatAsksForTooManyRowsDoesNotGetItsNeighbours) {
    const auto greedy = Join({1, 2}, {1});
    const auto next = Join({3, 4}, {1});
    // The batch does have a second row, but it belongs to the other controller. The request must
    // therefore be checked against the controller's own single row, not against the size of the
    // batch.
    greedy->RequestOutput("Out", 2);
    manager_->Update(1.0f);
    EXPECT_FALSE(greedy->GetOutput("Out"));
    EXPECT_TRUE(log_.TakeError("Output for node 'Out' does not have enough data. Expected at least 2 rows, got 1."));
    EXPECT_THAT(ValuesOf(next->GetOutput("Out")), ElementsAre(3, 4));
}

TEST_F(Serving, RowCountsAreEstimatedAnewOnEachRun) {
    const auto controller = Join({1, 2}, {2});
    // An input that was fetched but never filled has no rows, and must not spoil the estimate
    // drawn from the filled ones.
    controller->GetInput("Unused");
    manager_->Update(1.0f);
    Feed(*controller, {1, 2, 3, 4}, {1, 10});
    manager_->Update(1.0f);
    EXPECT_THAT(ValuesOf(controller->GetOutput("Out")), ElementsAre(1, 2, 30, 40));

    // Two rows of A against one of B leave no single count to estimate, and the count of the
    // previous run must not be used in its place.
    Feed(*controller, {1, 2, 3, 4}, {2});
    manager_->Update(1.0f);
    EXPECT_TRUE(log_.TakeError(
        "GraphManager::AddControllerData(#) - Do not have valid expected output row count for node 'Out'."));
}

TEST_F(Serving, ControllersAfterARefusedFirstOneAreEstimatedAnew) {
    // Three run together; then the first is refused, which sends the others one by one with new row counts.
    const auto first = Join({1, 2}, {1});
    const auto second = Join({3, 4}, {2});
    const auto third = Join({5, 6}, {3});
    manager_->Update(1.0f);
    EXPECT_THAT(ValuesOf(second->GetOutput("Out")), ElementsAre(6, 8));

    first->GetInput("B")->Resize(1, 5);
    // The second controller grows from one row to two while the third keeps one, so a row count or
    // offset kept from the run before would give either of them wrong values.
    Feed(*second, {1, 2, 3, 4}, {1, 10});
    Feed(*third, {5, 6}, {2});
    manager_->Update(1.0f);
    EXPECT_THAT(ValuesOf(second->GetOutput("Out")), ElementsAre(1, 2, 30, 40));
    EXPECT_THAT(ValuesOf(third->GetOutput("Out")), ElementsAre(10, 12));
    EXPECT_TRUE(
        log_.TakeError("AddData(#) - Data for input 'B' does not match expected shape. Expected column count to match "
                       "input dimension 1, got 5"));
}

TEST_F(Serving, AnAgentRecordsOnlyNewDataAndOnlyThisRunsRows) {
    const auto agent = ObjectFactory::MakeObject<RecordingAgent>();
    const auto controller = Join({3, 4, 6, 8}, {1, 2});
    manager_->RegisterAgent(agent.Get(), controller.Get());
    manager_->Update(1.0f);
    manager_->Update(1.0f);
    // One record for two updates: the second update had no new input. The controller gave two
    // rows, but only the first is recorded, with the action that belongs to it.
    EXPECT_EQ(agent->Take(), "|A 3 4;B 1;Action 5;");
    EXPECT_FALSE(controller->HaveNewOutputData());

    // With B empty the record has no entry for B at all, while the action, which depends on A
    // alone, is still there.
    Feed(*controller, {6, 8}, {});
    manager_->Update(1.0f);
    EXPECT_EQ(agent->Take(), "|A 6 8;Action 10;");

    controller->GetInput("A");
    manager_->BeginStreaming(controller.Get());
    manager_->EndStreaming(controller.Get());
    EXPECT_EQ(agent->Take(), "") << "nothing was pushed";

    Feed(*controller, {3, 4, 6, 8}, {1, 2, 3});
    // The explicit count gets past the estimate, which would fail on two rows against three, so
    // the error comes from fetching the output instead. By then the agent has its inputs, which is
    // why the record below ends without an action.
    controller->RequestOutput("Out", 2);
    manager_->Update(1.0f);
    EXPECT_TRUE(log_.TakeError("Error retrieving graph output"));
    EXPECT_EQ(agent->Take(), "|A 3 4;B 1;");
}

TEST_F(Serving, AgentsAndControllersArePairedOneToOne) {
    const auto agent = ObjectFactory::MakeObject<RecordingAgent>();
    const auto rival = ObjectFactory::MakeObject<RecordingAgent>();
    const auto first = Join({3, 4}, {1});
    const auto second = Join({6, 8}, {1}, 0.0f);
    manager_->RegisterAgent(rival.Get(), second.Get());
    manager_->RegisterAgent(agent.Get(), first.Get());
    // Moves the agent away from the first controller and pushes the rival off the second. The
    // rival is thus already unpaired when it is unregistered on the next line, and that must not
    // disturb the new pair.
    manager_->RegisterAgent(agent.Get(), second.Get());
    manager_->UnregisterAgent(rival.Get());
    manager_->Update(1.0f);
    EXPECT_EQ(agent->Take(), "|A 6 8;B 1;Action 10;");
    // A count of one means that only the test's own handle is left, so the manager has let go of
    // the agent it displaced.
    EXPECT_EQ(rival->GetRefCount(), 1);

    manager_->UnregisterController(second.Get());
    EXPECT_EQ(agent->GetRefCount(), 1);
    manager_->RegisterAgent(agent.Get(), second.Get());
    EXPECT_TRUE(log_.TakeError("RegisterAgent(#) - Controller not registered"));
}

TEST_F(Serving, ARunOfControllersTogetherFollowsTheRegistrationsSinceTheLastRun) {
    const auto first = Join({1, 2}, {1});
    const auto second = Join({3, 4}, {1});
    manager_->Update(1.0f);
    EXPECT_THAT(ValuesIfAny(second->GetOutput("Out")), ElementsAre(3, 4));

    // A controller registered after a run is in the next one.
    const auto third = Join({5, 6}, {2});
    Feed(*first, {1, 2}, {3});
    manager_->Update(1.0f);
    EXPECT_THAT(ValuesIfAny(first->GetOutput("Out")), ElementsAre(3, 6));
    EXPECT_THAT(ValuesIfAny(third->GetOutput("Out")), ElementsAre(10, 12));

    // So is an agent, which the controllers' run together would leave out.
    const auto agent = ObjectFactory::MakeObject<RecordingAgent>();
    manager_->RegisterAgent(agent.Get(), second.Get());
    Feed(*second, {3, 4}, {2});
    manager_->Update(1.0f);
    EXPECT_EQ(agent->Take(), "|A 3 4;B 2;Action 5;");
    // Only the second controller has an agent and so asks for one row of "Action", but all three
    // controllers are in the batch and the node gives three.
    EXPECT_TRUE(
        log_.TakeWarning("Execute(#) - Inconsistent output results for node 'Action'. Expected 1 rows, but got 3"));
    EXPECT_THAT(ValuesIfAny(second->GetOutput("Out")), ElementsAre(6, 8));

    // Without the agent, they run together again; a controller unregistered since is not in the run.
    manager_->UnregisterAgent(agent.Get());
    manager_->Update(1.0f);
    EXPECT_EQ(agent->Take(), "");
    manager_->UnregisterController(first.Get());
    Feed(*first, {1, 2}, {4});
    // The controller has both inputs and a request, so its missing registration is the only thing
    // that can keep it from getting output.
    first->RequestOutput("Out", kEstimateRowCount);
    Feed(*third, {5, 6}, {3});
    manager_->Update(1.0f);
    EXPECT_FALSE(first->HaveNewOutputData());
    EXPECT_THAT(ValuesIfAny(third->GetOutput("Out")), ElementsAre(15, 18));
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(Serving, ControllersOutlastTheirModel) {
    const auto controller = Join({1, 2}, {3});
    manager_->UnregisterModel("M");
    manager_->Update(1.0f);
    manager_->UpdateController(controller.Get());
    EXPECT_TRUE(log_.TakeWarning("GetModelAndController(#) - Controller mapped to 'M' has no model."));

    MemoryAssets assets;
    assets.AddJson("NetDefinition", kDefinition);
    // No asset is stored for this name, yet the registration still takes the place of 'M', as the
    // message about replacing a model on the next registration shows.
    manager_->RegisterModelFromGraphResource("Missing", "M", 0.0f);
    manager_->RegisterModelFromGraphResource("Net", "M", 0.0f);
    EXPECT_TRUE(log_.Take(LogLevel::Info, "RegisterModel(#) - Replacing model for 'M'"));
    // The controller was neither registered nor fed again. Its mapping to 'M' and its inputs from
    // before the model went away are enough for the new model to serve it.
    manager_->Update(1.0f);
    EXPECT_THAT(ValuesOf(controller->GetOutput("Out")), ElementsAre(3, 6));
}

TEST_F(Serving, RegisteringAgainMovesAndEmptiesTheController) {
    const auto controller = Join({1, 2}, {3});
    const auto other = Join({3, 4}, {1});
    manager_->Update(1.0f);
    manager_->RegisterController(controller.Get(), "M", 5.0f);
    EXPECT_TRUE(manager_->IsControllerRegistered(controller.Get()));
    EXPECT_FALSE(controller->GetOutput("Out"));
    EXPECT_EQ(controller->GetInput("A")->RowCount(), 0);

    Feed(*controller, {1, 2}, {4});
    controller->RequestOutput("Out", kEstimateRowCount);
    manager_->Update(1.0f);  // Its own group is due at once, and is a run of its own.
    EXPECT_THAT(ValuesOf(controller->GetOutput("Out")), ElementsAre(4, 8));
    EXPECT_THAT(ValuesOf(other->GetOutput("Out")), ElementsAre(3, 4));
    // One row rather than two shows that the controllers did not share a batch.
    EXPECT_EQ(graph_->GetNode("Out")->GetLastExecutionResult()->RowCount(), 1);
    // The period is 5 and only 1 has passed since the group ran, so this input has to wait. Had it
    // been run, the output would be 5 10.
    Feed(*controller, {1, 2}, {5});
    manager_->Update(1.0f);
    EXPECT_THAT(ValuesOf(controller->GetOutput("Out")), ElementsAre(4, 8)) << "not due for another 4";
}

/// A host's own controller, which the manager cannot feed.
class HostController final : public Implements<HostController, Object, IGraphController> {
public:
    ObjectPtr<IGraphInputOutput> GetGraphComponent(const char* /*name*/) override { return nullptr; }
    ObjectPtr<IMatrix> GetInput(const char* /*name*/) override { return nullptr; }
    void RequestOutput(const char* /*name*/, int32_t /*expectedRows*/) override {}
    ObjectPtr<IMatrix> GetOutput(const char* /*name*/) override { return nullptr; }
    bool HaveNewOutputData() override { return false; }
};

TEST_F(Serving, BadRegistrationsAreRefused) {
    const auto controller = CreateGraphController({});
    // NAN needs its own case because every ordered comparison with it is false, so a check for
    // periods below zero would let it through.
    for (const float period : {-0.5f, -3.0f, NAN}) {
        manager_->RegisterController(controller.Get(), "M", period);
        EXPECT_TRUE(log_.TakeError("RegisterController(#) - Invalid update rate"));
    }
    manager_->RegisterController(controller.Get(), "", 0.0f);
    EXPECT_TRUE(log_.TakeError("Did you mean to call UnregisterController?"));
    EXPECT_FALSE(manager_->IsControllerRegistered(controller.Get()));
    // The same value is accepted for a controller, which can follow its model, but a model has no
    // model to follow.
    manager_->RegisterModelFromGraph(graph_.Get(), "M", kUpdateWithModel);
    EXPECT_TRUE(log_.TakeError("RegisterModelFromGraph(#) - Invalid update rate"));
    manager_->BeginStreaming(nullptr);
    EXPECT_TRUE(log_.TakeError("Invalid controller"));

    const auto host = ObjectFactory::MakeObject<HostController>();
    manager_->RegisterController(host.Get(), "M", kUpdateWithModel);
    EXPECT_TRUE(log_.TakeError("RegisterController(#) - Invalid controller"));
    EXPECT_FALSE(manager_->IsControllerRegistered(host.Get()));
    manager_->UpdateController(host.Get());
    EXPECT_TRUE(log_.TakeError("Invalid controller"));
}

TEST_F(Serving, AStreamCountsItsRowsAndDeliversTheLargestRequest) {
    const auto streamer = Join({}, {}, kUpdateManually);
    manager_->BeginStreaming(streamer.Get());
    for (const float push : {1.0f, 2.0f, 3.0f}) {
        // Each push adds two rows, so the count goes 2, 4, 6. The pushes differ in value to show
        // which of them the output comes from: the first gives 1 2 30 40, the last would give 3 6
        // 90 120.
        Feed(*streamer, {push, 2 * push, 3 * push, 4 * push}, {1, 10});
        manager_->PushStreamData(streamer.Get());
        EXPECT_EQ(manager_->GetStreamingInputRowCount(streamer.Get()), 2 * push);
    }
    manager_->EndStreaming(streamer.Get());
    // Six rows were streamed but no push asked for more than two, so two rows are delivered, and
    // they are the first of the stream.
    EXPECT_THAT(ValuesOf(streamer->GetOutput("Out")), ElementsAre(1, 2, 30, 40));
    EXPECT_EQ(manager_->GetStreamingInputRowCount(streamer.Get()), 0);

    manager_->BeginStreaming(streamer.Get());
    Feed(*streamer, {1, 2, 3, 4}, {1, 2, 3});
    manager_->PushStreamData(streamer.Get());
    EXPECT_TRUE(log_.TakeError("Do not have valid expected output row count for node 'Out'"));
    Feed(*streamer, {1, 2}, {1});
    manager_->PushStreamData(streamer.Get());
    // The push with uneven inputs spoils the whole stream: a good push after it does not bring the
    // count back, and -1 is reported until the stream is begun again.
    EXPECT_EQ(manager_->GetStreamingInputRowCount(streamer.Get()), -1);
    manager_->BeginStreaming(streamer.Get());
    EXPECT_EQ(manager_->GetStreamingInputRowCount(streamer.Get()), 0);
}

TEST_F(Serving, AStreamThatAnotherRunInterruptsDeliversNothing) {
    const auto other = Join({7, 8}, {1});
    const auto streamer = Join({1, 2}, {1}, kUpdateManually);
    // Three ways to disturb the model that the stream has its rows in: a timed run of the other
    // controller, a stream of the other controller, and clearing the model's data directly. The
    // streamer is updated manually, so the timed run does not include it.
    const std::function<void()> interruptions[] = {
        [&] { manager_->Update(1.0f); },
        [&] { manager_->BeginStreaming(other.Get()), manager_->PushStreamData(other.Get()); },
        [&] { model_->ClearData(); },
    };
    for (const auto& interrupt : interruptions) {
        manager_->BeginStreaming(streamer.Get());
        manager_->PushStreamData(streamer.Get());
        interrupt();
        manager_->EndStreaming(streamer.Get());
        EXPECT_TRUE(log_.TakeError("EndStreaming(#) - Model 'M' had another run"));
        EXPECT_FALSE(streamer->GetOutput("Out"));
    }
}

TEST_F(Serving, HeldOutputsAndViewsOutliveTheirController) {
    auto controller = Join({1, 2}, {3});
    // A view of a nested part of the graph, taken while the controller is alive. It must not keep
    // the controller alive, and has to notice later that it is gone.
    const auto view = controller->GetGraphComponent("C")->GetGraphComponent("D");
    manager_->Update(1.0f);
    const ObjectPtr<IMatrix> output = controller->GetOutput("Out");
    EXPECT_TRUE(output->IsReadOnly());

    // Clears what the controller holds, but the matrix handed out before keeps its values, as the
    // check after the controller's release shows.
    manager_->Reset();
    EXPECT_FALSE(controller->GetOutput("Out"));
    manager_->UnregisterController(controller.Get());
    // Drops the test's own handle. Together with the unregistration above, this leaves neither the
    // test nor the manager holding the controller, so the view has nothing to reach.
    controller.Reset();
    EXPECT_THAT(ValuesOf(output), ElementsAre(3, 6));
    EXPECT_FALSE(view->GetInput("A"));
    EXPECT_TRUE(log_.TakeError("GetInput(#) - Invalid controller"));
}

}  // namespace
}  // namespace Brackenwold::Testing
