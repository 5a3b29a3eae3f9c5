/*
 * Checks how a loss trainer cuts its data into batches and what it leaves behind. NumberedRows
 * makes the rows recognisable by their values, so a pass can be compared with lists of row
 * numbers. The trainer is set up with a method, a TrainingScope is opened, and
 * GatherTrainingBatches then calls back once per batch with the rows loaded into the graph's
 * inputs. Networks without memory get blocks of rows, while recurrent ones get sequences, one time
 * step per batch. Further tests cover refused settings, unusable data and the host's own recurrent
 * state.
 */
#include <numeric>
#include <set>

#include "support/bytes.h"
#include "support/log_capture.h"
#include "support/seed.h"
#include "support/supervised_task.h"
#include "training/trainers/loss_trainer_internal.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;
using Rows = std::vector<int64_t>;

std::string RecurrentNetwork() {
    return NetworkOf(1, {LayerEntry("Lower", "X", 3, "LSTM"), LayerEntry("Out", "Lower", 1, "LSTM")});
}

/// Row r holds the input r and the target -r.
class NumberedRows : public SupervisedTask {
public:
    NumberedRows(const std::string& definition, int rowCount) : SupervisedTask(definition), rowCount_(rowCount) {
        std::vector<float> inputs(rowCount);
        std::vector<float> targets(rowCount);
        for (int row = 0; row < rowCount; ++row) {
            inputs[row] = static_cast<float>(row);
            targets[row] = -inputs[row];
        }
        SetData(inputs, targets);
    }

    /// The rows that the inputs hold.
    Rows Loaded() const {
        // An input equals its row number, so the loaded matrix itself tells which rows it holds.
        // The negated target shows that inputs and targets were moved together.
        Rows rows;
        for (int row = 0; row < Inputs->GetRowCount(); ++row) {
            rows.push_back(static_cast<int64_t>((*Inputs->GetBuffer())(row, 0)));
            EXPECT_EQ((*Targets->GetBuffer())(row, 0), -static_cast<float>(rows.back()));
        }
        EXPECT_EQ(Targets->GetRowCount(), Inputs->GetRowCount());
        return rows;
    }

    /// The batches of one pass. Checks what the callback is told of each, and that the data comes back.
    std::vector<Rows> Pass(const TrainingMethod& method) const {
        Trainer->SetTrainingMethod(method);
        return Pass();
    }

    std::vector<Rows> Pass() const {
        std::vector<Rows> batches;
        {
            // Batches are handed out only within a scope. The inner block ends it before the check
            // below that all rows are back in place.
            const TrainingScope scope(*Trainer);
            Trainer->GatherTrainingBatches([&](const Rows& rows, int32_t count) {
                batches.push_back(Loaded());
                // A block of neighbouring rows is described by its first row and a count, other
                // batches by every row number. For a batch of one row both forms mean the same.
                EXPECT_EQ(rows.size() == 1 ? Block(rows[0], count) : rows, batches.back());
                EXPECT_EQ(count, std::ssize(batches.back()));
            });
        }
        EXPECT_EQ(Loaded(), Block(0, rowCount_));
        return batches;
    }

    const ObjectPtr<ILossTrainerInternal> Trainer = MakeGradientDescent();

private:
    static Rows Block(int64_t first, int count) {
        Rows rows(count);
        std::iota(rows.begin(), rows.end(), first);
        return rows;
    }

    int rowCount_;
};

TEST(LossTrainer, RefusesInvalidCreationInfos) {
    const SupervisedTask task(LineNetwork());
    const auto weightless = CreateGraphFromDefinition({{}, task.Context.Get()}, NetworkOf(1, {}).c_str());
    const std::pair<LossTrainerCInfo, const char*> cases[] = {
        {{{}, nullptr, nullptr}, "LossTrainer::ValidateParameters(#) - Invalid context"},
        {{{}, task.Context.Get(), nullptr}, "Invalid graph"},
        {{{}, task.Context.Get(), weightless.Get()}, "Graph should contain at least one trainable node"},
    };
    LogCapture log;
    // The cases get further one check at a time: no context, then no graph, then a graph without
    // weights. Both kinds of trainer must give the same message.
    for (const auto& [info, message] : cases) {
        EXPECT_FALSE(CreateGradientDescentTrainer({info, task.Loss.Get()}));
        EXPECT_TRUE(log.TakeError(message));
        EXPECT_FALSE(CreateGeneticTrainer({info, task.Loss.Get()}));
        EXPECT_TRUE(log.TakeError(message));
    }
    EXPECT_FALSE(CreateGradientDescentTrainer({{{}, task.Context.Get(), task.Graph.Get()}, nullptr}));
    EXPECT_TRUE(log.TakeError("ValidateParameters - Invalid loss"));
}

TEST(LossTrainer, ARefusedMethodLeavesTheOldOneWithoutItsSessions) {
    const NumberedRows task(RecurrentNetwork(), 4);
    const int64_t starts[] = {1, -1};
    const std::pair<TrainingMethod, const char*> cases[] = {
        {{.SessionStartCount = 2}, "LossTrainer::SetTrainingMethod(#) - Invalid session indices"},
        {{.SessionStarts = starts}, "Invalid session indices"},
        {{.SessionStarts = starts, .SessionStartCount = -1}, "Invalid session indices"},
        {{.SessionStarts = starts, .SessionStartCount = 2}, "Invalid session indices"},
        {{.SequenceLength = 0}, "Training this graph must have a sequence length greater than 0"},
        {{.BatchSize = -1}, "Batch size cannot be less than 0"},
        {{.BatchSize = 0}, "Stochastic training requires a batch size greater than 0"},
    };
    LogCapture log;
    for (const auto& [method, message] : cases) {
        task.Trainer->SetTrainingMethod({false, starts, 1, 0, 2});
        // The old method had a session start at row 1, which would give the pieces 0, 1-2 and 3.
        // What is left after the refusal is one session cut into 0-1 and 2-3, so the first step
        // holds rows 0 and 2, the second 1 and 3. Order, batch size and sequence length survive.
        EXPECT_THAT(task.Pass(method), ElementsAre(Rows{0, 2}, Rows{1, 3}));
        EXPECT_TRUE(log.TakeError(message));
    }
}

TEST(LossTrainer, FeedsIndependentRowsInBlocks) {
    const NumberedRows task(LineNetwork(), 5);
    const int64_t start = 1;
    // Without recurrent layers neither the session start nor the sequence length matters. Even the
    // length 0, which is refused for a recurrent network, passes.
    EXPECT_THAT(task.Pass({false, &start, 1, 2, 0}), ElementsAre(Rows{0, 1}, Rows{2, 3}, Rows{4}));
    // A batch size of 0 means all rows, and a size beyond the data is cut to it without
    // overflowing.
    for (const int batchSize : {0, 5, INT32_MAX}) {
        EXPECT_THAT(task.Pass({.Stochastic = false, .BatchSize = batchSize}), ElementsAre(Rows{0, 1, 2, 3, 4}));
    }
}

TEST(LossTrainer, CallsBackAroundEachBatch) {
    const NumberedRows task(LineNetwork(), 3);
    std::string calls;
    const auto note = [&](const char* name) {
        return [&calls, name](const Rows& rows, int32_t count) {
            calls += name + std::to_string(rows.at(0)) + "x" + std::to_string(count) + " ";
        };
    };
    task.Trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 2});
    task.Trainer->SetPreBatchCallback(note("pre"));
    task.Trainer->SetPostBatchCallback(note("post"));
    // Called before there is a scope, so it must give no batch and trigger neither of the two
    // callbacks.
    task.Trainer->GatherTrainingBatches(note("early"));
    const TrainingScope scope(*task.Trainer);
    task.Trainer->GatherTrainingBatches(note("run"));
    EXPECT_EQ(calls, "pre0x2 run0x2 post0x2 pre2x1 run2x1 post2x1 ");
}

TEST(LossTrainer, DrawsRowsEvenly) {
    SeedTest();
    const NumberedRows task(LineNetwork(), 3);
    const std::vector<Rows> batches = task.Pass({.BatchSize = 3000});
    ASSERT_EQ(batches.size(), 1u);
    for (const int64_t row : {0, 1, 2}) {
        // Rows are drawn with replacement. The standard deviation of such a count is about 26, so
        // the tolerance of 130 is five times that.
        EXPECT_NEAR(std::count(batches[0].begin(), batches[0].end(), row), 1000, 130);
    }
}

TEST(LossTrainer, GroupsSequencesByLengthAndFeedsTheLongestFirst) {
    // Sessions of 10 and 3 rows fall into the pieces 0-3, 4-7, 8-9 and 10-12.
    const NumberedRows task(RecurrentNetwork(), 13);
    // Starts may be unsorted and repeated, and one may equal the row count without creating an
    // empty session. Row 0 starts a session in any case.
    const int64_t starts[] = {13, 10, 0, 10};
    EXPECT_THAT(task.Pass({false, starts, 4, 0, 4}),
                ElementsAre(Rows{0, 4, 10, 8}, Rows{1, 5, 11, 9}, Rows{2, 6, 12}, Rows{3, 7}));
    // The batch size counts sequences, not rows: 0-3, 10-12 and 8-9 run together, then 4-7 runs
    // alone. Longest first means that a sequence which ends drops off the end, and the others keep
    // their places.
    EXPECT_THAT(task.Pass({false, starts, 4, 3, 4}),
                ElementsAre(Rows{0, 10, 8}, Rows{1, 11, 9}, Rows{2, 12}, Rows{3}, Rows{4}, Rows{5}, Rows{6}, Rows{7}));
}

TEST(LossTrainer, DrawsWindowsInsideTheirSessions) {
    SeedTest();
    const NumberedRows task(RecurrentNetwork(), 8);
    const int64_t start = 2;
    const std::vector<Rows> steps = task.Pass({true, &start, 1, 200, 3});
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].size(), 200u);
    // Windows of the session 0-1 have ended by the third step. None reaches the last row of the session 2-7.
    EXPECT_THAT(std::set(steps[0].begin(), steps[0].end()), ElementsAre(0, 2, 3, 4));
    EXPECT_THAT(std::set(steps[2].begin(), steps[2].end()), ElementsAre(4, 5, 6));
    // Because places are kept, entry i of the first and of the third step belong to the same
    // window, whose third row lies two rows after its first.
    for (size_t i = 0; i < steps[2].size(); ++i) {
        EXPECT_EQ(steps[2][i], steps[0][i] + 2);
    }
}

TEST(LossTrainer, BatchesOfUnequalSequencesMatchTheSequencesRunAlone) {
    SeedTest();
    // "Lower" is as near to the loss as "Upper", which it feeds, and must still be the last to step.
    const SupervisedTask task(NetworkOf(
        1, {LayerEntry("Lower", "X", 3, "LSTM"), LayerEntry("Upper", "Lower", 2, "LSTM"),
            NodeEntry("Both", "Concat", R"("Inputs": ["Lower", "Upper"])"), LayerEntry("Out", "Both", 1, "LSTM")}));
    const std::vector<float> inputs = {0.9f, -0.4f, 0.3f, -1.0f, 0.7f, 0.2f, -0.6f, 1.0f, 0.5f, -0.8f};
    const int64_t starts[] = {0, 1, 5, 7};

    std::vector<float> alone;
    for (int64_t row = 0; row < std::ssize(inputs); ++row) {
        if (std::count(std::begin(starts), std::end(starts), row) > 0) {
            // The sessions are row 0, rows 1-4, 5-6 and 7-9. Each begins from a cleared state
            // here, and the trainer must arrive at the same outputs when it runs them side by
            // side.
            task.Graph->ResetNeuronLayers();
        }
        task.Inputs->SetValues(&inputs[row], 1);
        alone.push_back(task.Predict().at(0));
        task.Graph->StepNeuronLayers(false);
    }
    // Taken after the last step and with the last row still loaded, this records the host's state
    // for the final check.
    const std::vector<float> next = task.Predict();

    const ObjectPtr<ILossTrainerInternal> trainer = task.MakeGradientDescent();
    task.SetData(inputs, inputs);
    for (const int batchSize : {0, 3}) {
        trainer->SetTrainingMethod({false, starts, 4, batchSize, 4});
        std::vector<float> batched(inputs.size());
        const TrainingScope scope(*trainer);
        trainer->GatherTrainingBatches([&](const Rows& rows, int32_t count) {
            const std::vector<float> outputs = task.Predict();
            for (int32_t i = 0; i < count; ++i) {
                batched[rows[i]] = outputs.at(i);
            }
        });
        EXPECT_THAT(batched, Pointwise(FloatNear(1e-5f), alone));
    }

    // The host's own sequence goes on where it was.
    task.Inputs->SetValues(&inputs.back(), 1);
    EXPECT_EQ(task.Predict(), next);
}

TEST(LossTrainer, UnusableDataChangesNeitherWeightsNorInputsNorState) {
    SeedTest();
    const SupervisedTask task(RecurrentNetwork());
    const auto trainer = task.MakeGradientDescent();
    task.SetData({1}, {0});
    trainer->Train(1);  // Leaves a saved state, which must not come back.
    task.Graph->StepNeuronLayers(false);
    const std::vector<float> output = task.Predict();
    const Bytes weights = RecordOf(*task.Graph);

    LogCapture log;
    task.SetData({1}, {2, 3});
    trainer->Train(3);
    // Three iterations were asked for, but data that cannot be used is reported once.
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.TakeError("GetSessionSpans(#) - Input buffer 1 has different row count. Expected 2, got 1"));
    EXPECT_EQ(trainer->GetLoss(), kNoLoss);
    EXPECT_THAT(ValuesOf(*task.Targets->GetBuffer()), ElementsAre(2, 3));

    const int64_t start = 2;
    // The method itself is accepted, as a start can be compared with the row count only when
    // training begins. With one row, the starts 0 and 1 would be in range.
    trainer->SetTrainingMethod({.SessionStarts = &start, .SessionStartCount = 1});
    task.SetData({1}, {2});
    trainer->Train(1);
    EXPECT_TRUE(log.TakeError("Session index 1 is out of the range of the input data. Expected value <= 1, got 2"));
    EXPECT_EQ(RecordOf(*task.Graph), weights);
    EXPECT_EQ(task.Predict(), output);
}

}  // namespace
}  // namespace Brackenwold::Testing
