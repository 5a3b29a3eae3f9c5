/*
 * Counts heap allocations while a graph is run and expects a repeat of the same request to make
 * none. The first request must allocate, which shows that the counting works; the second has to
 * live off what was kept. The cases come from shared lists and from the large ones added here,
 * with the convolutions repeated each way, and they run as they are, among workers and with their
 * operations split into small blocks.
 */
#include <optional>
#include <string_view>

#include "engine/context_fixture.h"
#include "engine/cpu/operations.h"
#include "engine/cpu/share_out.h"
#include "engine/operation_cases.h"
#include "support/heap.h"

namespace Brackenwold::Testing {
namespace {

using Allocation = ContextFixture;

/// Work that is large enough to be shared out.
void AddLargeCases(std::vector<OperationCase>& operations) {
    // Takes 300 * 400 * 200 = 24 million multiplications.
    operations.push_back({"Large product",
                          {{300, 400}, {400, 200}},
                          [](IEngineContext& e, const auto& x) { return e.MatMul(x[0], x[1]); },
                          nullptr});
    operations.push_back({"Dense layers, shared out by rows",
                          {{600, 13}, {13, 40}, {1, 40}, {40, 9}},
                          [](IEngineContext& e, const auto& x) {
                              // The 1 x 40 input is added to each of the 600 rows of the first
                              // product, and the second product is 600 x 9.
                              const int hidden = e.Function(ActivationType::Tanh, e.Add(e.MatMul(x[0], x[1]), x[2]));
                              return e.Function(ActivationType::Relu, e.MatMul(hidden, x[3]));
                          },
                          nullptr});
    // The convolution rectifies its output in place of the `Relu`, and the pool sends what the `Relu` would send on.
    const Conv2DInfo convolution = {9, 7, 2, 3, 2, 1, 1, 3};
    // Six matrices of 2 x 3 follow images of 9 x 7 x 2, and the sums come out as 7 x 6 x 3, the
    // sizes that the pool is given.
    operations.push_back({"Conv2D, a Relu of it and a pool",
                          {{64, 9 * 7 * 2}, {2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}},
                          [=](IEngineContext& e, const auto& x) {
                              const int sums = e.Conv2D(x[0], {x.begin() + 1, x.end()}, convolution, {});
                              return e.Pool(PoolType::Max, e.Function(ActivationType::Relu, sums), 7, 6, 3);
                          },
                          nullptr});
    // With no images' gradient, the convolution's filters' gradient reads the pool's as it goes.
    operations.push_back(
        {"Conv2D of a stopped image, a Relu of it and a pool",
         {{64, 9 * 7 * 2}, {2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}},
         [=](IEngineContext& e, const auto& x) {
             const int sums = e.Conv2D(e.StopGradient(x[0]), {x.begin() + 1, x.end()}, convolution, {});
             return e.Pool(PoolType::Max, e.Function(ActivationType::Relu, sums), 7, 6, 3);
         },
         nullptr});
    operations.push_back({"Conv2D with a row, a Relu of them and a pool",
                          {{64, 9 * 7 * 2}, {1, 7 * 6 * 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}},
                          [=](IEngineContext& e, const auto& x) {
                              // The filters start at the third input here, since the row added to
                              // the sums comes second; its 7 * 6 * 3 = 126 columns match theirs.
                              const int sums = e.Conv2D(x[0], {x.begin() + 2, x.end()}, convolution, {});
                              const int relu = e.Function(ActivationType::Relu, e.Add(sums, x[1]));
                              return e.Pool(PoolType::Max, relu, 7, 6, 3);
                          },
                          nullptr});
    operations.push_back({"Penalty, a sum of squares",
                          {{300, 200}},
                          [](IEngineContext& e, const auto& x) {
                              return e.ReduceSum(e.Square(x[0]), {0, 1});
                          },
                          nullptr});
}

using Way = Engine::Eigen::Operations::ConvolutionWay;

// The leading space belongs to it: the suffix is appended to a case's name and found there again
// by `WayOf`.
constexpr std::string_view kDirectly = " directly";
constexpr std::string_view kThroughProducts = " through products";

/// The convolutions once more each way: as chosen, a convolution of the cases' batches and filters takes either.
void AddConvolutionsEachWay(std::vector<OperationCase>& operations) {
    // Fixed before the loop, which appends to the list that it reads. The copies' names start with
    // `Conv2D` as well, so they would otherwise be copied in turn without end.
    const size_t count = operations.size();
    for (size_t i = 0; i < count; ++i) {
        if (operations[i].Name.starts_with("Conv2D")) {
            for (const std::string_view way : {kDirectly, kThroughProducts}) {
                // `push_back` accepts an element of the vector itself, even when the storage has
                // to move.
                operations.push_back(operations[i]);
                operations.back().Name += way;
            }
        }
    }
}

/// Sends the convolution of `operation` the way that its name says while it lives.
class WayOf {
public:
    // A name with neither ending leaves the optional empty, and the choice stays with the engine.
    explicit WayOf(const OperationCase& operation) {
        if (operation.Name.ends_with(kDirectly)) {
            way_.emplace(Way::Direct);
        } else if (operation.Name.ends_with(kThroughProducts)) {
            way_.emplace(Way::Products);
        }
    }

private:
    // Built in place by `emplace`, so the setting lasts as long as this object, which is one
    // case's turn in the tests.
    std::optional<Engine::Eigen::Operations::ScopedConvolutionWay> way_;
};

TEST_F(Allocation, ARepeatedRequestAllocatesNothing) {
    std::vector<OperationCase> operations = OperationCases();
    AddLargeCases(operations);
    AddConvolutionsEachWay(operations);
    operations.push_back(
        {"Draws",
         {{9, 7}},
         [](IEngineContext& e, const auto& x) { return e.Choice(ChoiceType::Random, e.Normal(x[0], x[0]), 1); },
         nullptr});
    for (const OperationCase& operation : operations) {
        // Has to outlive both requests, or the second might go the other way and need storage that
        // the first did not.
        const WayOf way(operation);
        std::vector<int> ids;
        for (const MatrixShape shape : operation.Inputs) {
            ids.push_back(Ones(shape.Rows, shape.Columns));
        }
        const std::vector<int> roots = {operation.Build(c, ids)};
        // Kept outside the request so that its storage can serve the second run as well; a list
        // made anew might allocate each time.
        IEngineContext::MatrixList list;
        const auto request = [&] {
            // The backward run starts at the root and asks for the gradients of all inputs; it is
            // skipped if the forward run fails.
            EXPECT_TRUE(c.ExecuteGraph(roots, list) && c.ExecuteGraphBackwards(roots[0], 0, ids, list));
        };
        ASSERT_GT(AllocationsOf(request), 0u);
        EXPECT_EQ(AllocationsOf(request), 0u) << operation.Name;
    }
}

TEST_F(Allocation, ARepeatedRequestSharedOutAmongWorkersAllocatesOnNoThread) {
    // Unequal branches, so each thread's first large one would otherwise grow its temporaries in some later run.
    const int x = Ones(256, 512);
    std::vector<int> branches;
    // Each branch multiplies 256 x depth by depth x 64, so the largest costs 16 times as much as
    // the smallest.
    for (const int depth : {32, 96, 192, 384, 512}) {
        branches.push_back(c.MatMul(c.Extract(x, 0, depth), Ones(depth, 64)));
    }
    const int root = c.Concat(branches);
    const std::vector<int> targets = {x};
    IEngineContext::MatrixList list;
    const auto request = [&] {
        // Fifty runs in one request give the threads a good chance to meet a large branch before
        // the counted repeat.
        for (int run = 0; run < 50; ++run) {
            ASSERT_TRUE(c.ExecuteGraphBackwards(root, 0, targets, list));
        }
    };
    ASSERT_GT(AllocationsOf(request), 0u);
    EXPECT_EQ(AllocationsOf(request), 0u);
}

TEST_F(Allocation, ARepeatedRequestWhoseOperationsAreSharedOutAllocatesOnNoThread) {
    // Holds for the whole test: with less work to a block, smaller operations are split as well.
    const Engine::Eigen::ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    std::vector<OperationCase> operations = LargeOperationCases();
    AddLargeCases(operations);
    AddConvolutionsEachWay(operations);
    // On one thread, the dense layers outgrow the caches of blocks this small, and run in passes there.
    for (const int threadCount : {4, 1}) {
        const ScopedThreadCount threads(threadCount);
        for (const OperationCase& operation : operations) {
            const WayOf way(operation);
            std::vector<int> ids;
            for (const MatrixShape shape : operation.Inputs) {
                // New inputs and a new graph are made for each thread count, so the first request
                // has to allocate again.
                ids.push_back(Ones(shape.Rows, shape.Columns));
            }
            const int root = operation.Build(c, ids);
            IEngineContext::MatrixList list;
            const auto request = [&] {
                // Which thread takes which block changes from run to run.
                for (int run = 0; run < 5; ++run) {
                    ASSERT_TRUE(c.ExecuteGraphBackwards(root, 0, ids, list));
                }
            };
            ASSERT_GT(AllocationsOf(request), 0u);
            EXPECT_EQ(AllocationsOf(request), 0u) << operation.Name << " on " << threadCount << " threads";
        }
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
