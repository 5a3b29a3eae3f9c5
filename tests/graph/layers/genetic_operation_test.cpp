/*
 * Tests the bookkeeping that steers mutation and crossover: a weight per gene, the changes made so
 * far, and the distribution that new genes are drawn from. A layout maps tensors to lists of
 * genes, either one per value or one per whole neuron. Changes and a score feed
 * RebuildDistributions, which updates the weights, and MixWeights then draws from the result and
 * records what it copied. Restore puts stored state back after checking it against the layout.
 */
#include "graph/layers/genetic_operation.h"

#include <algorithm>
#include <cfloat>

#include "graph/layers/layer_fixture.h"

namespace Brackenwold::Testing {
namespace {

class GeneticOperations : public LayerFixture {
protected:
    // Stands in for an operation read from storage, with weights chosen by the test. A refused
    // restore fails the test.
    static GeneticOperation Restored(const GeneLayout& layout, std::vector<GeneChange> changes, float score,
                                     GeneWeights weights) {
        GeneticOperation operation;
        EXPECT_TRUE(operation.Restore(layout, std::move(changes), score, std::move(weights)));
        return operation;
    }

    /// The share of each of the three values of `parameter_` among many genes that crossover draws.
    Floats Shares(GeneticOperation& operation) const {
        // Large enough for steady shares, yet below the limit of 4096 genes that the crossover
        // test shows.
        constexpr float kDraws = 4000;
        operation.ClearChanges();
        // The parameter is mixed with itself, so its values stay the same and only the recorded
        // draws matter. A negative count asks for that many genes instead of a share of them.
        parameter_->MixWeights(parameter_.Get(), {.GeneSwapCount = -kDraws}, operation);
        Floats shares(3);
        for (const GeneChange& change : operation.GetChanges()) {
            shares.at(change.Column) += 1 / kDraws;
        }
        // Changes left behind would count as real ones at the next rebuild and shift the weights.
        operation.ClearChanges();
        return shares;
    }

    // With 4000 draws the standard deviation of a share is at most about 0.008, so the tolerance
    // is nearly four of them.
    static auto AreAbout(const Floats& shares) { return testing::Pointwise(testing::FloatNear(0.03f), shares); }

    // Must be declared before the layout, whose initializer reads it.
    const Trainable parameter_ = CreateParameter({Head(), 3});
    const GeneLayout parameterLayout_{*parameter_, true};
};

TEST_F(GeneticOperations, ChangedGenesTakeTheWeightOfTheScore) {
    const Trainable dense = Neurons(Input(2), 2);
    const Trainable convolution = Convolution(Input(3), {3, 1, 1, 2, 1, 1, 1, 2});
    constexpr float kE = 2.7182817f;
    // Genes are numbered by column: in a 2 x 2 tensor, row 0 of column 1 is gene 1 * 2 + 0 = 2.
    // With whole neurons the row drops out, and the filters of the convolution share one list with
    // an entry for each filter.
    const struct {
        GeneLayout Layout;
        std::vector<GeneChange> Changes;
        GeneWeights Expected;
    } cases[] = {
        {{*dense, false}, {{0, 0, 1}, {1, 0, 0}}, {{1, 1, kE, 1}, {kE, 1}}},
        {{*dense, true}, {{0, 1, 0}, {1, 0, 1}}, {{kE, 1}, {1, kE}}},
        {{*convolution, false}, {{1, 0, 0}, {2, 0, 3}}, {{1, 1}, {kE, 1}, {1, 1, 1, kE}}},
        {{*convolution, true}, {{1, 0, 0}, {2, 0, 2}}, {{1, kE}, {1, 1, kE, 1}}},
    };
    for (const auto& c : cases) {
        GeneticOperation operation;
        operation.SetLayout(c.Layout);
        for (const GeneChange& change : c.Changes) {
            operation.GeneMutation(change.TensorIndex, change.Row, change.Column, 1.0f);
        }
        // A score of 1 gives changed genes the weight e, its exponential, while the others stay at
        // 1.
        operation.SetScore(1.0f);
        operation.RebuildDistributions();
        // Setting the same layout again must keep both weights and changes. The different layout
        // below resets the weights to 1 and drops the changes.
        operation.SetLayout(c.Layout);
        EXPECT_EQ(operation.GetGeneWeights(), c.Expected);
        EXPECT_EQ(operation.GetChanges().size(), 2u);

        operation.SetLayout(parameterLayout_);
        EXPECT_EQ(operation.GetGeneWeights(), (GeneWeights{{1, 1, 1}}));
        EXPECT_THAT(operation.GetChanges(), testing::IsEmpty());
    }
}

TEST_F(GeneticOperations, DrawsFollowTheWeightsOfTheLastRebuild) {
    GeneticOperation operation = Restored(parameterLayout_, {}, 0, {{0, 1, 3}});
    // The new weights are only stored. Draws still follow 0, 1 and 3, that is 0, 1/4 and 3/4,
    // until the distributions are rebuilt.
    operation.CopyGeneWeights(Restored(parameterLayout_, {}, 0, {{3, 0, 1}}));
    EXPECT_THAT(Shares(operation), AreAbout({0, 0.25f, 0.75f}));

    operation.DecayGeneWeights();
    operation.RebuildDistributions();
    // Decay moves each weight 0.4 of the way towards 1: 3 becomes 2.2, 0 becomes 0.4 and 1 stays.
    // The sum, 3.6, divides the expected shares below.
    EXPECT_THAT(operation.GetGeneWeights()[0], testing::Pointwise(testing::FloatEq(), Floats{2.2f, 0.4f, 1}));
    EXPECT_THAT(Shares(operation), AreAbout({2.2f / 3.6f, 0.4f / 3.6f, 1 / 3.6f}));
}

TEST_F(GeneticOperations, ExtremeWeightsStillGiveADistribution) {
    constexpr float kThird = 1.0f / 3;
    // All zeros fall back to equal shares, infinite weights share the draws between them, and a
    // weight that is not a number counts like 1 while a negative one counts like 0.
    const std::pair<Floats, Floats> cases[] = {{{0, 0, 0}, {kThird, kThird, kThird}},
                                               {{INFINITY, 1, INFINITY}, {0.5f, 0, 0.5f}},
                                               {{NAN, -5, 1}, {0.5f, 0, 0.5f}}};
    for (const auto& c : cases) {
        GeneticOperation operation = Restored(parameterLayout_, {}, 0, {c.first});
        EXPECT_THAT(Shares(operation), AreAbout(c.second));
    }
    // The exponential of 1000 is beyond the range of a float, so the weight stops at the largest
    // finite value instead of becoming infinite.
    GeneticOperation operation = Restored(parameterLayout_, {{0, 0, 1}}, 1000, {{1, 1, 1}});
    operation.RebuildDistributions();
    EXPECT_EQ(operation.GetGeneWeights(), (GeneWeights{{1, FLT_MAX, 1}}));
}

TEST_F(GeneticOperations, CrossoverCopiesAsManyGenesAsAskedAndNoOthers) {
    // There are 10 neurons, or 30 values with the biases. A positive count is a share: 0.4 * 10 =
    // 4 and 0.25 * 30 = 7.5, cut to 7. A negative one is a number: -3.5 gives 3. The result is at
    // least 1 and at most 4096.
    const struct {
        bool SwapWholeNeurons;
        float SwapCount;
        size_t Genes;
    } cases[] = {{true, 0, 1},    {true, NAN, 1},    {true, -3.5f, 3},
                 {true, 0.4f, 4}, {false, 0.25f, 7}, {true, -1e6f, 4096}};
    for (const auto& c : cases) {
        const Trainable own = Neurons(Input(2), 10);
        const Trainable other = Neurons(Input(2), 10);
        // Taken before the mix, which changes the layer in place. The recorded changes are then
        // replayed on this copy.
        const Trainable expected = CopyOf(own);
        GeneticOperation operation;
        operation.SetLayout({*own, c.SwapWholeNeurons});
        own->MixWeights(other.Get(), {.GeneSwapCount = c.SwapCount}, operation);

        EXPECT_EQ(operation.GetChanges().size(), c.Genes);
        for (const GeneChange& change : operation.GetChanges()) {
            FloatMatrix& tensor = *expected->Tensors().at(change.TensorIndex);
            for (int row = 0; row < tensor.Rows(); ++row) {
                // A whole neuron covers every row of its column, a single gene just the recorded
                // row. A gene drawn twice does no harm, as the same value is copied again.
                if (c.SwapWholeNeurons || row == change.Row) {
                    tensor(row, change.Column) = (*other->Tensors()[change.TensorIndex])(row, change.Column);
                }
            }
        }
        EXPECT_EQ(Weights(own), Weights(expected));
    }
}

TEST_F(GeneticOperations, StoredChangesOutsideTheTensorsAreRefused) {
    GeneticOperation operation = Restored(parameterLayout_, {{0, 0, 2}}, 1, {{1, 2, 3}});
    // The parameter is one tensor of 1 x 3, so each of these is out of range in exactly one index.
    for (const GeneChange change : {GeneChange{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 3}, {0, 0, -1}}) {
        EXPECT_FALSE(operation.Restore(parameterLayout_, {change}, 5, {{1, 1, 1}}));
    }
    // A refused restore must not take over the new score or weights.
    EXPECT_EQ(operation.GetScore(), 1);
    EXPECT_EQ(operation.GetGeneWeights(), (GeneWeights{{1, 2, 3}}));
}

}  // namespace
}  // namespace Brackenwold::Testing
