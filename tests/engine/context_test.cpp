/*
 * Checks how a context plans and runs graphs: when nodes are built and released, which requests
 * may share a plan, what a result holds between passes, and how failures are reported. The tests
 * create operations, run them forwards or backwards, compare the outcome with small values worked
 * out by hand or with an equivalent graph, and take expected errors from the captured log.
 * FakeNode plays the part of a host's node, and brackets its lambda with the push and pop of a
 * name scope, through which the context learns which id belongs to the node.
 */
#include <cfenv>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include "core/matrix_wrapper.h"
#include "core/object_factory.h"
#include "engine/context_fixture.h"
#include "engine/cpu/share_out.h"
#include "engine/operation_cases.h"

namespace Brackenwold::Testing {

class FakeNode final : public Implements<FakeNode, Object, IOperationSource> {
public:
    FakeNode(IEngineContext& context, std::function<int()> build) : context_(context), build_(std::move(build)) {}

    const char* GetName() const override { return "Fake"; }
    void OnPreExecute() override { ++PreExecutions; }
    int BuildOperations() override {
        // The context answers with the id it already holds for this node, and the lambda runs only
        // when there is none. The scope is popped in both cases, with the id that now belongs to
        // the node.
        int id = context_.PushNameScope(this);
        if (id == kNoOperation) {
            ++Builds;
            id = build_();
        }
        context_.PopNameScope(this, id);
        return id;
    }

    int Builds = 0;
    int PreExecutions = 0;

private:
    IEngineContext& context_;
    std::function<int()> build_;
};

namespace {

class Context : public ContextFixture {
protected:
    ObjectPtr<FakeNode> Node(std::function<int()> build) {
        return ObjectFactory::MakeObject<FakeNode>(c, std::move(build));
    }

    IEngineContext::MatrixList list;
};

TEST_F(Context, BuildsANodeOnceAndAgainAfterClear) {
    FloatMatrix x = MatrixOf(1, 2, {1, 2});
    const auto node = Node([&] { return c.Square(c.MakeInput(&x)); });
    EXPECT_EQ(c.GetOperationId(node.Get()), kNoOperation);
    EXPECT_TRUE(c.GetExecutionResult(node.Get()).IsEmpty());
    EXPECT_THAT(ValuesOf(c.ExecuteGraph(node.Get())), Are({1, 4}));

    // The new matrix has another shape, 2 x 1 instead of 1 x 2, at the same address. The node is
    // not built again, so the next pass has to take both shape and values afresh.
    x = MatrixOf(2, 1, {3, 4});
    // MakeInput on a matrix that is already an input gives back the existing id, so this names the
    // very input the node reads. The gradient of the square is 2x: 6 and 8.
    ASSERT_TRUE(c.ExecuteGraphBackwards(node.Get(), 0, {c.MakeInput(&x)}, list));
    EXPECT_THAT(ValuesOf(*list.at(0)), Are({6, 8}));
    EXPECT_THAT(ValuesOf(c.GetExecutionResult(node.Get())), Are({9, 16}));
    EXPECT_EQ(node->Builds, 1);
    // One for each of the two passes. Reading a result does not count as one.
    EXPECT_EQ(node->PreExecutions, 2);

    const int oldId = c.GetOperationId(node.Get());
    c.Clear();
    EXPECT_THAT(ValuesOf(c.ExecuteGraph(node.Get())), Are({9, 16}));
    // Ids go on rising after Clear instead of starting over, so an id kept from before cannot come
    // to mean another operation, and is refused below.
    EXPECT_GT(c.MakeInput(&x), oldId);
    EXPECT_TRUE(c.ExecuteGraph(oldId).IsEmpty());
    EXPECT_TRUE(log.TakeError("::ExecuteGraph(#) - Invalid operation id"));
}

TEST_F(Context, FreesOperationsOnceNoNodeAndNoOtherOperationNeedsThem) {
    FloatMatrix shared = MatrixOf(1, 1, {3});
    const auto square = [&] { return Node([&] { return c.Square(c.MakeInput(&shared)); }); };
    // The temporary node dies at the end of this statement, and no operation reads its square.
    const int unused = square()->BuildOperations();
    auto first = square();
    const int read = first->BuildOperations();
    // Made outside a node's scope. It reads the square of first, which therefore has to stay when
    // first is released below.
    const int reader = c.Negate(read);
    const auto survivor = square();
    const int kept = survivor->BuildOperations();
    const int input = c.MakeInput(&shared);
    first.Reset();

    // Each turn builds a node, runs it and lets it go, so the context has plenty to free while the
    // shared input and the two squares still in use must keep their ids.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(c.ExecuteGraphBackwards(square().Get(), 0, {input}, list));
    }
    EXPECT_EQ(c.MakeInput(&shared), input);
    ASSERT_TRUE(c.ExecuteGraphBackwards(kept, 0, {input}, list));
    EXPECT_THAT(ValuesOf(*list.at(0)), Are({6}));
    EXPECT_THAT(ValuesOf(c.ExecuteGraph(reader)), Are({-9}));
    EXPECT_TRUE(c.ExecuteGraph(unused).IsEmpty());
    EXPECT_TRUE(log.TakeError("Invalid operation id"));
}

TEST_F(Context, AMatrixAtTheAddressOfAReleasedNodesStartsWithoutAResult) {
    FloatMatrix x = MatrixOf(1, 1, {3});
    const auto input = [&] { return Node([&] { return c.MakeInput(&x); }); };
    for (int i = 0; i < 10; ++i) {
        // Released at the end of the turn, so the allocator may give the next node the same
        // address. A result looked up by that address must not be the earlier node's.
        const auto node = input();
        EXPECT_TRUE(c.GetExecutionResult(node.Get()).IsEmpty());
        EXPECT_THAT(ValuesOf(c.ExecuteGraph(node.Get())), Are({3}));
    }
}

TEST_F(Context, AFailedBuildIsReportedAndTriedAgain) {
    const auto node = Node([&] { return c.Negate(kNoOperation); });
    EXPECT_TRUE(c.ExecuteGraph(node.Get()).IsEmpty());
    EXPECT_TRUE(log.TakeError("CreateNode(#) - Could not find input index -1 for node 'Fake'"));
    EXPECT_TRUE(c.ExecuteGraph(node.Get()).IsEmpty());
    EXPECT_TRUE(log.TakeError("ExecuteGraph(#) - Graph could not be built"));
    EXPECT_FALSE(c.ExecuteGraphBackwards(node.Get(), 0, {}, list));
    EXPECT_TRUE(log.TakeError("ExecuteGraphBackwards(#) - Node not found"));
    // A failed build leaves no id behind, so each of the three requests ran the lambda again, and
    // none came as far as preparing the node.
    EXPECT_EQ(node->Builds, 3);
    EXPECT_EQ(node->PreExecutions, 0);

    // The exception leaves BuildOperations between push and pop. The Negate after it shows that
    // the scope was dropped all the same: its error names no node.
    EXPECT_TRUE(c.ExecuteGraph(Node([]() -> int { throw std::bad_alloc(); }).Get()).IsEmpty());
    c.Negate(kNoOperation);
    EXPECT_TRUE(log.TakeError("for node '<No Name>'"));
}

TEST_F(Context, CreatorsRefuseWhatTheyCannotRecord) {
    const int x = Ones(1, 1);
    // With nothing to compute, the input's own id comes back and no operation is added.
    EXPECT_EQ(c.Function(ActivationType::None, x), x);
    EXPECT_EQ(c.ReduceSum(x, {}), x);
    EXPECT_EQ(c.AddN({}), kNoOperation);
    EXPECT_TRUE(log.IsQuiet());

    for (const int type : {12, 200}) {
        EXPECT_EQ(c.Function(static_cast<ActivationType>(type), x), kNoOperation);
        EXPECT_TRUE(log.TakeError("Function(#) - Invalid function"));
    }
    EXPECT_EQ(c.MakeInput(nullptr), kNoOperation);
    EXPECT_TRUE(log.TakeError("Invalid input matrix!"));
    // Either the list of inputs is empty or the id 99 has not been given out yet. In AddN it
    // stands between two valid ids, so checking the first or last alone would miss it.
    for (const int id : {c.Concat({}), c.Multiplexer(x, {}, ChoiceType::Max), c.AddN({x, 99, x}), c.ExpandRows(99, x),
                         c.SoftmaxCrossEntropy(99, x)}) {
        EXPECT_EQ(id, kNoOperation);
    }
}

TEST_F(Context, RequestsForTheSameIdsInOtherRolesDoNotShareAPlan) {
    const int x = Row({3});
    const int square = c.Square(x);
    const int fourth = c.Square(square);
    // Nothing leads from fourth to square. Before fourth has run, the answer holds no values; once
    // the next line has run it, the same request gives a single zero.
    EXPECT_THAT(Gradient(square, fourth), testing::SizeIs(0));
    // The derivative of square² by square is twice 9, so 18.
    EXPECT_THAT(Gradient(fourth, square), Are({18}));
    EXPECT_THAT(Gradient(square, fourth), Are({0}));

    // The root may be its own target, with gradient 1, and a target may be listed twice. Results
    // come in the order asked for, not in that of the graph: 4 · 3³ is 108 for x, both times.
    ASSERT_TRUE(c.ExecuteGraphBackwards(fourth, 0, {fourth, x, square, x}, list));
    EXPECT_THAT((std::vector{(*list[0])(0, 0), (*list[1])(0, 0), (*list[2])(0, 0), (*list[3])(0, 0)}),
                Are({1, 108, 18, 108}));
    ASSERT_TRUE(c.ExecuteGraph({fourth, x, square}, list));
    EXPECT_THAT((std::vector{(*list[0])(0, 0), (*list[1])(0, 0), (*list[2])(0, 0)}), Are({81, 3, 9}));
}

TEST_F(Context, RequestsWhoseIdsHashAlikeDoNotShareAPlan) {
    // A 32-bit multiply-add hash of the sorted ids of a request, which gives both of these the same value.
    const auto hash = [](std::vector<uint32_t> ids) {
        uint32_t h = 0xaa4d68d;
        for (const uint32_t id : ids) {
            h = h * 0x16cb27bf + id;
        }
        return h;
    };
    // The starting value of the hash cancels out. What remains between the two is 9277 times the
    // multiplier plus 53901 - 10000, which is exactly 826 · 2³², so in 32 bits the hashes are
    // equal.
    constexpr int kFirst[] = {9277, 53901};
    constexpr int kSecond[] = {0, 10000};
    ASSERT_EQ(hash({kFirst[0], kFirst[1]}), hash({kSecond[0], kSecond[1]}));

    // Adds constants until the last has the id before the one wanted, so that the next operation
    // created gets exactly that id. It adds at least one, so the next free id must still be below
    // the wanted one.
    const auto makeUpTo = [&](int id) {
        while (c.MakeInput(0.0f) < id - 1) {
        }
    };
    const int x = Row({3});
    ASSERT_EQ(x, kSecond[0]);
    makeUpTo(kFirst[0]);
    const int y = Row({5});
    makeUpTo(kSecond[1]);
    const int squareOfX = c.Square(x);
    makeUpTo(kFirst[1]);
    const int squareOfY = c.Square(y);
    // The ids rest on the order of creation above. Were one of them off, the hashes would differ
    // and the two requests below would prove nothing.
    ASSERT_EQ(std::vector({y, squareOfY, x, squareOfX}), std::vector({kFirst[0], kFirst[1], kSecond[0], kSecond[1]}));

    EXPECT_THAT(Gradient(squareOfY, y), Are({10}));
    EXPECT_THAT(Gradient(squareOfX, x), Are({6}));
}

TEST_F(Context, AnIdThatWasAskedForTooEarlyRunsOnceItExists) {
    const int x = Row({3});
    // x + 1 is the id that the next operation will get. The refusal must not be remembered for
    // this list of ids, since the same list is valid further down.
    EXPECT_FALSE(c.ExecuteGraph({x, x + 1}, list));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(log.TakeError("ExecuteGraph(#) - Invalid operation id"));
    EXPECT_FALSE(c.ExecuteGraphBackwards(x, 0, {x + 1}, list));

    ASSERT_EQ(c.Square(x), x + 1);
    ASSERT_TRUE(c.ExecuteGraph({x, x + 1}, list));
    EXPECT_THAT(ValuesOf(*list.at(1)), Are({9}));
}

TEST_F(Context, AnInputsResultIsWhatTheLastPassRead) {
    const int x = Row({1});
    const int negated = c.Negate(x);
    EXPECT_THAT(Values(x), Are({1}));
    // Writes into the caller's matrix behind the context's back. The result stays 1 until another
    // pass reads the matrix.
    matrices[0](0, 0) = 2;
    EXPECT_THAT(ValuesOf(c.GetExecutionResult(x)), Are({1}));
    // Asks only for negated, but reads x on the way, so the result of x becomes 2. The 3 written
    // afterwards is not seen.
    c.ExecuteGraph(negated);
    matrices[0](0, 0) = 3;
    EXPECT_THAT(ValuesOf(c.GetExecutionResult(x)), Are({2}));
}

TEST_F(Context, AViewOfAResultOutlastsClear) {
    const auto view =
        ObjectFactory::MakeObject<MatrixWrapper>(MatrixWrapperCInfo{&c.ExecuteGraph(c.Negate(Row({1, 2})))});
    const ObjectPtr<IMatrix> hostsHandle = view;
    // The wrapper was given a pointer to the context's own matrix. Announcing the view is what
    // obliges the context to keep those values readable through Clear.
    c.AddResultView(view.Get());
    c.Clear();
    EXPECT_THAT(ValuesOf(view->GetMatrix()), Are({-1, -2}));
    c.RemoveResultView(view.Get());
}

TEST_F(Context, OnlyALayerOfThreeTasksRunsOnAfterAFailure) {
    const int x = Ones(2, 3);
    // A 2 x 3 matrix cannot be multiplied by another 2 x 3. That shows only when the products run,
    // so the number of log lines tells how many of them ran.
    const std::vector<int> failing = {c.MatMul(x, x), c.MatMul(x, x), c.MatMul(x, x)};
    // Two tasks in the layer: the first failure keeps the other from running, which leaves one
    // line.
    EXPECT_FALSE(c.ExecuteGraph({failing[0], failing[1]}, list));
    EXPECT_EQ(log.Lines().size(), 1u);
    log.Clear();
    // A caller's matrix is one of its layer's tasks, though it runs before the layers.
    EXPECT_FALSE(c.ExecuteGraph({failing[0], failing[1], Ones(1, 1)}, list));
    EXPECT_EQ(log.Lines().size(), 2u);
    log.Clear();
    // The three products make up one layer and all of them run. The Concat that reads them adds no
    // line of its own.
    EXPECT_FALSE(c.ExecuteGraphBackwards(c.Concat(failing), 0, {x}, list));
    EXPECT_EQ(log.Lines().size(), 3u);
    EXPECT_TRUE(list.empty());
}

TEST_F(Context, ALongChainOfDiamondsIsPlannedWithoutRecursionOrRevisits) {
    const int x = Row({1});
    int chain = x;
    for (int i = 0; i < 50'000; ++i) {
        // Each turn reads the chain twice, so the number of paths to x doubles every time, and a
        // planner that followed each path would not finish. On the tie between 1 and |1|, Maximum
        // gives the whole gradient to its first operand, so it stays 1.
        chain = c.Maximum(chain, c.Abs(chain));
    }
    EXPECT_THAT(Gradient(chain, x), Are({1}));
}

TEST_F(Context, ASumOfAnElementWiseOperationGivesWhatTheTwoApartWould) {
    // Alone, squares are summed as they are made, the element-wise operation takes the sum's gradient as it is, and a
    // square's gradient is added to the input's other gradients as it is computed. As a root and a target too, the
    // operation keeps its values, and takes the repetition of the gradient in its own shape. With a product by one
    // before each sum and after the input, nothing is joined, and the values and gradients are the same.
    const Engine::Eigen::ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    std::mt19937 random(5);
    const std::pair<const char*, std::function<int(int)>> functions[] = {
        {"Square", [&](int x) { return c.Square(x); }},
        {"Abs", [&](int x) { return c.Abs(x); }},
        {"Tanh", [&](int x) { return c.Function(ActivationType::Tanh, x); }},
        {"Exp", [&](int x) { return c.Exp(x); }},
    };
    const auto sum = [&](int x, int axes) {
        return axes == 0 ? c.ReduceSum(x, {0}) : axes == 1 ? c.ReduceSum(x, {1}) : c.ReduceSum(x, {0, 1});
    };
    // Multiplying by a 1 x 1 one changes no bit of a value, yet puts an operation between the two
    // that could be joined.
    const int one = Input(MatrixOf(1, 1, {1}));
    const auto sumApart = [&](int x, int axes) {
        const auto along = [&](int y, int axis) {
            return axis == 0 ? c.ReduceSum(c.Multiply(y, one), {0}) : c.ReduceSum(c.Multiply(y, one), {1});
        };
        // Over both axes this makes two sums, first down the rows and then across the columns. The
        // comparison is bit by bit, so a single sum over both has to add up to the same rounding.
        return axes == 2 ? along(along(x, 0), 1) : along(x, axes);
    };
    // Compares the bytes, because == would take 0 and -0 for equal and a NaN for different from
    // itself.
    const auto bitwise = [](const std::vector<float>& expected) {
        return testing::Pointwise(testing::Truly([](const std::tuple<float, float>& pair) {
                                      return std::memcmp(&std::get<0>(pair), &std::get<1>(pair), sizeof(float)) == 0;
                                  }),
                                  expected);
    };
    for (const int threadCount : {1, 4}) {
        const ScopedThreadCount threads(threadCount);
        for (const auto& [name, function] : functions) {
            for (const MatrixShape shape : {MatrixShape{1, 1}, {1, 9}, {7, 1}, {65, 9}, {1023, 3}, {0, 3}}) {
                for (const int axes : {0, 1, 2}) {
                    // The operation is read once or twice, or its input is read by another made before or after it.
                    for (const int readers : {0, 1, 2, 3}) {
                        SCOPED_TRACE(std::string(name) + " of " + std::to_string(shape.Rows) + " x " +
                                     std::to_string(shape.Columns) + ", axes " + std::to_string(axes) + ", readers " +
                                     std::to_string(readers) + " on " + std::to_string(threadCount));
                        const int x = Input(RandomMatrix(shape, random));
                        // Reads x a second time, with random weights drawn at the call, and so
                        // adds a part of its own to the gradient of x.
                        const auto other = [&] { return sum(c.Multiply(x, Input(RandomMatrix(shape, random))), 2); };
                        const int before = readers == 2 ? other() : kNoOperation;
                        const int f = function(x);
                        const int after = readers == 3 ? other() : kNoOperation;
                        // For 65 x 9 the sum is 1 x 9 along axis 0, 65 x 1 along axis 1 and 1 x 1
                        // along both.
                        const MatrixShape summed = {axes == 1 ? shape.Rows : 1, axes == 0 ? shape.Columns : 1};
                        const int weights = Input(RandomMatrix(summed, random));
                        // The random weights make the gradient that reaches the sum differ from
                        // element to element, so a value spread to the wrong row or column shows.
                        int root = c.Multiply(sum(f, axes), weights);
                        const int g = function(c.Multiply(x, one));
                        int blocked = c.Multiply(sumApart(g, axes), weights);
                        if (readers == 1) {
                            root = c.Add(sum(root, 2), sum(f, 2));
                            blocked = c.Add(sumApart(blocked, 2), sumApart(g, 2));
                        } else if (readers > 1) {
                            // Both graphs use the same other reader, whose weights were drawn
                            // once, so their values remain comparable.
                            root = c.Add(sum(root, 2), readers == 2 ? before : after);
                            blocked = c.Add(sumApart(blocked, 2), readers == 2 ? before : after);
                        }
                        // These first passes have to come before f itself is asked for, because
                        // that request changes how later passes treat it. The values are copied
                        // out, as later passes write their results anew.
                        const std::vector<float> values = Values(root);
                        IEngineContext::MatrixList alone;
                        const bool passed = c.ExecuteGraphBackwards(root, 0, {x}, alone);
                        const std::vector<float> gradient = passed ? ValuesOf(*alone.at(0)) : std::vector<float>();
                        EXPECT_THAT(values, bitwise(Values(blocked)));
                        IEngineContext::MatrixList unjoined;
                        ASSERT_EQ(c.ExecuteGraphBackwards(blocked, 0, {x}, unjoined), passed);
                        if (passed) {
                            EXPECT_THAT(gradient, bitwise(ValuesOf(*unjoined.at(0))));
                        }
                        // Asked for, the squares are made, and from then on in every pass.
                        const std::vector<float> made = ValuesOf(c.GetExecutionResult(f));
                        IEngineContext::MatrixList apart;
                        ASSERT_TRUE(c.ExecuteGraph({root, f}, apart));
                        EXPECT_THAT(values, bitwise(ValuesOf(*apart.at(0))));
                        EXPECT_THAT(made, bitwise(ValuesOf(*apart.at(1))));

                        IEngineContext::MatrixList both;
                        ASSERT_EQ(c.ExecuteGraphBackwards(root, 0, {x, f}, both), passed);
                        // Refused alike: a sum along an empty axis leaves nothing to take a gradient.
                        EXPECT_EQ(passed, shape.Rows > 0 || axes != 1);
                        // Drops the errors of passes that were refused on purpose, so they do not
                        // pile up from turn to turn.
                        log.Clear();
                        if (passed) {
                            EXPECT_EQ(both.at(0)->Shape(), shape);
                            EXPECT_EQ(both.at(1)->Shape(), shape);
                            EXPECT_THAT(gradient, bitwise(ValuesOf(*both.at(0))));
                        }
                    }
                }
            }
        }
    }
}

TEST_F(Context, PassesAndUpdatesLeaveTheHostsFloatingPointModeAlone) {
    const int x = Row({1, 0});
    // The quotients are 1/3, which no float holds exactly, and 0/0, an invalid operation. The
    // first shows a changed rounding mode, and the second would trap if the pass ran with the
    // host's traps enabled.
    const int quotient = c.Divide(x, Row({3, 0}));
    const std::vector<float> expected = Values(quotient);
    const FloatMatrix gradient = MatrixOf(1, 2, {1, 0});
    std::vector<FloatMatrix> first(1, FloatMatrix(1, 2, 0.0f));
    std::vector<FloatMatrix> second = first;

    std::fenv_t original;
    // No assertion stands between here and the restoring call, so the test framework does not run
    // in the altered mode, and no early return can leave it in force.
    std::fegetenv(&original);
    std::fesetround(FE_DOWNWARD);
    feenableexcept(FE_INVALID | FE_DIVBYZERO);
    const std::vector<float> values = Values(quotient);
    c.ExecuteGraphBackwards(quotient, 0, {x}, list);
    c.ApplyAdam(1, {x}, {&gradient}, first, second, {});
    c.ApplyAdaMax(2, {x}, {&gradient}, first, second, {});
    // Volatile keeps the compiler from working out the next two values itself, in its own rounding
    // mode. Half the smallest normal float is zero if denormals are flushed, and 1 minus it is
    // below 1 only when rounding down.
    volatile float smallest = std::numeric_limits<float>::min();
    const volatile float denormal = smallest / 2;
    const volatile float roundedDown = 1.0f - smallest;
    const int trapped = fegetexcept();
    std::fesetenv(&original);

    // Rounded down, 1/3 would be one step below the expected float. The second quotient is left
    // out because a NaN does not equal itself.
    EXPECT_EQ(values[0], expected[0]);
    EXPECT_TRUE(denormal > 0);
    EXPECT_TRUE(roundedDown < 1);
    EXPECT_EQ(trapped, FE_INVALID | FE_DIVBYZERO);
}

}  // namespace
}  // namespace Brackenwold::Testing
