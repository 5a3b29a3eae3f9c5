/*
 * Tests the kernel layer below the contexts. A test hands ChainRunner a factory that strings
 * kernels together in a chain, and each Run executes the graph and returns the node's output, or
 * an empty matrix on failure. Uploads take pointers to the test's matrices, so changing one
 * between runs makes the same graph face a new shape or content. Gradients need more than one
 * node, so one test wires its nodes and graphs by hand. Refusals are checked through the errors
 * they log.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "core/random.h"
#include "engine/static_object.h"
#include "engine/vulkan/device.h"
#include "engine/vulkan/execution_graph.h"
#include "engine/vulkan/gpu_test.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operation_node.h"
#include "engine/vulkan/operations.h"
#include "support/matrices.h"

namespace Brackenwold::Engine::Vulkan {
// A const at namespace scope is internal by default, so the definitions of these rows need
// external linkage of their own to link here.
extern const KernelRow kConv2DShuffleKernel, kNormalKernel, kRandomChoiceKernel;
}

namespace Brackenwold::Testing {
namespace {

using namespace Engine::Vulkan;
using testing::ElementsAre;

class KernelFramework : public GpuTest {
protected:
    /// An execution graph of one chain, with no context around it.
    class ChainRunner {
    public:
        explicit ChainRunner(std::function<KernelConnection(KernelChain&)> factory) {
            node_.forwardCreator = std::move(factory);
            Graph.BuildGraph(device_->Get(), definitions_, {&node_}, {&node_}, false);
        }

        /// Empty on failure.
        FloatMatrix Run() { return Graph.Run() ? node_.output : FloatMatrix(); }

    private:
        ObjectPtr<StaticObject<Device>> device_ = StaticObject<Device>::GetOrCreate(Device::Create);
        KernelDefinitions definitions_;
        OperationNode node_;

    public:
        // Declared after the device, the definitions and the node that it is built from, so that
        // it is destroyed before them.
        ExecutionGraph Graph;
    };

    // Counts row by row: 2 by 3 gives 0 1 2 and 3 4 5. The loop overwrites every NAN.
    static FloatMatrix Numbered(int rows, int columns) {
        FloatMatrix matrix(rows, columns, NAN);
        for (int i = 0; i < rows * columns; ++i) {
            matrix(i / columns, i % columns) = static_cast<float>(i);
        }
        return matrix;
    }
};

TEST_F(KernelFramework, EveryRowBuildsAndHasClassesOfItsOwn) {
    // The count has to be updated with every kernel row added or removed.
    EXPECT_EQ(KernelTableEntry::AllRows().size(), 83U);
    // This runner is never run; only its graph is used, to look up definitions.
    ChainRunner runner(nullptr);
    // Starting with the ids of the two bases makes a row that reuses one of them fail below.
    std::set<ClassId> ids = {KernelInstance::GetClassId(), KernelDefinition::GetClassId()};
    for (const KernelRow* row : KernelTableEntry::AllRows()) {
        SCOPED_TRACE(row->EntryPoint);
        KernelDefinition* definition = runner.Graph.GetKernelDefinition(*row);
        ASSERT_NE(definition, nullptr);
        const ClassId definitionId = HashString((std::string(row->EntryPoint) + "Definition").c_str());
        EXPECT_NE(definition->QueryInterface(definitionId), nullptr);
        EXPECT_EQ(definition->QueryInterface(row->Classes.InstanceId), nullptr);
        // An insert reports false for an id already in the set, so this catches a clash with any
        // earlier row as well as one within the row.
        EXPECT_TRUE(ids.insert(definitionId).second && ids.insert(row->Classes.InstanceId).second);

        // With no inputs at all, the first connection of the row is the one that must be named.
        EXPECT_FALSE(definition->CreateInstance({}, std::array{KernelWord(0)}));
        EXPECT_TRUE(log.TakeError(std::string("class Brackenwold::Engine::Vulkan::") + row->EntryPoint +
                                  "Instance::ValidateParameters(#) - Missing '" + row->Connections[0].Name +
                                  "' input"));
    }
    // AbsKernelInstance, AbsKernelDefinition, ReduceSumInstance and the two bases.
    EXPECT_THAT(ids, testing::IsSupersetOf({0x6d1b8876U, 0x2a6d7c19U, 0xd5a40e3aU, 0xeae93de7U, 0xc0ab754bU}));
}

TEST_F(KernelFramework, AChainEndsAtItsFirstFailure) {
    const FloatMatrix x = Numbered(2, 2);
    ChainRunner runner([&](KernelChain& chain) {
        // Refused, because a Dynamic reduction gets no final shape here. The two kernels after it
        // receive the failed connection and must pass it on without an error of their own, hence
        // the single log line.
        const KernelConnection refused = chain.ReduceSum(Dynamic, chain.Upload(&x));
        return chain.Zeros(chain.Make(kSquareKernel, {refused}));
    });
    EXPECT_TRUE(runner.Run().IsEmpty());
    EXPECT_EQ(log.Lines().size(), 1U);
    EXPECT_TRUE(
        log.TakeError("ReductionKernelInstance::ValidateParameters(#) - Dynamic reductions need a final shape"));
}

TEST_F(KernelFramework, AnOperationWithoutAFactoryFailsItsGraph) {
    const FloatMatrix x = Numbered(2, 2);
    const auto device = StaticObject<Device>::GetOrCreate(Device::Create);
    KernelDefinitions definitions;
    for (const bool hasGradientFactory : {false, true}) {
        OperationNode input;
        OperationNode root;
        input.id = 1;
        root.id = 2;
        // The link has to be made in both directions; the 0 is the position of input among root's
        // inputs.
        input.outputs.push_back({&root, 0});
        root.inputs.push_back(&input);
        input.forwardCreator = [&](KernelChain& chain) { return chain.Upload(&x); };
        input.gradientCreator = [](KernelChain&, KernelConnection gradient) { return InputGradients{gradient}; };
        root.forwardCreator = [](KernelChain& chain) { return chain.Make(kSquareKernel, {chain.Input(0)}); };
        if (hasGradientFactory) {
            // Not the true derivative 2x: squaring a gradient of ones leaves ones, whatever x
            // holds.
            root.gradientCreator = [](KernelChain& chain, KernelConnection gradient) {
                return InputGradients{chain.Make(kSquareKernel, {gradient})};
            };
        }
        ExecutionGraph backward;
        backward.BuildGraph(device->Get(), definitions, {&root}, {&input}, true);
        EXPECT_EQ(backward.Run(), hasGradientFactory);
        if (hasGradientFactory) {
            EXPECT_THAT(ValuesOf(input.gradient), ElementsAre(1, 1, 1, 1));
        }

        // Fails in both rounds, so a gradient factory does not make up for a missing forward one.
        root.forwardCreator = nullptr;
        ExecutionGraph forward;
        forward.BuildGraph(device->Get(), definitions, {&root}, {&root}, false);
        EXPECT_FALSE(forward.Run());
    }
    // Unlike a refused kernel, a missing factory fails its graph without an error in the log.
    EXPECT_TRUE(log.IsQuiet());
}

TEST_F(KernelFramework, ReductionsPlanTheirPassesForEachShape) {
    FloatMatrix x;
    FloatMatrix target;
    ChainRunner sum(
        [&](KernelChain& chain) { return chain.ReduceSum(Dynamic, chain.Upload(&x), chain.Upload(&target)); });
    // The counts fit passes that each shrink one axis by up to 8: 64 rows go 8, 1 in two passes,
    // while 65 go 9, 2, 1 in three. Reducing both axes adds up, so 100 by 30 to a single value
    // takes 3 + 2, and equal shapes need no pass.
    const struct {
        MatrixShape Data, Final;
        int Passes;
    } cases[] = {{{100, 30}, {1, 30}, 3}, {{100, 30}, {100, 1}, 2}, {{100, 30}, {1, 1}, 5}, {{100, 1}, {1, 1}, 3},
                 {{100, 2}, {1, 1}, 4},   {{1, 7}, {1, 7}, 0},      {{2, 7}, {1, 7}, 1},    {{64, 7}, {1, 7}, 2},
                 {{65, 7}, {1, 7}, 3},    {{9, 9}, {9, 9}, 0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.Data << " to " << test.Final);
        x = Numbered(test.Data.Rows, test.Data.Columns);
        target = FloatMatrix(test.Final.Rows, test.Final.Columns, 0);
        FloatMatrix expected = target;
        for (int row = 0; row < x.Rows(); ++row) {
            for (int column = 0; column < x.Columns(); ++column) {
                // The remainder is 0 along a reduced axis, whose target length is 1, and the index
                // itself along a kept one. The largest sum, 4498500, is below 2^24, so floats hold
                // it exactly and the order of adding cannot matter.
                expected(row % target.Rows(), column % target.Columns()) += x(row, column);
            }
        }
        // The spy's count runs on from earlier work, so only the difference belongs to this case.
        const int dispatches = VulkanSpy::CallCount("vkCmdDispatch");
        EXPECT_EQ(ValuesOf(sum.Run()), ValuesOf(expected));
        EXPECT_EQ(VulkanSpy::CallCount("vkCmdDispatch") - dispatches, test.Passes);
    }
}

TEST_F(KernelFramework, PositionsOfMaximaCrossPassesAndAreZeroOnAnAxisOfOne) {
    // Going by the counts above, 70 columns take three passes, so a position has to survive being
    // carried from one to the next. Row 1 has its maximum in the last column, 69.
    FloatMatrix x = Numbered(2, 70);
    x(0, 37) = 1000;
    ChainRunner positions(
        [&](KernelChain& chain) { return chain.ReduceMax(ReduceColumns, chain.Upload(&x)).Output(1); });
    EXPECT_THAT(ValuesOf(positions.Run()), ElementsAre(37, 69));
    // A single column leaves nothing to reduce, yet the second output must still hold positions.
    x = MatrixOf(2, 1, {5, 6});
    EXPECT_THAT(ValuesOf(positions.Run()), ElementsAre(0, 0));
}

TEST_F(KernelFramework, CopiesFollowTheirOperandsColumns) {
    FloatMatrix left;
    FloatMatrix right;
    // [right, 0, 1...], by way of [left, right].
    ChainRunner runner([&](KernelChain& chain) {
        const KernelConnection both = chain.Concat({chain.Upload(&left), chain.Upload(&right)});
        const KernelConnection ones = chain.Ones(chain.Extract(both, 0, 1));
        // ExtractOperand cuts operand 1, right, out of a copy of the concatenation, beginning
        // after however many columns left has in this run. ExtractGrad yields zeros in the shape
        // of its first argument with the ones placed at column 1, which gives the 0 and 1 that end
        // each expected row.
        return chain.Concat({chain.ExtractOperand(chain.Copy(both), both, 1),
                             chain.ExtractGrad(chain.Extract(both, 0, 2), ones, 1, 1)});
    });
    for (const auto& [rows, leftColumns] : {std::pair(16, 3), std::pair(8, 3), std::pair(8, 2), std::pair(1, 9)}) {
        // No expected value is -1, so a copy that begins too early shows at once.
        left = FloatMatrix(rows, leftColumns, -1);
        right = Numbered(rows, 2);
        std::vector<float> expected;
        for (int row = 0; row < rows; ++row) {
            expected.insert(expected.end(), {right(row, 0), right(row, 1), 0, 1});
        }
        EXPECT_EQ(ValuesOf(runner.Run()), expected) << rows << " rows after " << leftColumns << " columns";
    }

    // The last case left one row in left, so four rows in right no longer match.
    right = Numbered(4, 2);
    EXPECT_TRUE(runner.Run().IsEmpty());
    EXPECT_TRUE(log.TakeError("Concat(#) - Invalid row count. Expected 1, got 4"));
    // Two columns from column 1 on would need a column 2, and right ends at column 1.
    ChainRunner pastTheEnd([&](KernelChain& chain) { return chain.Extract(chain.Upload(&right), 1, 2); });
    EXPECT_TRUE(pastTheEnd.Run().IsEmpty());
    EXPECT_TRUE(log.TakeError("ExtractKernelInstance::Update(#)"));
}

TEST_F(KernelFramework, CountersAreDrawnRowByRowForEveryRun) {
    const FloatMatrix like(2, 3, 0);
    ChainRunner runner([&](KernelChain& chain) { return chain.Counter(chain.Upload(&like)); });
    SeedRandomEngine(11);
    std::mt19937 reference(11);
    for (int run = 0; run < 2; ++run) {
        const std::vector<float> counters = ValuesOf(runner.Run());
        ASSERT_EQ(counters.size(), 6U);
        for (const float counter : counters) {
            // The counters are integers stored as bits. They are compared as integers because
            // patterns near INT32_MAX are NaNs as floats, which equal nothing. The reference is
            // not seeded again, so the second run must continue the sequence.
            EXPECT_EQ(std::bit_cast<int>(counter), std::uniform_int_distribution<int>(0, INT32_MAX)(reference));
        }
    }
}

TEST_F(KernelFramework, GatheringAddsFromLeftToRightAndRefusesUnequalShapes) {
    std::vector<FloatMatrix> terms;
    for (const float value : {1e8F, -1e8F, 1.0F, 1e8F, -1e8F, 2.0F, 4.0F}) {
        terms.emplace_back(1, 1, value);
    }
    ChainRunner runner([&](KernelChain& chain) {
        std::vector<KernelConnection> values;
        for (const FloatMatrix& term : terms) {
            values.push_back(chain.Upload(&term));
        }
        return Operations::GatherConnections(chain, values);
    });
    // The result depends on the grouping. Floats near 1e8 are 8 apart, so one running sum over all
    // seven terms would lose the 1 and give 6. Adding the first three to 1 and the last four to 6,
    // each from left to right, and then the two sums, gives 7.
    EXPECT_THAT(ValuesOf(runner.Run()), ElementsAre(7));
    terms[5] = FloatMatrix(1, 9, 0);
    EXPECT_TRUE(runner.Run().IsEmpty());
    EXPECT_TRUE(log.TakeError("GatherGradient4KernelInstance::Update(#) - Failed to update shape"));
}

TEST_F(KernelFramework, ANormalDrawIsFixedByItsCounter) {
    const FloatMatrix zeros(1, 3, 0);
    // bit_cast keeps the integer's bits, where a conversion would change them: 1 << 30 is the
    // pattern of 2.0F, not of 1073741824.0F.
    const FloatMatrix counters = MatrixOf(1, 3, {0, std::bit_cast<float>(12345), std::bit_cast<float>(1 << 30)});
    ChainRunner runner([&](KernelChain& chain) {
        return chain.Make(kNormalKernel, {chain.Upload(&zeros), chain.Upload(&zeros), chain.Upload(&counters)});
    });
    // Worked out with exact integers, for a variance of ln 2.
    EXPECT_THAT(ValuesOf(runner.Run()),
                testing::Pointwise(testing::FloatNear(1e-4F), {-0.18078F, -0.10305F, 0.80068F}));
}

TEST_F(KernelFramework, AChoiceThatWalksPastTheEndTakesTheLastPossibleIndex) {
    // The probabilities are so small that the walk along a row ends before reaching the drawn
    // value. Row 0 then falls back to index 2, its last above zero, and row 1 to index 1, as a NAN
    // does not count as possible. Row 2 has no possible index and gives 0.
    const FloatMatrix probabilities = MatrixOf(3, 4, {1e-9F, 0, 1e-9F, 0, 1e-9F, 1e-9F, NAN, NAN, NAN, NAN, NAN, NAN});
    const FloatMatrix counters(3, 4, std::bit_cast<float>(12345));
    ChainRunner runner([&](KernelChain& chain) {
        return chain.Make(kRandomChoiceKernel, {chain.Upload(&probabilities), chain.Upload(&counters)}, {kAlongRows});
    });
    EXPECT_THAT(ValuesOf(runner.Run()), ElementsAre(2, 1, 0));
}

TEST_F(KernelFramework, TheShuffleInterleavesGroupsOfColumns) {
    const FloatMatrix x = Numbered(2, 6);
    ChainRunner runner([&](KernelChain& chain) {
        // Two groups of three columns, 0 1 2 and 3 4 5, are taken in turn to give 0 3 1 4 2 5. The
        // second row follows the same pattern with 6 added.
        return chain.Make(kConv2DShuffleKernel, {chain.Upload(&x)}, {2, 3});
    });
    EXPECT_THAT(ValuesOf(runner.Run()), ElementsAre(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11));
}

}  // namespace
}  // namespace Brackenwold::Testing
