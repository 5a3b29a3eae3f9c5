// Work that one operation shares out over the workers gives what it gives on the calling thread alone.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <thread>
#include <tuple>

#include "core/object_factory.h"
#include "engine/context_fixture.h"
#include "engine/cpu/operations.h"
#include "engine/cpu/share_out.h"
#include "engine/operation_cases.h"
#include "engine/shape_rules.h"
#include "reference.h"
#include "support/heap.h"

namespace Brackenwold::Testing {
namespace {

using Engine::Eigen::Operations;
using Way = Operations::ConvolutionWay;
using Engine::Eigen::ShareOut;

/// The values and the input gradients of an operation, under a random incoming gradient.
struct Outcome {
    std::vector<float> values;
    std::vector<std::vector<float>> gradients;
};

/// Inputs of `shapes`, of random values from `low` to `high`, whose matrices go to the end of `matrices`.
std::vector<int> RandomInputs(IEngineContext& context, const std::vector<MatrixShape>& shapes, std::mt19937& random,
                              std::deque<FloatMatrix>& matrices, float low = -1.0f, float high = 1.0f) {
    std::vector<int> ids;
    for (const MatrixShape shape : shapes) {
        ids.push_back(context.MakeInput(&matrices.emplace_back(RandomMatrix(shape, random, low, high))));
    }
    return ids;
}

/// Runs the operation on a new context with `threadCount`, so that nothing of an earlier run is reused, and gives the
/// gradients of its inputs from `firstTarget` on.
Outcome RunCase(const OperationCase& operation, int threadCount, size_t firstTarget = 0) {
    const ScopedThreadCount threads(threadCount);
    std::mt19937 random(11);
    std::deque<FloatMatrix> matrices;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    const std::vector<int> ids = RandomInputs(*context, operation.Inputs, random, matrices,
                                              std::max(operation.Low, -1.0f), std::min(operation.High, 1.0f));
    const int id = operation.Build(*context, ids);
    Outcome outcome{ValuesOf(context->ExecuteGraph(id)), {}};
    FloatMatrix& incoming = matrices.emplace_back(RandomMatrix(context->GetExecutionResult(id).Shape(), random));
    IEngineContext::MatrixList gradients;
    EXPECT_TRUE(context->ExecuteGraphBackwards(context->Multiply(id, context->MakeInput(&incoming)), 0,
                                               {ids.begin() + static_cast<ptrdiff_t>(firstTarget), ids.end()},
                                               gradients));
    for (const FloatMatrix* gradient : gradients) {
        outcome.gradients.push_back(ValuesOf(*gradient));
    }
    return outcome;
}

/// Bit for bit, NaN included.
auto AreTheSameAs(const std::vector<float>& expected) {
    return testing::Pointwise(testing::Truly([](const std::tuple<float, float>& pair) {
                                  return std::memcmp(&std::get<0>(pair), &std::get<1>(pair), sizeof(float)) == 0;
                              }),
                              expected);
}

TEST(SharedWork, EveryOperationGivesTheSameValuesAndGradientsOnOneWorkerAndOnFour) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    // The convolutions go each way.
    for (const Way way : {Way::Direct, Way::Products}) {
        const Operations::ScopedConvolutionWay taken(way);
        for (const OperationCase& operation : LargeOperationCases()) {
            const bool isConvolution = operation.Name.starts_with("Conv2D");
            if (way == Way::Products && !isConvolution) {
                continue;
            }
            SCOPED_TRACE(operation.Name + (!isConvolution       ? ""
                                           : way == Way::Direct ? " directly"
                                                                : " through products"));
            // Shared first: a block that were left out would show what new memory holds, not the other run's values.
            const Outcome shared = RunCase(operation, 4);
            const Outcome alone = RunCase(operation, 1);
            ASSERT_FALSE(alone.values.empty());
            EXPECT_THAT(shared.values, AreTheSameAs(alone.values));
            ASSERT_EQ(shared.gradients.size(), alone.gradients.size());
            for (size_t i = 0; i < alone.gradients.size(); ++i) {
                EXPECT_THAT(shared.gradients[i], AreTheSameAs(alone.gradients[i])) << "gradient of input " << i;
            }
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

/// The values of `operation`, and the gradients of its inputs from `firstTarget` on, on each of `threadCounts` are
/// those on one thread, bit for bit.
void ExpectTheSameAsAlone(const OperationCase& operation, std::initializer_list<int> threadCounts,
                          size_t firstTarget = 0) {
    const Outcome alone = RunCase(operation, 1, firstTarget);
    ASSERT_EQ(alone.gradients.size(), operation.Inputs.size() - firstTarget);
    for (const int threadCount : threadCounts) {
        const Outcome shared = RunCase(operation, threadCount, firstTarget);
        EXPECT_THAT(shared.values, AreTheSameAs(alone.values)) << threadCount << " threads";
        ASSERT_EQ(shared.gradients.size(), alone.gradients.size());
        for (size_t i = 0; i < alone.gradients.size(); ++i) {
            EXPECT_THAT(shared.gradients[i], AreTheSameAs(alone.gradients[i]))
                << threadCount << " threads, input " << firstTarget + i;
        }
    }
}

TEST(SharedWork, AConvolutionsFiltersGradientAloneGivesTheSameOnAnyNumberOfWorkers) {
    // With no images' gradient to share the threads with, the filters' gradient of few channels goes out in blocks of
    // fewer channels.
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    const Operations::ScopedConvolutionWay taken(Way::Direct);
    for (const OperationCase& operation : LargeOperationCases()) {
        if (!operation.Name.starts_with("Conv2D")) {
            continue;
        }
        SCOPED_TRACE(operation.Name);
        ExpectTheSameAsAlone(operation, {4, 8}, 1);
    }
    EXPECT_TRUE(log.IsQuiet());
}

TEST(SharedWork, AConvolutionsFiltersGradientOfManyChannelsFillsInAroundItsImagesGradient) {
    // Tiles of output channels enough for several blocks to each thread, and more than four on 4 workers: the filters'
    // blocks of one tile each go to the threads that finish their images' blocks, at most four to a thread.
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    const Operations::ScopedConvolutionWay taken(Way::Direct);
    const Conv2DInfo info{5, 4, 2, 2, 2, 1, 1, 90};
    std::vector<MatrixShape> inputs(1 + info.InputChannels * info.OutputChannels, {2, 2});
    inputs[0] = {45, info.InputWidth * info.InputHeight * info.InputChannels};
    const OperationCase operation{"Conv2D/many channels",
                                  inputs,
                                  [&](IEngineContext& c, const OperationCase::Ids& x) {
                                      return c.Conv2D(x[0], {x.begin() + 1, x.end()}, info, {});
                                  },
                                  {}};
    ExpectTheSameAsAlone(operation, {4, 8});
    EXPECT_TRUE(log.IsQuiet());
}

TEST(SharedWork, AConvolutionsImagesGradientInPartsOfTheInputsRowsGivesTheSameOnAnyNumberOfWorkers) {
    // A batch of fewer blocks of samples than half the threads: each block is cut again into parts of the input's
    // rows, which the filters of the padded, strided and spaced cases cross in their own ways.
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    const Operations::ScopedConvolutionWay taken(Way::Direct);
    for (OperationCase operation : LargeOperationCases()) {
        if (!operation.Name.starts_with("Conv2D")) {
            continue;
        }
        SCOPED_TRACE(operation.Name);
        operation.Inputs[0].Rows = 37;
        ExpectTheSameAsAlone(operation, {8, 15});
    }
    EXPECT_TRUE(log.IsQuiet());
}

TEST(SharedWork, OneContextGivesTheSameWhileTheThreadCountChangesBetweenRuns) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    const ScopedThreadCount threads(1);
    const std::vector<OperationCase> cases = LargeOperationCases();
    const auto convolution = std::ranges::find_if(cases, [](const auto& c) { return c.Name.starts_with("Conv2D"); });
    ASSERT_NE(convolution, cases.end());

    std::mt19937 random(5);
    std::deque<FloatMatrix> matrices;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    const std::vector<int> ids = RandomInputs(*context, convolution->Inputs, random, matrices);
    const int images = convolution->Build(*context, ids);
    const int product = context->MatMul(images, context->MakeInput(&matrices.emplace_back(RandomMatrix(
                                                    {context->ExecuteGraph(images).Columns(), 33}, random))));
    const int root = context->ReduceSum(context->Function(ActivationType::Tanh, product), {1});
    const auto run = [&] {
        IEngineContext::MatrixList gradients;
        EXPECT_TRUE(context->ExecuteGraphBackwards(root, 0, ids, gradients));
        std::vector<float> values = ValuesOf(context->GetExecutionResult(root));
        for (const FloatMatrix* gradient : gradients) {
            const std::vector<float> more = ValuesOf(*gradient);
            values.insert(values.end(), more.begin(), more.end());
        }
        return values;
    };
    for (const Way way : {Way::Direct, Way::Products}) {
        const Operations::ScopedConvolutionWay taken(way);
        UpdateEngineSettings({.ThreadCount = 1});
        const std::vector<float> alone = run();
        for (const int threadCount : {4, 8, 0, 3, 4}) {
            UpdateEngineSettings({.ThreadCount = threadCount});
            EXPECT_THAT(run(), AreTheSameAs(alone))
                << threadCount << " threads, " << (way == Way::Direct ? "directly" : "through products");
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

/// What follows a convolution in `RunJoinedConvolution`.
enum class After { Relu, RowAndRelu, Row };

/// A convolution and what `after` says, its one reader: a `Relu`, a row added to each of its rows and a `Relu` of that,
/// or the row alone, added in the other order. Then the sums of the last one's rows, so that it joins no element-wise
/// reader in a pass by rows. It runs forward and backward twice on a new context, on new values the second time: the
/// last one's values and the inputs' gradients of the second pass, then the convolution's own values and the sum's.
/// With `asksFirst`, the convolution's values are asked for before the first pass, so that it keeps them.
std::vector<std::vector<float>> RunJoinedConvolution(const OperationCase& convolution, After after, int threadCount,
                                                     bool asksFirst) {
    const ScopedThreadCount threads(threadCount);
    std::mt19937 random(8);
    std::deque<FloatMatrix> matrices;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    std::vector<int> ids = RandomInputs(*context, convolution.Inputs, random, matrices);
    const int sums = convolution.Build(*context, ids);
    const int columns = [&] {
        std::deque<FloatMatrix> probes;
        const ObjectPtr<IEngineContext> probe = CreateContext(DeviceType::Cpu);
        return probe->ExecuteGraph(convolution.Build(*probe, RandomInputs(*probe, convolution.Inputs, random, probes)))
            .Columns();
    }();
    if (asksFirst) {
        context->ExecuteGraph(sums);
    }
    int biased = sums;
    if (after != After::Relu) {
        const int row = RandomInputs(*context, {{1, columns}}, random, matrices).front();
        ids.push_back(row);
        biased = after == After::Row ? context->Add(row, sums) : context->Add(sums, row);
    }
    const int last = after == After::Row ? biased : context->Function(ActivationType::Relu, biased);
    const int rowSums = context->ReduceSum(last, {1});
    FloatMatrix& incoming = matrices.emplace_back(RandomMatrix(context->ExecuteGraph(rowSums).Shape(), random));
    const int root = context->Multiply(rowSums, context->MakeInput(&incoming));
    std::vector<std::vector<float>> outcome;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < ids.size(); ++i) {
            matrices[i] = RandomMatrix(matrices[i].Shape(), random);
        }
        IEngineContext::MatrixList gradients;
        EXPECT_TRUE(context->ExecuteGraphBackwards(root, 0, ids, gradients));
        outcome = {ValuesOf(context->GetExecutionResult(last))};
        for (const FloatMatrix* gradient : gradients) {
            outcome.push_back(ValuesOf(*gradient));
        }
    }
    outcome.push_back(ValuesOf(context->GetExecutionResult(sums)));
    outcome.push_back(ValuesOf(context->GetExecutionResult(biased)));
    return outcome;
}

TEST(SharedWork, AConvolutionThatAddsItsRowAndRectifiesAsItIsWrittenGivesWhatTheOperationsApartWould) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    for (const OperationCase& convolution : LargeOperationCases()) {
        if (!convolution.Name.starts_with("Conv2D")) {
            continue;
        }
        for (const Way way : {Way::Direct, Way::Products}) {
            for (const After after : {After::Relu, After::RowAndRelu, After::Row}) {
                const Operations::ScopedConvolutionWay taken(way);
                SCOPED_TRACE(convolution.Name + (way == Way::Direct ? " directly" : " through products") +
                             (after == After::Relu  ? ", a Relu"
                              : after == After::Row ? ", a row"
                                                    : ", a row, a Relu"));
                const auto apart = RunJoinedConvolution(convolution, after, 1, true);
                ASSERT_EQ(apart.size(), convolution.Inputs.size() + (after == After::Relu ? 3 : 4));
                for (const int threadCount : {1, 4}) {
                    const auto joined = RunJoinedConvolution(convolution, after, threadCount, false);
                    ASSERT_EQ(joined.size(), apart.size());
                    for (size_t i = 0; i < apart.size(); ++i) {
                        EXPECT_THAT(joined[i], AreTheSameAs(apart[i]))
                            << "result " << i << ", " << threadCount << " threads";
                    }
                }
            }
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

/// The gradient of the input of a `Relu` under a maximum pool, on a new context, under a random incoming gradient. With
/// `alsoRelu`, the `Relu`'s own gradient is asked for too, so that the `Relu` computes it apart.
std::vector<float> RunPooledRelu(int threadCount, bool alsoRelu) {
    const ScopedThreadCount threads(threadCount);
    std::mt19937 random(9);
    std::deque<FloatMatrix> matrices;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    // Odd sides, so that the last windows of each row and column have fewer cells.
    const std::vector<int> ids = RandomInputs(*context, {{41, 7 * 5 * 3}}, random, matrices);
    const int relu = context->Function(ActivationType::Relu, ids[0]);
    const int pool = context->Pool(PoolType::Max, relu, 7, 5, 3);
    FloatMatrix& incoming = matrices.emplace_back(RandomMatrix(context->ExecuteGraph(pool).Shape(), random));
    const int root = context->Multiply(pool, context->MakeInput(&incoming));
    IEngineContext::MatrixList gradients;
    EXPECT_TRUE(context->ExecuteGraphBackwards(root, 0, alsoRelu ? std::vector{ids[0], relu} : ids, gradients));
    return gradients.empty() ? std::vector<float>{} : ValuesOf(*gradients[0]);
}

TEST(SharedWork, AMaximumPoolOfAReluSendsOnWhatTheReluWould) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    const std::vector<float> apart = RunPooledRelu(1, true);
    ASSERT_EQ(apart.size(), 41u * 7 * 5 * 3);
    for (const int threadCount : {1, 4}) {
        EXPECT_THAT(RunPooledRelu(threadCount, false), AreTheSameAs(apart)) << threadCount << " threads";
    }
    EXPECT_TRUE(log.IsQuiet());
}

/// A convolution, a `Relu` of it and a maximum pool of that, whose image is `pooledImage`, under a random incoming
/// gradient, on a new context: the gradients of the filters, and of the images too with `wantsImages`. With `apart`,
/// the `Relu`'s gradient is asked for too, so that each of the three computes its own.
std::vector<std::vector<float>> RunPooledConvolution(int rows, Conv2DInfo info, Conv2DPadding padding,
                                                     Operations::ImageSize pooledImage, bool wantsImages,
                                                     int threadCount, bool apart) {
    const ScopedThreadCount threads(threadCount);
    std::mt19937 random(12);
    std::deque<FloatMatrix> matrices;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    std::vector<MatrixShape> shapes(1 + info.InputChannels * info.OutputChannels,
                                    {info.FilterHeight, info.FilterWidth});
    shapes[0] = {rows, info.InputWidth * info.InputHeight * info.InputChannels};
    const std::vector<int> ids = RandomInputs(*context, shapes, random, matrices);
    const int relu =
        context->Function(ActivationType::Relu, context->Conv2D(ids[0], {ids.begin() + 1, ids.end()}, info, padding));
    const int pool = context->Pool(PoolType::Max, relu, pooledImage.width, pooledImage.height, pooledImage.channels);
    FloatMatrix& incoming = matrices.emplace_back(RandomMatrix(context->ExecuteGraph(pool).Shape(), random));
    const int root = context->Multiply(pool, context->MakeInput(&incoming));
    std::vector<int> targets(ids.begin() + (wantsImages ? 0 : 1), ids.end());
    if (apart) {
        targets.push_back(relu);
    }
    std::vector<std::vector<float>> outcome;
    // Twice, on new values the second time.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < ids.size(); ++i) {
            matrices[i] = RandomMatrix(matrices[i].Shape(), random);
        }
        IEngineContext::MatrixList gradients;
        EXPECT_TRUE(context->ExecuteGraphBackwards(root, 0, targets, gradients));
        outcome.clear();
        for (size_t i = 0; i + (apart ? 1 : 0) < gradients.size(); ++i) {
            outcome.push_back(ValuesOf(*gradients[i]));
        }
    }
    return outcome;
}

TEST(SharedWork, AConvolutionUnderAPooledReluReadsThePoolsGradientAsItGoesAndGetsWhatTheOperationsApartWould) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    struct Geometry {
        const char* name;
        int rows;
        Conv2DInfo info;
        Conv2DPadding padding;
    };
    // Outputs of odd sides, whose last windows have fewer cells, and batches of partial vectors.
    const Geometry geometries[] = {
        {"plain", 37, {6, 5, 1, 2, 2, 1, 1, 3}, {}},
        {"strided", 19, {9, 8, 2, 3, 2, 2, 3, 2}, {}},
        {"padded", 70, {5, 4, 2, 3, 3, 1, 1, 9}, {1, 2, 0, 0}},
        {"spaced", 13, {4, 3, 3, 2, 2, 1, 1, 5}, {1, 1, 1, 1}},
    };
    for (const Geometry& geometry : geometries) {
        const int width = Engine::ShapeRules::Conv2DOutputWidth(geometry.info, geometry.padding);
        const int height = Engine::ShapeRules::Conv2DOutputHeight(geometry.info, geometry.padding);
        const int channels = geometry.info.OutputChannels;
        // The pool's image is the convolution's, or has its columns in another shape, which takes the gradient whole.
        for (const Operations::ImageSize image :
             {Operations::ImageSize{width, height, channels}, Operations::ImageSize{height, width, channels},
              Operations::ImageSize{width * height, 1, channels}}) {
            for (const Way way : {Way::Direct, Way::Products}) {
                for (const bool wantsImages : {false, true}) {
                    const Operations::ScopedConvolutionWay taken(way);
                    SCOPED_TRACE(std::string(geometry.name) + (way == Way::Direct ? " directly" : " through products") +
                                 ", pooled as " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                                 (wantsImages ? ", with the images' gradient" : ""));
                    const auto apart = RunPooledConvolution(geometry.rows, geometry.info, geometry.padding, image,
                                                            wantsImages, 1, true);
                    ASSERT_EQ(apart.size(), geometry.info.InputChannels * channels + (wantsImages ? 1u : 0u));
                    for (const int threadCount : {1, 4}) {
                        const auto joined = RunPooledConvolution(geometry.rows, geometry.info, geometry.padding, image,
                                                                 wantsImages, threadCount, false);
                        ASSERT_EQ(joined.size(), apart.size());
                        for (size_t i = 0; i < apart.size(); ++i) {
                            EXPECT_THAT(joined[i], AreTheSameAs(apart[i]))
                                << "gradient " << i << ", " << threadCount << " threads";
                        }
                    }
                }
            }
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

/// A product and both of its gradients under an incoming gradient of ones.
std::vector<std::vector<float>> RunProduct(const FloatMatrix& a, const FloatMatrix& b, int threadCount) {
    const ScopedThreadCount threads(threadCount);
    FloatMatrix left = a;
    FloatMatrix right = b;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    const std::vector<int> inputs = {context->MakeInput(&left), context->MakeInput(&right)};
    const int product = context->MatMul(inputs[0], inputs[1]);
    IEngineContext::MatrixList gradients;
    EXPECT_TRUE(context->ExecuteGraphBackwards(product, 0, inputs, gradients));
    return {ValuesOf(context->GetExecutionResult(product)), ValuesOf(*gradients[0]), ValuesOf(*gradients[1])};
}

TEST(SharedWork, ProductsAtAwkwardShapesAreRightWhenSplit) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    std::mt19937 random(3);
    for (const int rows : {1, 7, 65, 1023}) {
        for (const int columns : {1, 9, 257}) {
            // Deep enough to be split, whatever the other sizes.
            const int depth = std::clamp(300'000 / (rows * columns), 300, 5'000);
            SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(depth) + " x " + std::to_string(columns));
            const FloatMatrix a = RandomMatrix({rows, depth}, random);
            const FloatMatrix b = RandomMatrix({depth, columns}, random);
            const auto shared = RunProduct(a, b, 4);
            ASSERT_EQ(shared.size(), 3u);

            // In double precision; each element is a sum of `depth` terms below 1 in size.
            const double tolerance = 1e-6 * depth;
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < columns; ++c) {
                    double sum = 0;
                    for (int k = 0; k < depth; ++k) {
                        sum += double{a(r, k)} * b(k, c);
                    }
                    ASSERT_NEAR(shared[0][r * columns + c], sum, tolerance) << "product at " << r << ", " << c;
                }
            }
            for (int k = 0; k < depth; ++k) {
                double rowOfB = 0;
                double columnOfA = 0;
                for (int c = 0; c < columns; ++c) {
                    rowOfB += b(k, c);
                }
                for (int r = 0; r < rows; ++r) {
                    columnOfA += a(r, k);
                }
                for (int r = 0; r < rows; ++r) {
                    ASSERT_NEAR(shared[1][r * depth + k], rowOfB, tolerance)
                        << "gradient of the left at " << r << ", " << k;
                }
                for (int c = 0; c < columns; ++c) {
                    ASSERT_NEAR(shared[2][k * columns + c], columnOfA, tolerance)
                        << "gradient of the right at " << k << ", " << c;
                }
            }
            const auto alone = RunProduct(a, b, 1);
            for (size_t i = 0; i < alone.size(); ++i) {
                EXPECT_THAT(shared[i], AreTheSameAs(alone[i])) << "result " << i;
            }
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

TEST(SharedWork, AProductRunAgainAndAgainGivesTheSameHoweverItsBlocksAreCut) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    std::mt19937 random(5);
    // Rows, depth and columns: split by columns, and by rows.
    for (const auto& [rows, depth, columns] : {std::tuple{65, 300, 257}, std::tuple{1023, 300, 9}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(depth) + " x " + std::to_string(columns));
        FloatMatrix a = RandomMatrix({rows, depth}, random);
        FloatMatrix b = RandomMatrix({depth, columns}, random);
        const auto alone = RunProduct(a, b, 1);
        const ScopedThreadCount threads(4);
        const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
        const std::vector<int> inputs = {context->MakeInput(&a), context->MakeInput(&b)};
        const int product = context->MatMul(inputs[0], inputs[1]);
        // Each run cuts the blocks anew, after how long those of the run before took.
        for (int run = 0; run < 12; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            IEngineContext::MatrixList gradients;
            ASSERT_TRUE(context->ExecuteGraphBackwards(product, 0, inputs, gradients));
            EXPECT_THAT(ValuesOf(context->GetExecutionResult(product)), AreTheSameAs(alone[0]));
            EXPECT_THAT(ValuesOf(*gradients[0]), AreTheSameAs(alone[1]));
            EXPECT_THAT(ValuesOf(*gradients[1]), AreTheSameAs(alone[2]));
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

/// The workers of a task of an execution graph, with its workspace, for calls of `ShareOut` such as `ForRows`.
struct ChainScope {
    explicit ChainScope(int threadCount) : threads(threadCount) {}

    const ScopedThreadCount threads;
    const ObjectPtr<Engine::JobManager> jobs = ObjectFactory::MakeObject<Engine::JobManager>();
    ShareOut::BlockSpaces blocks;
    const ShareOut::Scope scope{jobs.Get(), blocks};
    Engine::Eigen::Workspace workspace;
};

TEST(SharedWork, ThePanelsOfABlockThatRunsSlowlyGoToTheThreadsThatFinishFirst) {
    using Engine::Eigen::Range;
    ChainScope scope(4);
    struct Panel {
        int block;
        Range rows;
        bool first;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Panel> panels;
    std::vector<std::pair<int, int>> sized;
    const auto size = [&](int most, int mostPanel, Engine::Eigen::Workspace&) {
        const std::scoped_lock lock(mutex);
        sized.emplace_back(most, mostPanel);
        return true;
    };
    // Five blocks of 100 items, each of 16 panels of 960 rows; those of the second block take 3 ms each.
    const auto run = [&](bool fails) {
        panels.clear();
        sized.clear();
        return ShareOut::ForSharedPanels(scope.workspace, {500, 1}, 10 * ShareOut::kWorkPerBlock, {960, 48}, size,
                                         [&](Range block, Range rows, bool first, Engine::Eigen::Workspace&) {
                                             if (block.begin == 100) {
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(3));
                                             }
                                             const std::scoped_lock lock(mutex);
                                             panels.push_back({block.begin, rows, first, std::this_thread::get_id()});
                                             return !fails || rows.begin != 480;
                                         });
    };
    ASSERT_TRUE(ShareOut::SharesPanels({500, 1}, 10 * ShareOut::kWorkPerBlock, {960, 48}));
    ASSERT_TRUE(run(false));
    EXPECT_THAT(sized, testing::Each(std::pair(100, 96)));
    EXPECT_EQ(sized.size(), 5u);
    // Each panel of each block once, from the first row to the last, and a first for each thread in each block.
    std::ranges::sort(panels, {}, [](const Panel& panel) { return std::pair(panel.block, panel.rows.begin); });
    ASSERT_EQ(panels.size(), 5u * 16);
    std::set<std::pair<int, std::thread::id>> firsts;
    std::set<std::thread::id> threadsOfSlowBlock;
    for (int block = 0; block < 5; ++block) {
        int covered = 0;
        for (int i = 0; i < 16; ++i) {
            const Panel& panel = panels[block * 16 + i];
            ASSERT_EQ(panel.block, block * 100);
            EXPECT_EQ(panel.rows.begin, covered);
            EXPECT_GT(panel.rows.Count(), 0);
            EXPECT_EQ(panel.rows.begin % 48, 0);
            covered = panel.rows.end;
            if (panel.first) {
                EXPECT_TRUE(firsts.emplace(panel.block, panel.thread).second) << "block " << block;
            }
            if (block == 1) {
                threadsOfSlowBlock.insert(panel.thread);
            }
        }
        EXPECT_EQ(covered, 960);
    }
    for (const Panel& panel : panels) {
        EXPECT_TRUE(firsts.contains({panel.block, panel.thread})) << "a panel of block " << panel.block / 100;
    }
    EXPECT_GE(threadsOfSlowBlock.size(), 2u);
    // A panel that fails fails the whole, and every other panel still runs.
    EXPECT_FALSE(run(true));
    EXPECT_EQ(panels.size(), 5u * 16);
    // Too few rows for four panels of 48: not shared out by panels, and here over all of it.
    EXPECT_FALSE(ShareOut::SharesPanels({500, 1}, 10 * ShareOut::kWorkPerBlock, {144, 48}));
    panels.clear();
    sized.clear();
    EXPECT_TRUE(ShareOut::ForSharedPanels(scope.workspace, {500, 1}, 10 * ShareOut::kWorkPerBlock, {144, 48}, size,
                                          [&](Range block, Range rows, bool first, Engine::Eigen::Workspace& own) {
                                              EXPECT_EQ(&own, &scope.workspace);
                                              panels.push_back({block.begin, rows, first, std::this_thread::get_id()});
                                              EXPECT_EQ(block.Count(), 500);
                                              return true;
                                          }));
    EXPECT_THAT(sized, testing::ElementsAre(std::pair(500, 144)));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].rows.begin, 0);
    EXPECT_EQ(panels[0].rows.end, 144);
    EXPECT_TRUE(panels[0].first);
    EXPECT_EQ(panels[0].thread, std::this_thread::get_id());
}

TEST(SharedWork, BlocksThatRunSlowerTakeLessUntilAllTakeAboutAsLong) {
    using Engine::Eigen::BlockShares;
    std::array<int, BlockShares::kBlocks + 1> cuts;
    // Each block costs 30 time units of its own, and then one for each unit at the speed of its thread.
    const auto timesOf = [&](const BlockShares& shares, const std::vector<double>& speeds) {
        ShareOut::CutByShares(shares, cuts);
        std::vector<double> seconds;
        for (size_t i = 0; i < shares.count; ++i) {
            EXPECT_GT(cuts[i + 1], cuts[i]) << "block " << i;
            EXPECT_LE(cuts[i + 1] - cuts[i], ShareOut::MostUnits(shares.units, shares.count)) << "block " << i;
            seconds.push_back(30 + (cuts[i + 1] - cuts[i]) / speeds[i]);
        }
        EXPECT_EQ(cuts[0], 0);
        EXPECT_EQ(cuts[shares.count], shares.units);
        return seconds;
    };
    const std::vector<double> speeds = {1, 0.5, 1, 0.8, 1};
    BlockShares shares{nullptr, 640, speeds.size(), {}};
    shares.shares.fill(1.0);
    std::vector<double> seconds = timesOf(shares, speeds);
    EXPECT_GT(std::ranges::max(seconds) / std::ranges::min(seconds), 1.5);
    for (int run = 0; run < 20; ++run) {
        ShareOut::Rebalance(seconds, shares);
        seconds = timesOf(shares, speeds);
    }
    EXPECT_LT(std::ranges::max(seconds) / std::ranges::min(seconds), 1.02);
    EXPECT_LT(cuts[2] - cuts[1], cuts[4] - cuts[3]);
    EXPECT_LT(cuts[4] - cuts[3], cuts[1] - cuts[0]);

    // However much slower the others were, one block takes no more than its most.
    BlockShares fast{nullptr, 640, 5, {}};
    fast.shares.fill(1.0);
    for (int run = 0; run < 20; ++run) {
        ShareOut::Rebalance(std::vector<double>{1, 1000, 1000, 1000, 1000}, fast);
        timesOf(fast, speeds);
    }
    EXPECT_EQ(cuts[1], 320);  // A share of 2 against four of 0.5.

    // However slow one block was, each keeps a unit, where there are no more units than blocks.
    BlockShares few{nullptr, 4, 4, {}};
    few.shares.fill(1.0);
    for (int run = 0; run < 5; ++run) {
        ShareOut::Rebalance(std::vector<double>{1, 1000, 1, 1}, few);
        timesOf(few, {1, 1, 1, 1});
    }
    EXPECT_THAT(std::span(cuts).first(5), testing::ElementsAre(0, 1, 2, 3, 4));
}

TEST(SharedWork, AChainsRowBlocksThatRunSlowerTakeFewerRowsAtCacheLines) {
    using Engine::Eigen::BlockShares;
    constexpr int kRows = 1000;
    ShareOut::RowCuts cuts;
    // Each block costs 30 time units of its own, and then one for each row at the speed of its thread.
    const auto timesOf = [&](const BlockShares& shares, const std::vector<double>& speeds) {
        EXPECT_TRUE(ShareOut::CutRows(kRows, shares.count, &shares, cuts));
        std::vector<double> seconds;
        for (size_t i = 0; i < shares.count; ++i) {
            const int rows = cuts[i + 1] - cuts[i];
            EXPECT_EQ(cuts[i] % 16, 0) << "block " << i;
            EXPECT_GT(rows, 0) << "block " << i;
            // No block ends in a register tile of one vector, as the whole, which ends in one of two, does not.
            EXPECT_NE(rows % 24, 8) << "block " << i;
            seconds.push_back(30 + rows / speeds[i]);
        }
        EXPECT_EQ(cuts[0], 0);
        EXPECT_EQ(cuts[shares.count], kRows);
        return seconds;
    };
    const std::vector<double> speeds = {1, 0.5, 1, 0.8, 1};
    BlockShares shares{nullptr, kRows, speeds.size(), {}};
    shares.shares.fill(1.0);
    std::vector<double> seconds = timesOf(shares, speeds);
    const double longest = std::ranges::max(seconds);
    for (int run = 0; run < 20; ++run) {
        ShareOut::Rebalance(seconds, shares);
        seconds = timesOf(shares, speeds);
        // Blocks whose rows the tiles allow move by a line or two around those that would end together.
        if (run >= 5) {
            EXPECT_LT(std::ranges::max(seconds), 0.8 * longest) << "run " << run;
            for (size_t i = 0; i < shares.count; ++i) {
                EXPECT_LE(cuts[2] - cuts[1], cuts[i + 1] - cuts[i]) << "run " << run << ", block " << i;
            }
        }
    }
    // Three blocks of 40 rows would end in a tile of one vector where the whole does not.
    EXPECT_FALSE(ShareOut::CutRows(40, 3, nullptr, cuts));
    // More blocks than the cut has room for keep their granules.
    EXPECT_FALSE(ShareOut::CutRows(100'000, ShareOut::kMostRowBlocks + 1, nullptr, cuts));
}

/// A dense layer's operations: a product, a row added to it, with the row first or second, and a tanh. The sum
/// computes the product into its own output, so the product's values come only when they are asked for, after the
/// run. The values of the three, and the gradients of the three inputs.
std::vector<std::vector<float>> RunDenseLayer(FloatMatrix x, FloatMatrix weights, FloatMatrix bias, bool rowFirst,
                                              int threadCount) {
    const ScopedThreadCount threads(threadCount);
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    const std::vector<int> inputs = {context->MakeInput(&x), context->MakeInput(&weights), context->MakeInput(&bias)};
    const int product = context->MatMul(inputs[0], inputs[1]);
    const int sum = rowFirst ? context->Add(inputs[2], product) : context->Add(product, inputs[2]);
    const int root = context->Function(ActivationType::Tanh, sum);
    IEngineContext::MatrixList gradients;
    EXPECT_TRUE(context->ExecuteGraphBackwards(root, 0, inputs, gradients));
    std::vector<std::vector<float>> outcome = {ValuesOf(context->GetExecutionResult(root)),
                                               ValuesOf(context->GetExecutionResult(sum)),
                                               ValuesOf(context->GetExecutionResult(product))};
    for (const FloatMatrix* gradient : gradients) {
        outcome.push_back(ValuesOf(*gradient));
    }
    return outcome;
}

TEST(SharedWork, ADenseLayerAddsItsRowInTheProductAsTheSumOfThemWould) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    std::mt19937 random(4);
    Engine::Eigen::Workspace workspace;
    for (const int rows : {1, 7, 65, 1023}) {
        for (const int columns : {1, 9, 257}) {
            // Of one depth block of Eigen's, and of several.
            for (const int depth : {1, 40, rows * columns <= 2'000 ? 2'000 : 600}) {
                const bool rowFirst = (rows + columns + depth) % 2 == 0;
                SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(depth) + " x " + std::to_string(columns) +
                             (rowFirst ? ", row first" : ""));
                const FloatMatrix x = RandomMatrix({rows, depth}, random);
                const FloatMatrix weights = RandomMatrix({depth, columns}, random);
                const FloatMatrix bias = RandomMatrix({1, columns}, random);
                FloatMatrix product;
                FloatMatrix sum;
                ASSERT_TRUE(Operations::SetMatMul(product, x, weights, workspace));
                ASSERT_TRUE(rowFirst ? Operations::SetAdd(sum, bias, product) : Operations::SetAdd(sum, product, bias));

                const auto alone = RunDenseLayer(x, weights, bias, rowFirst, 1);
                ASSERT_EQ(alone.size(), 6u);
                EXPECT_THAT(alone[1], AreTheSameAs(ValuesOf(sum)));
                EXPECT_THAT(alone[2], AreTheSameAs(ValuesOf(product)));
                const auto shared = RunDenseLayer(x, weights, bias, rowFirst, 4);
                for (size_t i = 0; i < alone.size(); ++i) {
                    EXPECT_THAT(shared[i], AreTheSameAs(alone[i])) << "result " << i;
                }
            }
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

TEST(SharedWork, ADenseLayersProductOnceAskedForIsWhatTheLastPassComputed) {
    LogCapture log;
    std::mt19937 random(6);
    FloatMatrix x = RandomMatrix({33, 20}, random);
    FloatMatrix weights = RandomMatrix({20, 9}, random);
    FloatMatrix bias = RandomMatrix({1, 9}, random);
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    const int product = context->MatMul(context->MakeInput(&x), context->MakeInput(&weights));
    const int root = context->Function(ActivationType::Tanh, context->Add(product, context->MakeInput(&bias)));
    Engine::Eigen::Workspace workspace;
    FloatMatrix expected;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        context->ExecuteGraph(root);
        ASSERT_TRUE(Operations::SetMatMul(expected, x, weights, workspace));
        x = RandomMatrix(x.Shape(), random);
        // The first time, the product is computed as it is asked for; then in every pass.
        if (pass > 0) {
            EXPECT_THAT(ValuesOf(context->GetExecutionResult(product)), AreTheSameAs(ValuesOf(expected)));
        } else {
            ASSERT_TRUE(Operations::SetMatMul(expected, x, weights, workspace));
            EXPECT_THAT(ValuesOf(context->GetExecutionResult(product)), AreTheSameAs(ValuesOf(expected)));
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

/// Two dense layers run forward only on one context, whose second run, on new values, is shared out by rows: the root's
/// values of that run and of the next, then the first layer's sum and product as they are given, then the root's values
/// of a run after that, then the first layer's activation as the second run gave it. With `mapsRoot`, the second layer
/// has an activation too.
std::vector<std::vector<float>> RunForwardLayers(int rows, int columns, int threadCount, bool mapsRoot) {
    const ScopedThreadCount threads(threadCount);
    std::mt19937 random(static_cast<unsigned>(rows * 31 + columns));
    std::deque<FloatMatrix> matrices;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    const auto input = [&](MatrixShape shape) {
        return context->MakeInput(&matrices.emplace_back(RandomMatrix(shape, random)));
    };
    const int x = input({rows, 40});
    const int weights = input({40, columns});
    const int bias = input({1, columns});
    const int outBias = input({1, 5});
    const int outWeights = input({columns, 5});
    const int product = context->MatMul(x, weights);
    const int sum = context->Add(product, bias);
    const int hidden = context->Function(ActivationType::Tanh, sum);
    // The second layer adds its product to its row.
    const int outSum = context->Add(outBias, context->MatMul(hidden, outWeights));
    const int root = mapsRoot ? context->Function(ActivationType::Relu, outSum) : outSum;
    context->ExecuteGraph(root);
    // Rows that a later run left out would keep these values.
    for (FloatMatrix& matrix : matrices) {
        matrix = RandomMatrix(matrix.Shape(), random);
    }
    std::vector<std::vector<float>> outcome = {ValuesOf(context->ExecuteGraph(root)),
                                               ValuesOf(context->ExecuteGraph(root))};
    const std::vector<float> activation = ValuesOf(context->GetExecutionResult(hidden));
    outcome.push_back(ValuesOf(context->GetExecutionResult(sum)));
    outcome.push_back(ValuesOf(context->GetExecutionResult(product)));
    outcome.push_back(ValuesOf(context->ExecuteGraph(root)));
    outcome.push_back(activation);
    return outcome;
}

TEST(SharedWork, ADenseLayerWithoutABackwardPassMapsItsSumWhereItsKernelsWouldPutIt) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    Engine::Eigen::Workspace workspace;
    for (const int rows : {1, 7, 65, 1023}) {
        for (const int columns : {1, 9, 257}) {
            for (const bool mapsRoot : {true, false}) {
                SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(columns) + " columns" +
                             (mapsRoot ? "" : ", no second activation"));
                const auto alone = RunForwardLayers(rows, columns, 1, mapsRoot);
                ASSERT_EQ(alone.size(), 6u);

                // The same values from the kernels one by one, from the second set of inputs.
                std::mt19937 random(static_cast<unsigned>(rows * 31 + columns));
                for (const MatrixShape shape : {MatrixShape{rows, 40}, MatrixShape{40, columns},
                                                MatrixShape{1, columns}, MatrixShape{1, 5}, MatrixShape{columns, 5}}) {
                    RandomMatrix(shape, random);
                }
                const FloatMatrix x = RandomMatrix({rows, 40}, random);
                const FloatMatrix weights = RandomMatrix({40, columns}, random);
                const FloatMatrix bias = RandomMatrix({1, columns}, random);
                const FloatMatrix outBias = RandomMatrix({1, 5}, random);
                const FloatMatrix outWeights = RandomMatrix({columns, 5}, random);
                FloatMatrix product;
                FloatMatrix sum;
                FloatMatrix hidden;
                FloatMatrix outProduct;
                FloatMatrix outSum;
                FloatMatrix root;
                ASSERT_TRUE(Operations::SetMatMul(product, x, weights, workspace) &&
                            Operations::SetAdd(sum, product, bias) &&
                            Operations::GetElementKernels(Engine::OperationType::Tanh).forward(hidden, sum) &&
                            Operations::SetMatMul(outProduct, hidden, outWeights, workspace) &&
                            Operations::SetAdd(outSum, outBias, outProduct) &&
                            Operations::GetElementKernels(Engine::OperationType::Relu).forward(root, outSum));
                for (const size_t run : {0, 1, 4}) {
                    EXPECT_THAT(alone[run], AreTheSameAs(ValuesOf(mapsRoot ? root : outSum))) << "run " << run;
                }
                EXPECT_THAT(alone[2], AreTheSameAs(ValuesOf(sum)));
                EXPECT_THAT(alone[3], AreTheSameAs(ValuesOf(product)));
                EXPECT_THAT(alone[5], AreTheSameAs(ValuesOf(hidden)));

                const auto shared = RunForwardLayers(rows, columns, 4, mapsRoot);
                for (size_t i = 0; i < alone.size(); ++i) {
                    EXPECT_THAT(shared[i], AreTheSameAs(alone[i])) << "result " << i;
                }
            }
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

/// A chain of row-wise operations, as a dense network makes them, run twice on one context: its second run, on new
/// values, is shared out by rows. With `rowOfOne`, the chain starts with one row, which its second operation spreads
/// over the batch.
std::vector<float> RunChain(int rows, int threadCount, bool rowOfOne) {
    const ScopedThreadCount threads(threadCount);
    std::mt19937 random(static_cast<unsigned>(rows));
    std::deque<FloatMatrix> matrices;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    const auto input = [&](MatrixShape shape) {
        return context->MakeInput(&matrices.emplace_back(RandomMatrix(shape, random)));
    };
    const int first = rowOfOne ? context->Multiply(input({1, 40}), input({1, 40}))
                               : context->MatMul(input({rows, 13}), input({13, 40}));
    const int hidden = context->Function(ActivationType::Tanh, context->Add(first, input({rows, 40})));
    const int scaled = context->Multiply(context->MatMul(hidden, input({40, 9})), input({1, 9}));
    const int root = context->Subtract(context->Function(ActivationType::Relu, scaled), input({rows, 9}));
    context->ExecuteGraph(root);
    for (FloatMatrix& matrix : matrices) {
        matrix = RandomMatrix(matrix.Shape(), random);
    }
    return ValuesOf(context->ExecuteGraph(root));
}

TEST(SharedWork, AChainSharedOutByRowsGivesWhatItGivesOnOneWorker) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    for (const bool rowOfOne : {false, true}) {
        // Blocks cut at cache lines end in every way that a register tile can, and the last one as the whole does.
        for (const int rows : {1, 23, 48, 49, 95, 200, 248, 1000, 1023}) {
            const std::vector<float> alone = RunChain(rows, 1, rowOfOne);
            ASSERT_EQ(alone.size(), size_t{9} * rows);
            for (const int threadCount : {3, 4, 6, 8}) {
                SCOPED_TRACE(std::to_string(rows) + (rowOfOne ? " rows from one" : " rows") + " on " +
                             std::to_string(threadCount) + " threads");
                EXPECT_THAT(RunChain(rows, threadCount, rowOfOne), AreTheSameAs(alone));
            }
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

/// Dense layers of one width, run on one context three times, with new values written in place into the batch and
/// the weights between the runs: for each run, the root's values and those of the kernels one by one.
std::vector<std::pair<std::vector<float>, std::vector<float>>> RunLayersOfOneWidth(int threadCount) {
    const ScopedThreadCount threads(threadCount);
    std::mt19937 random(17);
    std::deque<FloatMatrix> matrices;
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    const auto input = [&](MatrixShape shape) {
        return context->MakeInput(&matrices.emplace_back(RandomMatrix(shape, random)));
    };
    constexpr int kLayers = 3;
    int layer = input({1000, 24});
    for (int i = 0; i < kLayers; ++i) {
        const int weights = input({24, 24});
        const int bias = input({1, 24});
        layer = context->Function(ActivationType::Tanh, context->Add(context->MatMul(layer, weights), bias));
    }
    std::vector<std::pair<std::vector<float>, std::vector<float>>> outcome;
    Engine::Eigen::Workspace workspace;
    for (int run = 0; run < 3; ++run) {
        FloatMatrix expected = matrices[0];
        for (int i = 0; i < kLayers; ++i) {
            FloatMatrix product;
            FloatMatrix sum;
            EXPECT_TRUE(Operations::SetMatMul(product, expected, matrices[2 * i + 1], workspace) &&
                        Operations::SetAdd(sum, product, matrices[2 * i + 2]) &&
                        Operations::GetElementKernels(Engine::OperationType::Tanh).forward(expected, sum));
        }
        outcome.emplace_back(ValuesOf(context->ExecuteGraph(layer)), ValuesOf(expected));
        for (FloatMatrix& matrix : matrices) {
            const FloatMatrix values = RandomMatrix(matrix.Shape(), random);
            for (int column = 0; column < matrix.Columns(); ++column) {
                for (int row = 0; row < matrix.Rows(); ++row) {
                    matrix(row, column) = values(row, column);
                }
            }
        }
    }
    return outcome;
}

TEST(SharedWork, EachPassOfAChainsBlockMultipliesByEachLayersWeightsAsTheyAreNow) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    // The layers' weights have one shape, and keep their storage while their values change.
    for (const int threadCount : {1, 4, 8}) {
        const auto runs = RunLayersOfOneWidth(threadCount);
        for (size_t run = 0; run < runs.size(); ++run) {
            EXPECT_THAT(runs[run].first, AreTheSameAs(runs[run].second))
                << "run " << run << " on " << threadCount << " threads";
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

/// The row windows in which `ShareOut::ForRows` runs a chain of `operations` with that much work over `rows` rows of
/// `floatsPerRow` on `threadCount` threads, in order of their first rows; an empty optional for a run with no window.
std::vector<std::optional<Engine::Eigen::Range>> RunsOfChain(double work, size_t operations, int threadCount = 4,
                                                             int64_t floatsPerRow = 8, int rows = 960) {
    ChainScope chain(threadCount);
    std::mutex mutex;
    std::vector<std::optional<Engine::Eigen::Range>> runs;
    const auto run = [&](Engine::Eigen::Workspace&) {
        const Engine::Eigen::Range* window = ShareOut::RowWindow();
        const std::scoped_lock lock(mutex);
        runs.push_back(window ? std::optional(*window) : std::nullopt);
        return true;
    };
    EXPECT_TRUE(ShareOut::ForRows(chain.workspace, work, operations, run, [&] {
        return Engine::Eigen::RowLayout{rows, floatsPerRow, 0};
    }));
    std::ranges::sort(runs, {}, [](const auto& range) { return range ? range->begin * 2 + range->end : -1; });
    return runs;
}

/// Sized with no rows, then windows that follow one another from the first row to the last.
void ExpectSizedThenCovered(const std::vector<std::optional<Engine::Eigen::Range>>& runs, int rows = 960) {
    ASSERT_GT(runs.size(), 2u);
    ASSERT_TRUE(runs[0] && runs[0]->Count() == 0);
    int covered = 0;
    for (size_t i = 1; i < runs.size(); ++i) {
        ASSERT_TRUE(runs[i]);
        EXPECT_EQ(runs[i]->begin, covered);
        EXPECT_GT(runs[i]->Count(), 0);
        covered = runs[i]->end;
    }
    EXPECT_EQ(covered, rows);
}

TEST(SharedWork, AChainIsSharedOutByRowsWhereItsOperationsRepayARunInEachBlock) {
    const double work = 10 * ShareOut::kWorkPerBlock;
    // Whole blocks of rows that cover all once.
    const auto shared = RunsOfChain(work, 3);
    ExpectSizedThenCovered(shared);
    // Thousands of operations, each of too little work to repay its runs in the blocks, run once, whole.
    const auto operations = static_cast<size_t>(work / ShareOut::kWorkPerChainedOperation) + 1;
    const auto alone = RunsOfChain(work, operations);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_FALSE(alone[0]);
    EXPECT_EQ(RunsOfChain(work, operations - 2).size(), shared.size());
}

TEST(SharedWork, AChainsRowBlocksStartAtCacheLinesAndAreNearlyEven) {
    const double work = 10 * ShareOut::kWorkPerBlock;
    for (const int rows : {960, 992, 1000, 1024, 1040, 4104}) {
        for (const int threadCount : {3, 4}) {
            SCOPED_TRACE(std::to_string(rows) + " rows on " + std::to_string(threadCount) + " workers");
            // A block for each thread, each in one pass, after the run that sizes the outputs.
            const auto blocks = RunsOfChain(work, 3, threadCount, 8, rows);
            ExpectSizedThenCovered(blocks, rows);
            ASSERT_EQ(blocks.size(), static_cast<size_t>(threadCount) + 2);
            const int even = (rows + threadCount) / (threadCount + 1);
            for (size_t i = 1; i < blocks.size(); ++i) {
                EXPECT_EQ(blocks[i]->begin % 16, 0) << "block " << i;
                // Within two cache lines of an even share, where blocks of whole granules of 48 rows may be further.
                EXPECT_LE(blocks[i]->Count(), even + 32) << "block " << i;
                EXPECT_GE(blocks[i]->Count(), even - 48) << "block " << i;
            }
        }
    }
}

TEST(SharedWork, AChainMovesRowsFromABlockThatRunsSlowerInSharesKeptForIt) {
    ChainScope chain(4);
    // The rows of the first of five even blocks of 960 take 20 microseconds each; passes of one granule each.
    const auto run = [&](Engine::Eigen::Workspace&) {
        if (const Engine::Eigen::Range* window = ShareOut::RowWindow(); window && window->begin < 192) {
            std::this_thread::sleep_for(std::chrono::microseconds(20 * window->Count()));
        }
        return true;
    };
    const auto layout = [] { return Engine::Eigen::RowLayout{960, 2048, 0}; };
    const int key = 0;
    Engine::Eigen::Workspace& workspace = chain.workspace;
    // The shares after each run, of which one in which the machine held back another block may move them back.
    int smaller = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(ShareOut::ForRows(workspace, 10 * ShareOut::kWorkPerBlock, 3, run, layout, &key));
        const auto shares = std::ranges::find(workspace.blockShares, &key, &Engine::Eigen::BlockShares::key);
        ASSERT_NE(shares, workspace.blockShares.end());
        ASSERT_EQ(shares->count, 5u);
        smaller += shares->shares[0] < 0.8;
    }
    EXPECT_GE(smaller, 6);
    // A chain without a key is cut evenly and keeps nothing.
    ASSERT_TRUE(ShareOut::ForRows(workspace, 10 * ShareOut::kWorkPerBlock, 3, run, layout));
    EXPECT_EQ(workspace.blockShares.size(), 1u);
}

TEST(SharedWork, AChainWhoseBlocksRunInOnePassEachKeepsAnEvenCutSoItsTemporariesDoNotGrow) {
    ChainScope chain(4);
    // Temporaries of a block's rows, as a pass's kernels have, and a last block that runs faster than the others.
    const auto run = [&](Engine::Eigen::Workspace& own) {
        const Engine::Eigen::Range* window = ShareOut::RowWindow();
        if (window && window->Count() > 0) {
            EXPECT_TRUE(own.first.Resize(window->Count(), 64));
            if (window->end < 960) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return true;
    };
    const int key = 0;
    const auto layout = [] { return Engine::Eigen::RowLayout{960, 8, 0}; };
    const auto runs = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(ShareOut::ForRows(chain.workspace, 10 * ShareOut::kWorkPerBlock, 3, run, layout, &key));
        }
    };
    ASSERT_GT(AllocationsOf([&] { runs(1); }), 0u);
    EXPECT_EQ(AllocationsOf([&] { runs(8); }), 0u);
}

TEST(SharedWork, AChainRunsInPassesOnTheCallingThreadAloneWhereItsOutputsOutgrowTheCaches) {
    const double work = 10 * ShareOut::kWorkPerBlock;
    // Outputs of a few kilobytes run whole.
    const auto small = RunsOfChain(work, 3, 1);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_FALSE(small[0]);
    // Megabytes a row outgrow any cache: passes of one granule each, on this thread.
    const auto large = RunsOfChain(work, 3, 1, int64_t{1} << 20);
    ExpectSizedThenCovered(large);
    for (size_t i = 2; i + 1 < large.size(); ++i) {
        EXPECT_EQ(large[i]->Count(), large[1]->Count());
    }
    EXPECT_LE(large.back()->Count(), large[1]->Count());
    // Even so, thousands of operations, each of too little work to repay its runs in the passes, run once, whole.
    const auto many =
        RunsOfChain(work, static_cast<size_t>(work / ShareOut::kWorkPerChainedOperation) + 1, 1, int64_t{1} << 20);
    ASSERT_EQ(many.size(), 1u);
    EXPECT_FALSE(many[0]);
}

TEST(SharedWork, AChainSharedOutByRowsFollowsNewShapesAndReportsAFailureOnce) {
    LogCapture log;
    const ShareOut::ScopedWorkPerBlock small(kTestWorkPerBlock);
    const ScopedThreadCount threads(4);
    std::mt19937 random(9);
    FloatMatrix batch = RandomMatrix({600, 16}, random);
    FloatMatrix weights = RandomMatrix({16, 32}, random);
    const ObjectPtr<IEngineContext> context = CreateContext(DeviceType::Cpu);
    const int root = context->Function(ActivationType::Tanh,
                                       context->MatMul(context->MakeInput(&batch), context->MakeInput(&weights)));
    const auto expected = [&] {
        std::vector<float> values;
        for (int r = 0; r < batch.Rows(); ++r) {
            for (int c = 0; c < weights.Columns(); ++c) {
                double sum = 0;
                for (int k = 0; k < weights.Rows(); ++k) {
                    sum += double{batch(r, k)} * weights(k, c);
                }
                values.push_back(static_cast<float>(std::tanh(sum)));
            }
        }
        return values;
    };
    for (const int rows : {600, 600, 250, 900}) {
        batch = RandomMatrix({rows, 16}, random);
        EXPECT_THAT(ValuesOf(context->ExecuteGraph(root)), testing::Pointwise(testing::FloatNear(1e-5f), expected()))
            << rows << " rows";
    }
    batch = RandomMatrix({900, 15}, random);
    context->ExecuteGraph(root);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.TakeError("Invalid matrix sizes"));
    EXPECT_TRUE(log.IsQuiet());
}

}  // namespace
}  // namespace Brackenwold::Testing
