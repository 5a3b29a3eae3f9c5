/*
 * Builds a list of named test cases and checks an engine context against them. Each case pairs a
 * function that adds nodes to a context with a double-precision function that computes the same
 * result from the same inputs. OperationCases collects the lists that the Add functions fill, and
 * LargeOperationCases derives taller variants from that list. CheckOperation draws the inputs,
 * runs the graph forwards and compares values, then runs it backwards and compares each probed
 * gradient with a slope found by nudging the reference's inputs. Cases hold no context or node
 * ids, so one list can serve several contexts.
 */
#pragma once

// The operations that every back end must compute and differentiate alike:
//
//     for (const OperationCase& operation : OperationCases()) CheckOperation(*context, operation);

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_context.h"
#include "reference.h"

namespace Brackenwold::Testing {

// An aggregate that is filled by position below, so the order of its fields matters. Initializers
// that stop early take the default range.
struct OperationCase {
    using Ids = std::vector<int>;

    /// "<Family>/<details>".
    std::string Name;
    // Shape i belongs to x[i] in both Build and Expected. It is left empty in cases handed to
    // AddAtAllShapes, which fills it in.
    std::vector<MatrixShape> Inputs;
    // Returns the id of the node whose value is compared. It may add several nodes on the way.
    std::function<int(IEngineContext&, const Ids&)> Build;
    // Runs once for the values and twice for each gradient probe, so it must depend on nothing but
    // the tables and what it captured by value.
    std::function<Reference::Table(const Reference::Tables&)> Expected;
    /// The inputs are drawn from this range.
    float Low = -2.0f;
    float High = 2.0f;
};

namespace Cases {

using namespace Reference;
using List = std::vector<OperationCase>;
using Context = IEngineContext&;
using Ids = const OperationCase::Ids&;
using In = const Tables&;

// A single element, a single row, a single column, and sizes such as 9, 17 and 65 that are one
// above a multiple of 8, so that a loop in steps of 8 is left with a remainder.
inline constexpr MatrixShape kAwkwardShapes[] = {{1, 1}, {1, 9}, {7, 1}, {9, 17}, {65, 3}};

// "Add" with 9 x 7 and 1 x 1 becomes "Add/9x7/1x1".
inline std::string Named(const std::string& name, const std::vector<MatrixShape>& shapes) {
    std::string text = name;
    for (const MatrixShape shape : shapes) {
        text += "/" + std::to_string(shape.Rows) + "x" + std::to_string(shape.Columns);
    }
    return text;
}

// At most the first two shapes go into the name, which keeps convolutions with dozens of filters
// readable. The given name must stay in front, because LargeOperationCases picks out families by
// prefix.
inline void Add(List& list, OperationCase operation) {
    operation.Name = Named(operation.Name, {operation.Inputs.begin(),
                                            operation.Inputs.begin() + std::min<size_t>(operation.Inputs.size(), 2)});
    list.push_back(std::move(operation));
}

/// Adds the case with each of the awkward shapes as its only input.
inline void AddAtAllShapes(List& list, OperationCase operation) {
    for (const MatrixShape shape : kAwkwardShapes) {
        operation.Inputs = {shape};
        // Add takes its case by value and extends the name of that copy. With a reference the
        // suffixes would pile up, as in "Exp/1x1/1x9".
        Add(list, operation);
    }
}

inline void AddElementFunctions(List& list) {
    // The inner lambdas capture by value because they are stored in the list and run after this
    // function has returned.
    const auto math = [&](const char* name, int (IEngineContext::*create)(int), double (*f)(double), float low) {
        AddAtAllShapes(
            list,
            {name, {}, [=](Context c, Ids x) { return (c.*create)(x[0]); }, [=](In x) { return Each(x[0], f); }, low});
    };
    // clang-format off
    math("Negate", &IEngineContext::Negate, [](double x) { return -x; }, -2);
    math("Abs",    &IEngineContext::Abs,    [](double x) { return std::abs(x); }, -2);
    math("Square", &IEngineContext::Square, [](double x) { return x * x; }, -2);
    // The range starts above zero because the slope of the square root grows without bound there;
    // the logarithm below needs the same.
    math("Sqrt",   &IEngineContext::Sqrt,   [](double x) { return std::sqrt(x); }, 0.1f);
    math("Exp",    &IEngineContext::Exp,    [](double x) { return std::exp(x); }, -2);
    math("Log",    &IEngineContext::Log,    [](double x) { return std::log(x); }, 0.1f);
    // clang-format on
    AddAtAllShapes(list, {"Pow/fraction",
                          {},
                          [](Context c, Ids x) { return c.Pow(x[0], -1.5f); },
                          [](In x) { return Each(x[0], [](double v) { return std::pow(v, -1.5); }); },
                          0.3f});
    // A whole exponent keeps the power defined for the negative half of the default range. The
    // fractional exponent above would give NaN there, hence its lower bound of 0.3.
    Add(list, {"Pow/negative base",
               {{9, 7}},
               [](Context c, Ids x) { return c.Pow(x[0], 3.0f); },
               [](In x) { return Each(x[0], [](double v) { return v * v * v; }); }});

    // The range of -5 to 8 reaches both sides of the bend at zero and passes the upper limit of
    // Relu6 at 6.
    const auto activation = [&](const char* name, ActivationType type, double (*f)(double)) {
        AddAtAllShapes(list, {name,
                              {},
                              [=](Context c, Ids x) { return c.Function(type, x[0]); },
                              [=](In x) { return Each(x[0], f); },
                              -5,
                              8});
    };
    // clang-format off
    activation("Sigmoid",   ActivationType::Sigmoid,   [](double x) { return 1 / (1 + std::exp(-x)); });
    activation("Tanh",      ActivationType::Tanh,      [](double x) { return std::tanh(x); });
    activation("Relu",      ActivationType::Relu,      [](double x) { return std::max(x, 0.0); });
    activation("Relu6",     ActivationType::Relu6,     [](double x) { return std::clamp(x, 0.0, 6.0); });
    activation("LeakyRelu", ActivationType::LeakyRelu, [](double x) { return x > 0 ? x : 0.01 * x; });
    activation("Elu",       ActivationType::Elu,       [](double x) { return x > 0 ? x : std::expm1(x); });
    activation("Selu",      ActivationType::Selu,
               [](double x) { return 1.050701 * (x > 0 ? x : 1.673263 * std::expm1(x)); });
    activation("Softplus",  ActivationType::Softplus,  [](double x) { return std::log1p(std::exp(x)); });
    // clang-format on
}

inline void AddArithmetic(List& list) {
    enum Broadcasts { kNone, kScalars, kRows, kColumns };  // Each includes those before it.
    const auto binary = [&](const char* name, int (IEngineContext::*create)(int, int), Broadcasts broadcasts,
                            double (*f)(double, double)) {
        // Operands lie between 0.5 and 2, which keeps divisors away from zero and quotients at 4
        // or less.
        const auto add = [&](MatrixShape a, MatrixShape b) {
            Add(list, {name,
                       {a, b},
                       [=](Context c, Ids x) { return (c.*create)(x[0], x[1]); },
                       [=](In x) { return Each(x[0], x[1], f); },
                       0.5f});
        };
        // Relies on the order of the enum. Add, with kRows, gets the scalar and row pairs but no
        // column pair: 5 equal shapes, 6 scalar cases and 2 row cases. Subtract, with kNone, gets
        // just the 5 equal shapes. Both orders are added because the gradient of the repeated
        // operand has to be summed whichever side it is on.
        const auto addBothWays = [&](Broadcasts needed, MatrixShape a, MatrixShape b) {
            if (broadcasts >= needed) {
                add(a, b);
                add(b, a);
            }
        };
        for (const MatrixShape shape : kAwkwardShapes) {
            add(shape, shape);
        }
        // 1 x 1 is absent here since the equal shapes above already pair it with itself.
        for (const MatrixShape shape : {MatrixShape{9, 7}, {1, 9}, {7, 1}}) {
            addBothWays(kScalars, shape, {1, 1});
        }
        addBothWays(kRows, {65, 9}, {1, 9});
        addBothWays(kColumns, {9, 65}, {9, 1});
    };
    // clang-format off
    binary("Add",      &IEngineContext::Add,      kRows,    [](double a, double b) { return a + b; });
    binary("Subtract", &IEngineContext::Subtract, kNone,    [](double a, double b) { return a - b; });
    binary("Multiply", &IEngineContext::Multiply, kColumns, [](double a, double b) { return a * b; });
    binary("Divide",   &IEngineContext::Divide,   kColumns, [](double a, double b) { return a / b; });
    binary("Minimum",  &IEngineContext::Minimum,  kScalars, [](double a, double b) { return std::min(a, b); });
    binary("Maximum",  &IEngineContext::Maximum,  kScalars, [](double a, double b) { return std::max(a, b); });
    // clang-format on

    struct Product {
        int rows, depth, columns;
    };
    // Includes an inner product (1 x 7 by 7 x 1) and an outer product (7 x 1 by 1 x 9). The depth
    // is shared by both operands, so {1, 65, 9} multiplies 1 x 65 by 65 x 9 and gives 1 x 9.
    for (const Product p : {Product{1, 1, 1}, {1, 65, 9}, {1, 7, 1}, {7, 1, 9}, {9, 7, 1}, {3, 9, 65}, {65, 9, 7}}) {
        Add(list, {"MatMul",
                   {{p.rows, p.depth}, {p.depth, p.columns}},
                   [](Context c, Ids x) { return c.MatMul(x[0], x[1]); },
                   [](In x) { return MatMul(x[0], x[1]); }});
    }
}

inline void AddRowOperations(List& list) {
    const auto logSoftmax = [](In x) { return Each(Softmax(x[0]), [](double p) { return std::log(p); }); };
    AddAtAllShapes(list, {"Softmax",
                          {},
                          [](Context c, Ids x) { return c.Function(ActivationType::Softmax, x[0]); },
                          [](In x) { return Softmax(x[0]); }});
    AddAtAllShapes(list, {"LogSoftmax", {}, [](Context c, Ids x) { return c.LogSoftmax(x[0]); }, logSoftmax});
    // The second input is drawn from the same range as the first, so its rows are not
    // probabilities and may be negative. The formula is linear in it, and its gradient is checked
    // as well.
    Add(list,
        {"SoftmaxCrossEntropy",
         {{9, 7}, {9, 7}},
         [](Context c, Ids x) { return c.SoftmaxCrossEntropy(x[0], x[1]); },
         [=](In x) { return Reduce(Each(logSoftmax(x), x[1], [](double a, double b) { return -a * b; }), 1, false); }});
    AddAtAllShapes(
        list, {"Length",
               {},
               [](Context c, Ids x) { return c.Length(x[0]); },
               [](In x) { return Table(x[0].Rows, 1, [&](int r, int) { return Length(x[0], r, 0, x[0].Columns); }); }});

    for (const bool small : {false, true}) {
        const std::string name = small ? "NormalizeAllowSmallLengths" : "Normalize";
        const auto type = small ? ActivationType::NormalizeAllowSmallLengths : ActivationType::Normalize;
        AddAtAllShapes(list, {name,
                              {},
                              [=](Context c, Ids x) { return c.Function(type, x[0]); },
                              [=](In x) {
                                  return Normalize(x[0], {{0, -1}}, small);
                              },
                              -1.2f,
                              1.2f});
        // The spans arrive as a reference to a temporary that ends with the call. Capturing by
        // value copies the vector into both stored lambdas.
        const auto withSpans = [&](const char* details, const std::vector<NormalizeNodeColumnSpan>& spans) {
            Add(list, {name + details,
                       {{9, 9}},
                       [=](Context c, Ids x) { return c.Normalize(x[0], spans, small); },
                       [=](In x) { return Normalize(x[0], spans, small); },
                       -1.2f,
                       1.2f});
        };
        withSpans("/spans with gaps", {{1, 2}, {5, -1}});
        withSpans("/overlapping spans", {{0, 5}, {3, 4}, {1, 3}});
    }

    for (const int rows : {1, 9}) {
        Add(list, {"Rotate2D",
                   {{rows, 2}, {rows, 1}},
                   [](Context c, Ids x) { return c.Rotate2D(x[0], x[1]); },
                   [](In x) {
                       // Goes through polar form: the second input, in radians, is added to the
                       // point's angle and the radius is kept. The point (1, 0) turned by pi / 2
                       // becomes (0, 1).
                       return Table(x[0].Rows, 2, [&](int r, int c) {
                           const double angle = std::atan2(x[0](r, 1), x[0](r, 0)) + x[1](r, 0);
                           return Length(x[0], r, 0, 2) * (c == 0 ? std::cos(angle) : std::sin(angle));
                       });
                   }});
    }

    for (const int axis : {0, 1}) {
        const std::string details = "/axis " + std::to_string(axis);
        AddAtAllShapes(list, {"ReduceSum" + details,
                              {},
                              [=](Context c, Ids x) { return c.ReduceSum(x[0], {axis}); },
                              [=](In x) { return Reduce(x[0], axis, false); }});
        AddAtAllShapes(list, {"ReduceMean" + details,
                              {},
                              [=](Context c, Ids x) { return c.ReduceMean(x[0], {axis}); },
                              [=](In x) { return Reduce(x[0], axis, true); }});
        Add(list, {"MaxChoice" + details,
                   {{9, 7}},
                   [=](Context c, Ids x) { return c.Choice(ChoiceType::Max, x[0], axis); },
                   [=](In x) {
                       // Axis 0 searches down each column and gives 1 x 7; axis 1 searches along
                       // each row and gives 9 x 1. A column that begins 0.5, 1.5 and has nothing
                       // larger gives 1, the index and not the value. An index does not move under
                       // a tiny nudge, so the expected gradient is zero.
                       return Table(axis == 0 ? 1 : 9, axis == 0 ? 7 : 1, [&](int r, int c) {
                           return FirstLargest(axis == 0 ? 9 : 7,
                                               [&](int i) { return axis == 0 ? x[0](i, c) : x[0](r, i); });
                       });
                   }});
    }
    // The mean of the column means equals the mean of all 63 elements because every column has the
    // same 9 rows.
    Add(list, {"ReduceMean/both axes",
               {{9, 7}},
               [](Context c, Ids x) {
                   return c.ReduceMean(x[0], {0, 1});
               },
               [](In x) { return Reduce(Reduce(x[0], 0, true), 1, true); }});
}

inline void AddStructure(List& list) {
    AddAtAllShapes(list, {"Pad",
                          {},
                          [](Context c, Ids x) { return c.Pad(x[0], 1, 2, 3, 4); },
                          [](In x) {
                              // The four amounts differ so that a mix-up of sides shows: 1 column
                              // before, 2 after, 3 rows above and 4 below. A 1 x 9 input becomes 8
                              // x 12, with its values in row 3, columns 1 to 9.
                              return Table(x[0].Rows + 7, x[0].Columns + 3, [&](int r, int c) {
                                  return r >= 3 && r < 3 + x[0].Rows && c >= 1 && c <= x[0].Columns ? x[0](r - 3, c - 1)
                                                                                                    : 0.0;
                              });
                          }});
    for (const int rows : {1, 9}) {
        // The reference never reads the values of the first input, so the gradient expected for it
        // is zero.
        Add(list, {"ExpandRows",
                   {{9, 2}, {rows, 7}},
                   [](Context c, Ids x) { return c.ExpandRows(x[0], x[1]); },
                   [](In x) { return Table(9, 7, x[1]); }});
        // Takes columns 2 to 8 of the 11. The two columns left over at either end should receive
        // no gradient.
        Add(list, {"Extract",
                   {{rows, 11}},
                   [](Context c, Ids x) { return c.Extract(x[0], 2, 7); },
                   [=](In x) { return Table(rows, 7, [&](int r, int c) { return x[0](r, c + 2); }); }});
        // The first input appears twice, so its gradient is the sum of two slices. Result columns
        // 0 to 6 and 8 to 14 both map to its columns 0 to 6 through c % 8, and column 7 selects
        // x[1]. That read asks for column 7 of a one-column table, so it depends on Table
        // repeating a single column.
        Add(list, {"Concat",
                   {{rows, 7}, {rows, 1}},
                   [](Context c, Ids x) {
                       return c.Concat({x[0], x[1], x[0]});
                   },
                   [=](In x) { return Table(rows, 15, [&](int r, int c) { return x[c == 7](r, c % 8); }); }});
        Add(list, {"Multiplexer",
                   {{rows, 3}, {rows, 7}, {rows, 7}, {rows, 7}},
                   [](Context c, Ids x) {
                       return c.Multiplexer(x[0], {x[1], x[2], x[3]}, ChoiceType::Max);
                   },
                   [=](In x) {
                       // Each row chooses for itself: if x[0] holds 0.2, 1.1, -0.4 in a row, the
                       // result takes that row from x[2]. The inputs not chosen, and the selector
                       // itself, have a zero slope there.
                       return Table(rows, 7, [&](int r, int c) {
                           return x[1 + FirstLargest(3, [&](int i) { return x[0](r, i); })](r, c);
                       });
                   }});
    }
}

inline void AddImageOperations(List& list) {
    const auto convolution = [&](const std::string& details, int rows, Conv2DInfo info, Conv2DPadding padding) {
        // Input 0 is the batch, one flattened image per row. After it comes one filter matrix for
        // each pair of input and output channel, so 3 input and 9 output channels make 28 inputs.
        // All slots start with the filter shape and the first is then overwritten.
        std::vector<MatrixShape> inputs(1 + info.InputChannels * info.OutputChannels,
                                        {info.FilterHeight, info.FilterWidth});
        inputs[0] = {rows, info.InputWidth * info.InputHeight * info.InputChannels};
        Add(list, {"Conv2D/" + details, inputs,
                   [=](Context c, Ids x) {
                       return c.Conv2D(x[0], {x.begin() + 1, x.end()}, info, padding);
                   },
                   [=](In x) { return Conv2D(x, info, padding); }, -1, 1});
    };
    convolution("plain", 1, {5, 4, 1, 3, 2, 1, 1, 1}, {});
    convolution("strided", 9, {8, 7, 1, 3, 2, 2, 3, 2}, {});
    convolution("padded", 3, {4, 3, 2, 3, 3, 1, 1, 1}, {2, 1, 0, 0});
    convolution("transposed", 7, {3, 2, 2, 3, 2, 1, 1, 3}, {2, 1, 1, 2});
    convolution("multi-channel", 2, {4, 5, 3, 2, 3, 1, 2, 9}, {});
    convolution("large batch", 65, {6, 5, 9, 4, 4, 1, 1, 2}, {1, 0, 0, 0});
    // Fewer taps than output channels, whose filters' gradient is cut by channels rather than by taps.
    convolution("many outputs", 3, {4, 3, 1, 2, 2, 1, 1, 6}, {});

    for (const PoolType type : {PoolType::Max, PoolType::Average}) {
        const std::string kind = type == PoolType::Max ? "Max" : "Average";
        // The first image has even sides, while those of the second are odd and do not halve
        // evenly.
        for (const Image image : {Image{4, 6, 1}, Image{5, 3, 3}}) {
            const int rows = image.Channels == 1 ? 1 : 9;
            const Image small = image.Halved();
            const auto pool = [=](Context c, Ids x) {
                return c.Pool(type, x[0], image.Width, image.Height, image.Channels);
            };
            // Takes ids rather than the input list, because the values to spread out and the pool
            // node that guides them come from different places in the two cases below.
            const auto unpool = [=](Context c, int input, int pooled) {
                return c.Unpool(type, input, pooled, small.Width, small.Height, small.Channels);
            };
            Add(list, {kind + "Pool", {{rows, image.Columns()}}, pool, [=](In x) { return Pool(type, x[0], image); }});
            // The first input is pooled only to guide the unpooling of the second. The reference
            // is given the image itself where the engine is given the pool node.
            Add(list, {kind + "Unpool",
                       {{rows, image.Columns()}, {rows, small.Columns()}},
                       [=](Context c, Ids x) { return unpool(c, x[1], pool(c, x)); },
                       [=](In x) { return Unpool(type, x[1], x[0], image); }});
            // The pool node is both the values and the guide here, so one node feeds two operands
            // of the same operation.
            Add(list, {kind + "Unpool/of its own pool",
                       {{rows, image.Columns()}},
                       [=](Context c, Ids x) {
                           const int pooled = pool(c, x);
                           return unpool(c, pooled, pooled);
                       },
                       [=](In x) { return Unpool(type, Pool(type, x[0], image), x[0], image); }});
        }
    }
}

// Uses one node as several operands, where a back end has to add up the gradients from all uses
// instead of keeping the last.
inline void AddSharedOperands(List& list) {
    // Build is a plain function pointer here, so the lambdas passed in cannot capture anything.
    const auto add = [&](const char* name, int (*build)(Context, Ids), double (*f)(double)) {
        Add(list, {name, {{9, 7}}, build, [=](In x) { return Each(x[0], f); }});
    };
    add(
        "Shared/Multiply(x, x)", [](Context c, Ids x) { return c.Multiply(x[0], x[0]); },
        [](double x) { return x * x; });
    add(
        "Shared/AddN",
        [](Context c, Ids x) {
            // The constant is not among the ids passed for gradients, so only the three uses of x
            // are checked, with a slope of 3.
            return c.AddN({x[0], x[0], c.MakeInput(0.5f), x[0]});
        },
        [](double x) { return 3 * x + 0.5; });
    add(
        "Shared/uneven diamond",
        [](Context c, Ids x) {
            // The tanh node is reached by paths of different lengths: through Square and Exp,
            // directly, and through Negate. Its gradient must be complete before it is passed on
            // to x. With t = tanh(x) the result is t * exp(t * t) + t, whose slope at x = 0 is 2.
            const int top = c.Function(ActivationType::Tanh, x[0]);
            return c.Subtract(c.Multiply(c.Exp(c.Square(top)), top), c.Negate(top));
        },
        [](double x) { return (std::exp(std::tanh(x) * std::tanh(x)) + 1) * std::tanh(x); });
    Add(list, {"Shared/ExpandRows(x, x)",
               {{9, 7}},
               [](Context c, Ids x) { return c.ExpandRows(x[0], x[0]); },
               [](In x) { return x[0]; }});
}

}  // namespace Cases

// Builds a new list on every call, so callers may change or move the cases they receive.
inline std::vector<OperationCase> OperationCases() {
    Cases::List list;
    Cases::AddElementFunctions(list);
    Cases::AddArithmetic(list);
    Cases::AddRowOperations(list);
    Cases::AddStructure(list);
    Cases::AddImageOperations(list);
    Cases::AddSharedOperands(list);
    return list;
}

/// The work of a block in the tests that share out work, so that cases of a few thousand elements are split.
inline constexpr double kTestWorkPerBlock = 1'500;

/// The cases with their batches grown, rows only, until each is large enough to be shared out over the workers in
/// blocks of `kTestWorkPerBlock`: the rows of the largest input and of those that have as many, but for filters, and
/// for 1 x 1 operands that arithmetic broadcasts. The products are left out: their depth would have to grow too.

inline std::vector<OperationCase> LargeOperationCases(int64_t elements = 20'000) {
    const auto isScalar = [](MatrixShape shape) { return shape.ElementCount() == 1; };
    std::vector<OperationCase> large;
    for (OperationCase operation : OperationCases()) {
        const std::string& name = operation.Name;
        if (name.starts_with("MatMul")) {
            continue;
        }
        const bool broadcasts = std::ranges::any_of(
            std::initializer_list<const char*>{"Add/", "Subtract/", "Multiply/", "Divide/", "Minimum/", "Maximum/"},
            [&](const char* family) { return name.starts_with(family); });
        const bool filtersFollow = name.starts_with("Conv2D");
        std::vector<MatrixShape>& inputs = operation.Inputs;
        // A copy, since the loop below changes the rows in place. A reference would see its own
        // rows grow, and later inputs would then be compared with the wrong count.
        const MatrixShape largest = *std::ranges::max_element(
            inputs, [](MatrixShape a, MatrixShape b) { return a.ElementCount() < b.ElementCount(); });
        // Odd, so that blocks end at awkward places.
        const int factor = static_cast<int>(elements / largest.ElementCount() + 2) | 1;
        for (size_t i = 0; i < inputs.size(); ++i) {
            // In "Add/1x9/1x1" both operands have one row, yet the scalar must stay 1 x 1 or it
            // would turn into a column. If both are 1 x 1, both grow. Filters are told apart by
            // position, because their height can equal the batch size by chance.
            const bool grows = inputs[i].Rows == largest.Rows && !(filtersFollow && i > 0) &&
                               !(broadcasts && isScalar(inputs[i]) && !isScalar(largest));
            inputs[i].Rows *= grows ? factor : 1;
        }
        operation.Name += " x" + std::to_string(factor);
        large.push_back(std::move(operation));
    }
    return large;
}

/// Uniform values, with NaN in all of the padding.
inline FloatMatrix RandomMatrix(MatrixShape shape, std::mt19937& random, float low = -1.0f, float high = 1.0f) {
    FloatMatrix matrix(shape);
    // Fills the whole buffer first; the loop then overwrites the real elements. A kernel that lets
    // padding leak into a result produces NaN, which fails every ASSERT_NEAR.
    std::fill_n(matrix.Data(), matrix.PaddedRows() * matrix.PaddedColumns(), std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < shape.ElementCount(); ++i) {
        matrix(i / shape.Columns, i % shape.Columns) = std::uniform_real_distribution<float>(low, high)(random);
    }
    return matrix;
}

/// Compares the case's values with the reference, and its gradients, under a random incoming gradient, with the
/// reference's central differences. `tolerance` is relative, or absolute for values below 1. Clears the context.
inline void CheckOperation(IEngineContext& context, const OperationCase& operation, double tolerance = 2e-5) {
    SCOPED_TRACE(operation.Name);
    constexpr double kStep = 1e-6;
    constexpr int kMaxProbes = 100;  // For each input.
    const auto allowed = [&](double expected) { return tolerance * std::max(1.0, std::abs(expected)); };
    // A failed ASSERT returns from this function before the Clear at its end, so nodes of an
    // earlier case may still be here.
    context.Clear();

    // The fixed seed gives each context the same inputs. The incoming gradient and the probe
    // positions come from the same generator, so an extra draw anywhere changes all that follow.
    std::mt19937 random(7);
    std::vector<FloatMatrix> inputs;
    Reference::Tables tables;
    for (const MatrixShape shape : operation.Inputs) {
        const FloatMatrix& input = inputs.emplace_back(RandomMatrix(shape, random, operation.Low, operation.High));
        tables.emplace_back(shape.Rows, shape.Columns, [&](int r, int c) { return input(r, c); });
    }
    std::vector<int> ids;
    // A second loop, because the context is given pointers into `inputs`. Taking them while the
    // vector was still growing would leave them dangling after a reallocation.
    for (FloatMatrix& input : inputs) {
        ids.push_back(context.MakeInput(&input));
    }
    const int id = operation.Build(context, ids);

    const Reference::Table expected = operation.Expected(tables);
    const FloatMatrix& actual = context.ExecuteGraph(id);
    // Must come before the loops, which index the actual matrix by the size of the reference.
    ASSERT_EQ(actual.Shape(), (MatrixShape{expected.Rows, expected.Columns}));
    for (int r = 0; r < expected.Rows; ++r) {
        for (int c = 0; c < expected.Columns; ++c) {
            ASSERT_NEAR(actual(r, c), expected(r, c), allowed(expected(r, c))) << "value at " << r << ", " << c;
        }
    }
    if (context.GetDeviceType() == DeviceType::Cpu) {
        MatrixShape inferred;
        context.ExecuteShape(id, inferred);
        EXPECT_EQ(inferred, actual.Shape());
    }

    // Serves as the weights of a scalar loss, the sum of output times weight. Equal weights would
    // hide errors: the rows of a softmax sum to 1, so its gradient would vanish whatever the back
    // end did.
    FloatMatrix incoming = RandomMatrix(actual.Shape(), random);
    IEngineContext::MatrixList gradients;
    ASSERT_TRUE(context.ExecuteGraphBackwards(context.Multiply(id, context.MakeInput(&incoming)), 0, ids, gradients));
    // `element` must lie inside `tables`, since Expected is rerun on those. The saved value is put
    // back instead of subtracting the change, which could leave a rounding error behind for later
    // probes.
    const auto lossWith = [&](double& element, double change) {
        const double original = std::exchange(element, element + change);
        const Reference::Table output = operation.Expected(tables);
        element = original;
        return Reference::Sum(output.Rows * output.Columns, [&](int i) {
            return output.Values[i] * incoming(i / output.Columns, i % output.Columns);
        });
    };
    for (size_t input = 0; input < inputs.size(); ++input) {
        ASSERT_EQ(gradients[input]->Shape(), inputs[input].Shape()) << "gradient of input " << input;
        Reference::Table& table = tables[input];
        const int count = table.Rows * table.Columns;
        // Each probe evaluates the whole reference twice, so outputs of more than 1000 values get
        // 5 probes per input instead of 100.
        const int probes = expected.Values.size() > 1000 ? kMaxProbes / 20 : kMaxProbes;
        for (int probe = 0; probe < std::min(count, probes); ++probe) {
            // A 9 x 7 input has 63 elements and is probed in full. A 9 x 17 input has 153, so 100
            // positions are drawn at random and may repeat.
            const int i = count <= probes ? probe : static_cast<int>(random() % count);
            // For x * x at 1.5 with weight 1 this gives 3. So small a step works because the
            // reference computes in double; in float most of the difference would be lost to
            // rounding.
            const double slope = (lossWith(table.Values[i], kStep) - lossWith(table.Values[i], -kStep)) / (2 * kStep);
            ASSERT_NEAR((*gradients[input])(i / table.Columns, i % table.Columns), slope, allowed(slope))
                << "gradient of input " << input << " at " << i / table.Columns << ", " << i % table.Columns;
        }
    }
    context.Clear();
}

}  // namespace Brackenwold::Testing
