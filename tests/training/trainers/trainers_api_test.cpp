// The trainers as a C host drives them.

#include <string>

#include "brackenwold/c_api.h"
#include "support/bytes.h"
#include "support/log_capture.h"
#include "support/owned_handle.h"
#include "support/seed.h"
#include "support/supervised_task.h"

namespace Brackenwold::Testing {
namespace {

// Flat is deduced from the function pointer alone, which lets callers pass a bare braced list as
// the record. That record is a temporary, so its address holds only for the duration of the call.
template <class Flat>
Owned Create(BrackenwoldHandle (*create)(const Flat*), const Flat& info) {
    return create(&info);
}

// Reaches the C++ interface behind a C handle. The handle must be non-null and implement I, as the
// result of the cast is dereferenced at once; ownership stays with the caller.
template <class I>
I& Unwrap(BrackenwoldHandle handle) {
    return *Cast<I>(reinterpret_cast<IObject*>(handle));
}

class Xor : public testing::Test {
protected:
    Xor() {
        const float inputs[] = {0, 0, 0, 1, 1, 0, 1, 1};
        const float targets[] = {0, 1, 1, 0};
        BufferInput_SetValues(Owned(Graph_GetNode(graph_, "X", "BufferInput")), inputs, 8);
        BufferInput_SetValues(targets_, targets, 4);
    }

    Owned MakeGraph() const {
        const std::string definition = NetworkOf(2, {LayerEntry("Hidden", "X", 8, "Linear", Activated("Tanh")),
                                                     LayerEntry("Out", "Hidden", 1, "Linear", Activated("Sigmoid"))});
        const GraphCInfoFlat info = {nullptr, context_};
        return Graph_CreateFromDefinition(&info, definition.c_str());
    }

    Owned MakeGradientDescent() const {
        return InOneBatch(Create(GradientDescentTrainer_CreateInstance, {nullptr, context_, graph_, loss_}));
    }

    Owned MakeGenetic(const GeneticInitializeInfoFlat& population) const {
        Owned trainer = InOneBatch(Create(GeneticTrainer_CreateInstance, {nullptr, context_, graph_, loss_}));
        GeneticTrainer_Initialize(trainer, &population);
        return trainer;
    }

    static Owned InOneBatch(Owned trainer) {
        const TrainingMethodFlat method = {0, nullptr, 0, 0, 1};
        LossTrainer_SetTrainingMethod(trainer, &method);
        return trainer;
    }

    static Bytes Record(BrackenwoldHandle object) { return RecordOf(Unwrap<ISerializable>(object)); }

    // Members are built in this order and later ones use earlier ones: the seed is set before the
    // graph is made, and the graph exists before the output node that the loss reads. Destruction
    // runs backwards, so log_ outlives the handles.
    const uint32_t seed_ = SeedTest();
    LogCapture log_;
    const Owned context_ = Context_CreateInstance(BRACKENWOLD_DEVICE_CPU);
    const Owned graph_ = MakeGraph();
    const Owned output_ = Graph_GetNode(graph_, "Out", "GraphNode");
    const Owned targets_ = Create(BufferInput_CreateInstance, {"Targets", context_, 1});
    const Owned loss_ = Create(Loss_CreateInstance, {"Loss", context_, output_, targets_});
};

class XorByOptimizer : public Xor, public testing::WithParamInterface<bool> {};

TEST_P(XorByOptimizer, IsLearned) {
    const Owned trainer = MakeGradientDescent();
    const GradientDescentTrainingInfoFlat info = {GetParam(), 0, 0, 1e-6f, 1e-6f, 0, 0.02f, 0.9f, 0.999f, 1e-8f};
    GradientDescentTrainer_SetTrainingInfo(trainer, &info);
    for (int iteration = 0; iteration < 1000; ++iteration) {
        GradientDescentTrainer_Train(trainer, 1);
    }
    EXPECT_LT(LossTrainer_GetLoss(trainer), 0.01f);
    EXPECT_LT(Loss_GetLoss(loss_), 0.01f);
    EXPECT_EQ(LossTrainer_GetGenerationCount(trainer), 1000);
    GradientDescentTrainer_Reset(trainer);
    EXPECT_EQ(LossTrainer_GetGenerationCount(trainer), 0);
    EXPECT_TRUE(log_.IsQuiet());
}

INSTANTIATE_TEST_SUITE_P(, XorByOptimizer, testing::Bool(),
                         [](const auto& useAdaMax) { return useAdaMax.param ? "AdaMax" : "Adam"; });

TEST_F(Xor, IsLearnedByGeneticSearchWhoseBestNeverWorsens) {
    const Owned trainer = MakeGenetic({50, 1});
    float best = BRACKENWOLD_NO_LOSS;
    for (int generation = 0; generation < 200; ++generation) {
        GeneticTrainer_Step(trainer);
        const float loss = LossTrainer_GetLoss(trainer);
        // Equality passes, since a generation may bring no gain. ASSERT ends the test at the first
        // rise instead of reporting later ones too.
        ASSERT_LE(loss, best);
        best = loss;
    }
    EXPECT_LT(best, 0.02f);
    // Loads the best weights into graph_, so that loss_, which reads that graph's output, measures
    // the very chromosome the trainer reported.
    GeneticTrainer_SetBestChromosome(trainer);
    EXPECT_FLOAT_EQ(Loss_GetLoss(loss_), best);
    EXPECT_TRUE(log_.IsQuiet());
}

TEST_F(Xor, FlatTrainingRecordsMeanWhatTheirTwinsDo) {
    const Owned flat = MakeGenetic({7, 0});
    const Owned twin = MakeGenetic({1, 1});
    // The fractions all differ, so two swapped fields would show in the records. The first 2 has
    // to arrive as GeneticTarget::Neurons, while the 2 that opens the crossover part has to read
    // as false, as in the twin.
    const GeneticTrainingInfoFlat genetic = {0.1f, 0.2f, 0.3f, {2, 0.4f, 0.5f, 0.6f, 0.7f, 0, 8, 9}, {2, 0.8f, 0.9f}};
    GeneticTrainer_SetTrainingInfo(flat, &genetic);
    Unwrap<IGeneticTrainer>(twin).Initialize({7, false});
    Unwrap<IGeneticTrainer>(twin).SetTrainingInfo(
        {0.1f, 0.2f, 0.3f, {GeneticTarget::Neurons, 0.4f, 0.5f, 0.6f, 0.7f, false, 8, 9}, {false, 0.8f, 0.9f}});
    EXPECT_EQ(Record(flat), Record(twin));
    GeneticTrainingInfoFlat wholeNeurons = genetic;
    wholeNeurons.Crossover.SwapWholeNeurons = 1;
    GeneticTrainer_SetTrainingInfo(flat, &wholeNeurons);
    EXPECT_NE(Record(flat), Record(twin));
    EXPECT_EQ(GeneticTrainer_GetMutationStandardDeviation(flat), 0.6f);

    const Bytes start = Record(graph_);
    // Rewinds graph_ to the same weights and takes a new trainer for each run, so that results
    // depend on the configuration and not on an earlier run. The order in which EXPECT_EQ
    // evaluates its two arguments then makes no difference.
    const auto weightsAfter = [&](const auto& configure) {
        ReadRecord(Unwrap<ISerializable>(graph_), start);
        const Owned trainer = MakeGradientDescent();
        configure(trainer);
        GradientDescentTrainer_Train(trainer, 2);
        return Record(graph_);
    };
    // Here 2 has to count as true, unlike in the crossover record above.
    for (const uint8_t useAdaMax : {0, 2}) {
        const GradientDescentTrainingInfoFlat info = {useAdaMax, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
        const GradientDescentTrainingInfo same = {useAdaMax != 0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
        EXPECT_EQ(weightsAfter([&](const Owned& t) { GradientDescentTrainer_SetTrainingInfo(t, &info); }),
                  weightsAfter([&](const Owned& t) { Unwrap<IGradientDescentTrainer>(t).SetTrainingInfo(same); }));
    }
}

TEST_F(Xor, ChromosomesAreRankedAndCopiedOut) {
    const Owned trainer = MakeGenetic({3, 1});
    const Owned copy = MakeGraph();
    // Puts chromosome 2 into graph_. Once it has a loss of 0.5 it ranks best of the three, so
    // copying out the best must match graph_.
    GeneticTrainer_SetChromosome(trainer, 2);
    GeneticTrainer_SetLoss(trainer, 2, 0.5f);
    GeneticTrainer_CopyOutBestChromosome(trainer, copy);
    EXPECT_EQ(Record(copy), Record(graph_));
    GeneticTrainer_CopyOutChromosome(trainer, 1, copy);
    EXPECT_NE(Record(copy), Record(graph_));
    GeneticTrainer_SetLoss(trainer, 1, 0.25f);
    // The lowest loss goes first: 0.25 moves to index 0, and 0.5 from index 2 to index 1.
    GeneticTrainer_SortPopulation(trainer);
    EXPECT_EQ(GeneticTrainer_GetLoss(trainer, 1), 0.5f);
    EXPECT_EQ(GeneticTrainer_GetPopulationCount(trainer), 3);

    // A flag of -1 must act as false and 5 as true. The C call writes to copy and the C++ call to
    // graph_, so the two averages can be compared.
    for (const int32_t weighted : {-1, 5}) {
        GeneticTrainer_CopyOutTopAverage(trainer, 1.0f, copy, weighted);
        Unwrap<IGeneticTrainer>(trainer).CopyOutTopAverage(1.0f, &Unwrap<IGraph>(graph_), weighted == 5);
        EXPECT_EQ(Record(copy), Record(graph_));
    }
}

TEST_F(Xor, InvalidHandlesAndNullRecordsAreRefused) {
    const Owned descent = MakeGradientDescent();
    const Owned genetic = MakeGenetic({2, 1});
    // A trainer of the wrong kind gives the fallback loss with nothing logged, whereas the graph
    // below, which is no trainer at all, gives it along with an error.
    EXPECT_EQ(GeneticTrainer_GetLoss(descent, 0), 10000.0f);
    EXPECT_TRUE(log_.IsQuiet());
    EXPECT_EQ(LossTrainer_GetLoss(graph_), 10000.0f);
    EXPECT_TRUE(log_.TakeError("LossTrainer_GetLoss(#) - Invalid object"));
    EXPECT_EQ(GeneticTrainer_GetMutationStandardDeviation(descent), -1.0f);
    EXPECT_EQ(GeneticTrainer_GetChromosomeLastIndex(nullptr, 0), -1);
    // Both arguments are wrong here and the error must name the object, so the handle has to be
    // checked ahead of the record.
    GeneticTrainer_Initialize(descent, nullptr);
    EXPECT_TRUE(log_.TakeError("GeneticTrainer_Initialize(#) - Invalid object"));

    LossTrainer_SetTrainingMethod(genetic, nullptr);
    EXPECT_TRUE(log_.TakeError("LossTrainer_SetTrainingMethod(#) - Invalid training record"));
    GradientDescentTrainer_SetTrainingInfo(descent, nullptr);
    EXPECT_TRUE(log_.TakeError("Invalid training record"));
    GeneticTrainer_SetTrainingInfo(genetic, nullptr);
    EXPECT_TRUE(log_.TakeError("Invalid training record"));
    GeneticTrainer_Initialize(genetic, nullptr);
    EXPECT_TRUE(log_.TakeError("Invalid training record"));
    // The refused record leaves the population at the 2 set by MakeGenetic.
    EXPECT_EQ(GeneticTrainer_GetPopulationCount(genetic), 2);
}

}  // namespace
}  // namespace Brackenwold::Testing
