/*
 * Exercises the genetic trainer through its interface: which chromosomes are kept, crossed,
 * mutated or redrawn, how the deviation adapts, and how unusable indices, settings and graphs are
 * met. Many tests use Population, which seeds the random numbers, builds a network and starts a
 * trainer without a loss; the test then hands in losses, calls Step and looks at the resulting
 * weights or order. Others give the trainer a real loss and compare its values with that loss.
 */
#include <cmath>
#include <numeric>

#include "support/bytes.h"
#include "support/log_capture.h"
#include "support/seed.h"
#include "support/supervised_task.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;

// This makes 31 weights: 10 weights and 10 biases in Hidden, 10 weights and 1 bias in Out.
std::string TwoLayerNetwork() {
    return NetworkOf(1, {LayerEntry("Hidden", "X", 10, "Linear"), LayerEntry("Out", "Hidden", 1, "Linear")});
}

std::string ConvolutionNetwork() {
    return NetworkOf(9, {NodeEntry("Out", "Conv2DLayer",
                                   R"("Input": "X", "Type": "Conv2DWithBias", "InputWidth": 3, "InputHeight": 3,
                                       "InputChannels": 1, "FilterWidth": 2, "FilterHeight": 2, "OutputChannels": 2)")});
}

// As the first base of Population it runs before SupervisedTask builds the graph, so the initial
// weights already depend on the fixed seed. A call in the constructor body of Population would
// come too late for them.
struct Seeded {
    Seeded() { SeedTest(); }
};

/// A trainer whose losses the test sets.
struct Population : Seeded, SupervisedTask {
    explicit Population(const std::string& definition, const GeneticInitializeInfo& info) : SupervisedTask(definition) {
        Trainer->Initialize(info);
    }

    void SetLosses(const std::vector<float>& losses) const {
        for (int i = 0; i < std::ssize(losses); ++i) {
            Trainer->SetLoss(i, losses[i]);
        }
    }

    /// The weights of one node in every chromosome.
    std::vector<std::vector<float>> Weights(const char* node = "Out") const {
        std::vector<std::vector<float>> weights;
        for (int i = 0; i < Trainer->GetPopulationCount(); ++i) {
            // This overwrites the weights in the graph, which afterwards holds the last
            // chromosome.
            Trainer->SetChromosome(i);
            weights.push_back(WeightsOf(*Graph, node));
        }
        return weights;
    }

    // Without a loss there is nothing for Step to evaluate, so it ranks by the values from
    // SetLosses.
    const ObjectPtr<IGeneticTrainer> Trainer = MakeGenetic(false);
};

// not_equal_to yields 0 or 1 for each pair and plus adds them up, so {1, 2, 3} against {1, 5, 6}
// gives 2. b must be at least as long as a, and NaN differs even from NaN.
int CountDifferences(const std::vector<float>& a, const std::vector<float>& b) {
    return std::inner_product(a.begin(), a.end(), b.begin(), 0, std::plus(), std::not_equal_to());
}

TEST(GeneticTrainer, DoesNothingWithoutAPopulationOrAValidIndex) {
    const SupervisedTask task(LineNetwork());
    const Bytes weights = RecordOf(*task.Graph);
    const auto trainer = task.MakeGenetic();
    LogCapture log;
    trainer->Step();
    trainer->SetBestChromosome();
    trainer->CopyOutTopAverage(1.0f, task.Graph.Get(), false);
    EXPECT_EQ(trainer->GetLoss(), 0.0f);
    EXPECT_EQ(trainer->GetGenerationCount(), 0);

    trainer->Initialize({2});
    // These are the two neighbours of the valid range 0 to 1. The first three calls pass over a
    // bad index silently and the last two log it, so the quiet check has to come between them.
    for (const int index : {-1, 2}) {
        trainer->SetLoss(index, 1.0f);
        trainer->CopyOutChromosome(index, task.Graph.Get());
        EXPECT_EQ(trainer->GetLoss(index), kNoLoss);
        EXPECT_TRUE(log.IsQuiet());
        trainer->SetChromosome(index);
        EXPECT_TRUE(log.TakeError("GeneticTrainer::SetChromosome(#) - Invalid index: " + std::to_string(index)));
        EXPECT_EQ(trainer->GetChromosomeLastIndex(index), -1);
        EXPECT_TRUE(log.TakeError("Invalid index: "));
    }
    trainer->CopyOutBestChromosome(nullptr);
    EXPECT_TRUE(log.TakeError("CopyOutChromosome(#) - Invalid graph"));
    trainer->Initialize({0});
    EXPECT_TRUE(log.TakeError("Population count must be greater than 0"));
    EXPECT_EQ(trainer->GetPopulationCount(), 2);
    EXPECT_EQ(RecordOf(*task.Graph), weights);
}

TEST(GeneticTrainer, ClampsSettingsWithAWarning) {
    struct Case {
        GeneticTrainingInfo Given;
        GeneticTrainingInfo Clamped;
        const char* Warning;
    };
    const Case cases[] = {
        {{-21, 0.4f, 0.1f, {}, {}}, {}, "Top performer count must be in the range [-Population Count, 1.0]. Clamping"},
        {{0.1f, 1.5f, 0.1f, {}, {}}, {0.1f, 1, 0.1f, {}, {}}, "Count to keep unchanged must be in the range"},
        {{0.1f, -3, -25, {}, {}}, {0.1f, -3, -20, {}, {}}, "Count to randomize must be in the range"},
        {{.Mutation = {.MutateCount = -2}}, {.Mutation = {.MutateCount = 0}}, "A negative mutation count can only"},
        {{.Mutation = {.MutateCount = 2}}, {.Mutation = {.MutateCount = 1}}, "The count to mutate cannot exceed 1.0"},
        {{.Crossover = {.GeneSwapCount = 2}}, {.Crossover = {.GeneSwapCount = 1}}, "Gene swap crossover count must"},
    };
    const Population population(ConvolutionNetwork(), {20});
    LogCapture log;
    population.Trainer->SetTrainingInfo({.Mutation = {.Target = GeneticTarget::Neurons, .MutateCount = -2}});
    for (const Case& c : cases) {
        // Settings that are already in range give the bytes that the out-of-range ones must lead
        // to. With 20 chromosomes, -25 becomes -20 and 1.5 becomes 1, since a negative value is a
        // number of chromosomes and a positive one a share.
        population.Trainer->SetTrainingInfo(c.Clamped);
        EXPECT_TRUE(log.IsQuiet());
        const Bytes expected = RecordOf(*population.Trainer);
        population.Trainer->SetTrainingInfo(c.Given);
        EXPECT_TRUE(log.TakeWarning(c.Warning));
        EXPECT_EQ(RecordOf(*population.Trainer), expected) << c.Warning;
    }
}

TEST(GeneticTrainer, SortsStablyWithNaNLast) {
    const Population population(LineNetwork(), {40});
    std::vector<float> losses;
    for (int i = 0; i < 10; ++i) {
        losses.insert(losses.end(), {NAN, 2.0f, INFINITY, -1.0f});
    }
    population.SetLosses(losses);
    population.Trainer->Step();
    // Where each rank first occurs in the repeated group of four: -1, 2, infinity, NaN. Equal
    // losses keep their order, so chromosome 12 is the third with loss 2 and came from 1 + 4 * 2 =
    // 9.
    const int firstOfRank[] = {3, 1, 2, 0};
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(population.Trainer->GetChromosomeLastIndex(i), firstOfRank[i / 10] + 4 * (i % 10));
    }

    population.Trainer->SetLoss(39, -7.0f);
    EXPECT_EQ(population.Trainer->GetLoss(), -7.0f);
    EXPECT_EQ(population.Trainer->GetLoss(0), -7.0f);
}

TEST(GeneticTrainer, KeepsTheBestMutatesChildrenAndRandomizesTheWorst) {
    // The false starts all chromosomes from the weights of the graph, so hidden and out are the
    // reference for each of them.
    const Population population(TwoLayerNetwork(), {20, false});
    const std::vector<float> hidden = WeightsOf(*population.Graph, "Hidden");
    const std::vector<float> out = WeightsOf(*population.Graph);
    population.Trainer->Step();

    // Crossover of equal parents changes nothing. A mutation moves one neuron of one layer: 2 or 11 weights.
    const auto newHidden = population.Weights("Hidden");
    const auto newOut = population.Weights();
    // The default shares 0.4 and 0.1 of 20 keep 8 and redraw 2, which leaves 10 children at 8 to
    // 17. A Hidden neuron has one weight and one bias, the Out neuron ten weights and one bias,
    // and a redrawn chromosome differs in all 31.
    for (int i = 0; i < 20; ++i) {
        const int changed = CountDifferences(newHidden[i], hidden) + CountDifferences(newOut[i], out);
        EXPECT_TRUE(i < 8 ? changed == 0 : i < 18 ? changed == 2 || changed == 11 : changed == 31) << i;
    }
    EXPECT_EQ(population.Trainer->GetGenerationCount(), 1);
}

TEST(GeneticTrainer, ChildrenMixTheGenesOfTwoParents) {
    for (const bool wholeNeurons : {true, false}) {
        const Population population(NetworkOf(3, {LayerEntry("Out", "X", 40, "LinearNoBias")}), {3});
        const auto parents = population.Weights();
        // Two chromosomes are kept, so index 2 is the only child. With a deviation of 0 mutation
        // adds nothing, and each weight must equal that of a parent exactly.
        population.Trainer->SetTrainingInfo(
            {0.1f, -2, 0, {.StandardDeviation = 0, .AdaptStandardDeviation = false}, {wholeNeurons, -5, 0.2f}});
        int mixedCount = 0;
        int splitNeuronCount = 0;
        for (int generation = 0; generation < 40; ++generation) {
            population.Trainer->Step();
            const std::vector<float> child = population.Weights()[2];
            const int fromOthers = CountDifferences(child, parents[0]);
            // Five swaps move at most 5 single weights, or 5 neurons of 3 weights each, which
            // makes 15.
            mixedCount += fromOthers > 0 && fromOthers <= (wholeNeurons ? 15 : 5) ? 1 : 0;
            for (size_t i = 0; i < child.size(); ++i) {
                ASSERT_THAT(child[i], testing::AnyOf(parents[0][i], parents[1][i], parents[2][i]));
                // Neuron n owns the values at n, n + 40 and n + 80. This compares the origin of a
                // weight with that of its neuron's first weight: whole neurons must never
                // disagree, single weights must do so at least once.
                splitNeuronCount += (child[i] == parents[0][i]) != (child[i % 40] == parents[0][i % 40]) ? 1 : 0;
            }
        }
        EXPECT_GT(mixedCount, 5);
        EXPECT_EQ(splitNeuronCount == 0, wholeNeurons);
    }
}

TEST(GeneticTrainer, AdaptsTheStandardDeviationToSuccessAndFailure) {
    const Population population(LineNetwork(), {4});
    population.Trainer->SetTrainingInfo(
        {-1, -2, 0, {.StandardDeviation = 2, .MinStandardDeviation = 1.5f, .FailuresToDecrease = 2}, {}});
    const std::vector<float> failure = {1, 3, 2, 4};  // The newcomer gets only second place.
    const std::vector<float> success = {2, 3, 1, 4};
    const std::vector<float> plateau = {1, 1, 1, 4};
    // A success multiplies the deviation by 1.1 and the second failure in a row by 0.9: 2 * 0.9 =
    // 1.8, 1.8 * 1.1 = 1.98, 1.98 * 0.9 = 1.782. The opening success changes nothing, as there are
    // no newcomers yet. A success also clears the count of failures, so the single failure after
    // it leaves 1.98 alone, and a newcomer that only ties for the best loss counts as a success.
    const std::pair<std::vector<float>, float> generations[] = {
        {success, 2.0f},  {failure, 2.0f},   {failure, 1.8f},    {failure, 1.8f},    {success, 1.98f},
        {failure, 1.98f}, {failure, 1.782f}, {plateau, 1.9602f}, {failure, 1.9602f}, {failure, 1.76418f},
    };
    for (const auto& [losses, expected] : generations) {
        population.SetLosses(losses);
        population.Trainer->Step();
        EXPECT_NEAR(population.Trainer->GetMutationStandardDeviation(), expected, 1e-5);
    }
    // Two failures take 1.76418 to about 1.588, and two more would give 1.429, so the minimum of
    // 1.5 takes hold. Initialize then returns to the configured 2.
    for (int i = 0; i < 6; ++i) {
        population.SetLosses(failure);
        population.Trainer->Step();
    }
    EXPECT_EQ(population.Trainer->GetMutationStandardDeviation(), 1.5f);
    population.Trainer->Initialize({4});
    EXPECT_EQ(population.Trainer->GetMutationStandardDeviation(), 2.0f);
}

TEST(GeneticTrainer, StaysInsideThePopulationWhateverTheSettings) {
    const GeneticTrainingInfo cases[] = {
        {1, 1, 0, {}, {}},
        {0, 0, 0, {.NodeCount = 0}, {.SwapWholeNeurons = false}},
        {1, 1, 1, {}, {}},
        {-20, -20, -20, {}, {}},
        {-20, -1, -1, {.Target = GeneticTarget::Neurons, .NodeCount = -1e30f, .MutateCount = -1e30f}, {true, 1, 1e30f}},
        {NAN, NAN, NAN, {GeneticTarget{9}, NAN, NAN, -1, NAN, true, -1, -1}, {false, NAN, NAN}},
    };
    for (const std::string& definition : {TwoLayerNetwork(), ConvolutionNetwork()}) {
        const Population population(definition, {20});
        const LogCapture log;
        for (const GeneticTrainingInfo& info : cases) {
            population.Trainer->Initialize({20});
            population.Trainer->Step();
            population.Trainer->SetTrainingInfo(info);
            population.Trainer->Step();
            // The settings were given to a population of 20 and now meet one of 3. A count of -20
            // fits the first but not the second, so Step has to bound it again.
            population.Trainer->Initialize({3});
            for (const float loss : {1e-20f, -1e30f, NAN}) {
                population.SetLosses({loss, 0, 0});
                population.Trainer->Step();
            }
            EXPECT_EQ(population.Trainer->GetGenerationCount(), 3);
        }
        EXPECT_TRUE(log.IsQuiet());
    }
}

TEST(GeneticTrainer, AnEliteThatSurvivesForEverStopsGrowing) {
    const Population population(NetworkOf(1, {LayerEntry("Out", "X", 4, "Linear")}), {2});
    population.Trainer->SetTrainingInfo({0.1f, -1, 0, {}, {true, -50, 0}});  // It is both parents of every child.
    // 200 generations of 50 swaps make 10000, at 28 bytes each in the record: two 32-bit integers,
    // two 64-bit integers and a float.
    for (int generation = 0; generation < 200; ++generation) {
        population.Trainer->Step();
    }
    EXPECT_LT(RecordOf(*population.Trainer).size(), 20000u);  // Its 10000 swaps would take 280000 bytes.
}

TEST(GeneticTrainer, EvaluatesEachChromosomeOverAllBatches) {
    const SupervisedTask task(LineNetwork());
    task.SetData({1, 2, 3}, {0, 0, 0});
    const ObjectPtr<IContext> otherContext = CreateContext();  // The loss runs on its own all the same.
    const auto trainer = CreateGeneticTrainer({{{}, otherContext.Get(), task.Graph.Get()}, task.Loss.Get()});
    // Batches of 2 split the three rows into 2 and 1, and together they must give the loss of all
    // three rows at once.
    trainer->SetTrainingMethod({.Stochastic = false, .BatchSize = 2});
    trainer->Initialize({4});
    // Keeping the whole population means that no weights change after their evaluation, so each
    // stored loss still belongs to the weights SetChromosome loads.
    trainer->SetTrainingInfo({.KeepUnchangedCount = 1, .RandomizeCount = 0});
    trainer->Step();
    for (int i = 0; i < 4; ++i) {
        trainer->SetChromosome(i);
        EXPECT_NEAR(trainer->GetLoss(i), task.Loss->GetLoss(), 1e-4);
    }

    LogCapture log;
    task.Targets->SetBuffer(FloatMatrix(3, 2, 0.0f));  // Every pass fails.
    trainer->Step();
    EXPECT_TRUE(log.TakeError());
    EXPECT_EQ(trainer->GetLoss(), kNoLoss);
}

TEST(GeneticTrainer, AveragesTheBestChromosomes) {
    struct Case {
        float Count;
        bool Weighted;
        std::vector<float> Shares;
    };
    // Half of 5 rounds up to 3, -10 stops at 5, and 0 still takes the best one. Weighted shares
    // halve from rank to rank and the last repeats the one before, so that 0.5, 0.25 and 0.25 add
    // up to 1.
    const Case cases[] = {
        {0.5f, false, {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}},
        {-3, true, {0.5f, 0.25f, 0.25f}},
        {-10, false, {0.2f, 0.2f, 0.2f, 0.2f, 0.2f}},
        {0, true, {1}},
    };
    for (const std::string& definition : {LineNetwork(), SharedLayerNetwork()}) {
        const Population population(definition, {5});
        const auto weights = population.Weights();
        population.SetLosses({5, 4, 3, 2, 1});
        const SupervisedTask target(definition);
        for (const Case& c : cases) {
            std::vector<float> expected(2);
            for (size_t rank = 0; rank < c.Shares.size(); ++rank) {
                expected[0] += c.Shares[rank] * weights[4 - rank][0];
                expected[1] += c.Shares[rank] * weights[4 - rank][1];
            }
            population.Trainer->CopyOutTopAverage(c.Count, target.Graph.Get(), c.Weighted);
            EXPECT_THAT(WeightsOf(*target.Graph), Pointwise(FloatNear(1e-5f), expected));
        }
    }
}

TEST(GeneticTrainer, LeavesAGraphThatDoesNotFitTheAverageAsItIs) {
    const Population population(TwoLayerNetwork(), {3});
    // Hidden fits and only Out differs, so the mismatch comes after tensors that do match. The
    // graph stays as it is only if the comparison is complete before the first write.
    const std::string widerAtTheEnd =
        NetworkOf(1, {LayerEntry("Hidden", "X", 10, "Linear"), LayerEntry("Out", "Hidden", 2, "Linear")});
    LogCapture log;
    for (const std::string& definition : {LineNetwork(), widerAtTheEnd}) {
        const SupervisedTask target(definition);
        const Bytes before = RecordOf(*target.Graph);
        population.Trainer->CopyOutTopAverage(1, target.Graph.Get(), false);
        EXPECT_TRUE(log.TakeError("GeneticTrainer::CopyOutTopAverage(#) - Graphs are not compatible"));
        EXPECT_EQ(RecordOf(*target.Graph), before);
    }
}

TEST(GeneticTrainer, TrainsLayersThatShareTheirWeights) {
    SeedTest();
    const SupervisedTask task(SharedLayerNetwork());
    // Sharing ties both layers to one w and b, with w * w = 4 and w * b + b = 3. That is met by w
    // = 2, b = 1 and also by w = -2, b = -3.
    task.SetData({-1, 0, 1}, {-1, 3, 7});  // 2 * (2 * x + 1) + 1
    const LogCapture log;
    const auto trainer = task.MakeGenetic();
    trainer->Initialize({30, false});
    for (int generation = 0; generation < 100; ++generation) {
        trainer->Step();
    }
    trainer->SetBestChromosome();
    EXPECT_LT(task.Loss->GetLoss(), 0.05f);
    EXPECT_FLOAT_EQ(task.Loss->GetLoss(), trainer->GetLoss());
    EXPECT_TRUE(log.IsQuiet());
}

TEST(GeneticTrainer, LeavesWeightsBorrowedFromAnotherGraphAlone) {
    const SupervisedTask lender(
        NetworkOf(1, {NodeEntry("Offset", "Parameter", R"("Dimension": 1)"), LayerEntry("Out", "X", 1, "Linear")}));
    const Bytes lent = RecordOf(*lender.Graph);
    // The instance uses the lender's weights, so only Own, added next, is its own to train. A
    // write to the borrowed ones would show in the lender's record.
    const ObjectPtr<IGraph> graph = lender.Graph->Instance();
    graph->AddNode(CreateParameter({{"Own", lender.Context.Get()}, 1}).Get());
    const std::vector<float> own = WeightsOf(*graph, "Own");

    const LogCapture log;
    const auto trainer = CreateGeneticTrainer({{{}, lender.Context.Get(), graph.Get()}});
    trainer->Initialize({10});
    trainer->Step();
    trainer->SetBestChromosome();
    EXPECT_NE(WeightsOf(*graph, "Own"), own);
    EXPECT_EQ(RecordOf(*lender.Graph), lent);
    EXPECT_TRUE(log.IsQuiet());
}

}  // namespace
}  // namespace Brackenwold::Testing
