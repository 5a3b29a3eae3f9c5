/*
 * Checks the saved form of a genetic trainer against a record built by hand, so a change of layout
 * shows up as a difference in bytes. The tests alter fields of Record, load what Write returns
 * into a trainer and compare what that trainer saves again. Loading has to accept older versions
 * and leave the trainer as it was when a record is damaged. The last test trains on after a load
 * and expects the same bytes as from the trainer that was saved.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "core/memory_buffer.h"
#include "core/object_factory.h"
#include "graph/layers/genetic_operation.h"
#include "support/bytes.h"
#include "support/log_capture.h"
#include "support/seed.h"
#include "support/supervised_task.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

/// The record of a trainer for one line, written out field by field. Its two chromosomes differ only in their losses.
struct Record {
    // Order and argument types are the format: each argument goes to the buffer by itself, in
    // sequence, so the explicit 64-bit types matter. The three version fields decide which blocks
    // are present, and a reader has to make the same choices.
    Bytes Write() const {
        const auto buffer = ObjectFactory::MakeObject<MemoryBuffer>();
        const auto put = [&](auto... values) { (buffer->Write(values), ...); };
        put(Version, 0, 2, true, 0, KeepUnchanged, Randomize, MutationVersion, GeneticTarget::Weights);
        if (MutationVersion > 0) {
            put(NodeCount);
        }
        put(0.25f, 0.75f, 0.125f, false, 3, 4, 0, true, 0.5f, 0.375f, 2.0f, 1, 0, Generation);
        if (Version > 0) {
            put(0, 1, LayoutVersion);
            // Layout 0 carries six extra values that a load drops: OlderVersionsLoad expects the
            // trainer to save the same bytes as for layout 1.
            if (LayoutVersion == 0) {
                put(1, 1, int64_t{1}, int64_t{2}, 8.0f, 9.0f);
            }
        }
        // The loop below writes two chromosomes whatever this count says, which is how a count of
        // INT32_MAX runs into the end of the data.
        put(ChromosomeCount);
        for (const int index : {0, 1}) {
            put(index == 0 ? 1.0f : 5.0f, uint64_t{Weights.size()});
            buffer->WriteBytes(Weights.data(), Weights.size());
            put(index);
            if (Version > 0) {
                put(0, 1, 1, static_cast<int32_t>(Changes.size()));
                for (const GeneChange& change : Changes) {
                    put(0, change.TensorIndex, int64_t{change.Row}, int64_t{change.Column}, change.Delta);
                }
                put(Scores[index], 2, 1, WeightGene, 1, BiasGenes[index]);
            }
        }
        return BytesOf(*buffer);
    }

    Bytes Weights;
    int32_t Version = 1;
    float KeepUnchanged = 1.0f;
    float Randomize = 0.0f;
    int32_t MutationVersion = 1;
    float NodeCount = -2.0f;
    int32_t Generation = 17;
    int32_t LayoutVersion = 1;
    int32_t ChromosomeCount = 2;
    std::vector<GeneChange> Changes = {{1, 0, 0, 0.5f}};
    float Scores[2] = {0.5f, 0.5f};
    float WeightGene = 0.0f;
    float BiasGenes[2] = {std::exp(0.5f), std::exp(0.5f)};
};

class GeneticRecord : public testing::Test {
protected:
    // The record holds the weights 3 and 4 while the graph goes back to 0 and 0, so a test that
    // finds 3 and 4 in the graph knows they came from the record.
    GeneticRecord() {
        task_.SetLine(3.0f, 4.0f);
        record_.Weights = RecordOf(*task_.Graph);
        task_.SetLine(0.0f, 0.0f);
    }

    const SupervisedTask task_{LineNetwork()};
    const ObjectPtr<IGeneticTrainer> trainer_ = task_.MakeGenetic(false);
    Record record_;
};

TEST_F(GeneticRecord, IsReadAndWrittenFieldByField) {
    ASSERT_EQ(ReadRecord(*trainer_, record_.Write()), ResultCode::Success);
    EXPECT_EQ(trainer_->GetGenerationCount(), 17);
    EXPECT_EQ(trainer_->GetLoss(1), 5.0f);
    EXPECT_EQ(trainer_->GetChromosomeLastIndex(1), 1);
    trainer_->SetChromosome(1);
    EXPECT_THAT(WeightsOf(*task_.Graph), ElementsAre(3.0f, 4.0f));
    EXPECT_EQ(RecordOf(*trainer_), record_.Write());

    // The adapted deviation outlives new settings, as long as they go on adapting it.
    trainer_->SetTrainingInfo({.Mutation = {.StandardDeviation = 5.0f}});
    EXPECT_EQ(trainer_->GetMutationStandardDeviation(), 0.75f);
    trainer_->SetTrainingInfo({.Mutation = {.StandardDeviation = 5.0f, .AdaptStandardDeviation = false}});
    EXPECT_EQ(trainer_->GetMutationStandardDeviation(), 5.0f);
}

TEST_F(GeneticRecord, TheNextStepScoresChangesAgainstTheStoredLosses) {
    ASSERT_EQ(ReadRecord(*trainer_, record_.Write()), ResultCode::Success);
    trainer_->Step();

    // The losses 1 and 5 lie one deviation either side of their mean. The unchanged gene decays towards 1.
    Record expected = record_;
    expected.Generation = 18;
    expected.Scores[0] = 1.0f;
    expected.Scores[1] = -1.0f;
    expected.BiasGenes[0] = 2.7182817f;
    expected.BiasGenes[1] = 0.36787945f;
    expected.WeightGene = 0.4f;
    EXPECT_EQ(RecordOf(*trainer_), expected.Write());
}

TEST_F(GeneticRecord, OlderVersionsLoad) {
    Record old = record_;
    old.LayoutVersion = 0;
    ASSERT_EQ(ReadRecord(*trainer_, old.Write()), ResultCode::Success);
    EXPECT_EQ(RecordOf(*trainer_), record_.Write());

    old.Version = 0;
    old.MutationVersion = 0;  // The node count of the first record stays.
    ASSERT_EQ(ReadRecord(*trainer_, old.Write()), ResultCode::Success);
    // A version 0 record has no changes, scores or genes, so the load resets them to none, 0 and 1
    // instead of keeping those of the first record.
    Record fresh = record_;
    fresh.Changes = {};
    fresh.Scores[0] = fresh.Scores[1] = 0.0f;
    fresh.WeightGene = fresh.BiasGenes[0] = fresh.BiasGenes[1] = 1.0f;
    EXPECT_EQ(RecordOf(*trainer_), fresh.Write());
}

TEST_F(GeneticRecord, DamageIsRefusedAndChangesNothing) {
    const Bytes foreignWeights = RecordOf(*SupervisedTask(SharedLayerNetwork()).Graph);
    // The line has tensors 0 and 1 with a single element each, so tensor 2, row -1 and column 1
    // all point outside.
    const std::pair<std::function<void(Record&)>, ResultCode> cases[] = {
        {[](Record& r) { r.Randomize = NAN; }, ResultCode::InvalidData},
        {[](Record& r) { r.KeepUnchanged = std::numeric_limits<float>::denorm_min(); }, ResultCode::InvalidData},
        {[](Record& r) { r.Changes[0].TensorIndex = 2; }, ResultCode::InvalidData},
        {[](Record& r) { r.Changes[0].Row = -1; }, ResultCode::InvalidData},
        {[](Record& r) { r.Changes[0].Column = 1; }, ResultCode::InvalidData},
        {[](Record& r) { r.ChromosomeCount = INT32_MAX; }, ResultCode::EndOfStream},
        {[](Record& r) { r.Weights.pop_back(); }, ResultCode::EndOfStream},
        {[&](Record& r) { r.Weights = foreignWeights; }, ResultCode::SerializableCountMismatch},
    };
    // Three chromosomes at generation 1 differ from the record's two at generation 17, so a load
    // applied only in part would show in the bytes.
    trainer_->Initialize({3});
    trainer_->Step();
    const Bytes before = RecordOf(*trainer_);
    LogCapture log;
    for (const auto& [damage, result] : cases) {
        Record damaged = record_;
        damage(damaged);
        EXPECT_EQ(ReadRecord(*trainer_, damaged.Write()), result);
        EXPECT_TRUE(log.TakeError(result == ResultCode::InvalidData ? "Deserialize - Corrupted file" : ""));
    }
    ExpectPrefixesRefused(*trainer_, record_.Write());
    EXPECT_EQ(RecordOf(*trainer_), before);
    EXPECT_THAT(WeightsOf(*task_.Graph), ElementsAre(0.0f, 0.0f));
}

TEST(GeneticTrainer, ContinuesAfterLoadingAsIfNeverStopped) {
    const std::string definition = NetworkOf(
        1, {LayerEntry("Hidden", "X", 5, "Linear", Activated("Tanh")), LayerEntry("Out", "Hidden", 1, "Linear")});
    const SupervisedTask task(definition);
    const SupervisedTask resumed(definition);
    task.SetData({-1, 0, 1}, {1, 0, 1});
    resumed.SetData({-1, 0, 1}, {1, 0, 1});
    const auto trainer = task.MakeGenetic();
    const auto resumedTrainer = resumed.MakeGenetic();
    // Reseeding before each run gives both trainers the same random numbers, so a difference can
    // only come from state the record did not carry.
    const auto run = [](IGeneticTrainer& t) {
        SeedTest();
        for (int generation = 0; generation < 5; ++generation) {
            t.Step();
        }
    };
    SeedTest();
    trainer->SetTrainingInfo({.RandomizeCount = 0});
    trainer->Initialize({});
    run(*trainer);
    // resumedTrainer gets neither SetTrainingInfo nor Initialize, so its settings and population
    // come from the record alone.
    ASSERT_EQ(ReadRecord(*resumedTrainer, RecordOf(*trainer)), ResultCode::Success);
    run(*trainer);
    run(*resumedTrainer);
    EXPECT_EQ(RecordOf(*resumedTrainer), RecordOf(*trainer));
}

}  // namespace
}  // namespace Brackenwold::Testing
