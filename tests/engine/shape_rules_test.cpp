/*
 * Checks the rules that work out an operation's output shape before it runs. A rule returns
 * whether it accepts the input shapes and writes the result to its first argument; a refusal also
 * logs an error.
 */
#include "engine/shape_rules.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace Brackenwold::Testing {
namespace {

using namespace Engine::ShapeRules;

TEST(ShapeRules, OnlyMultiplyAndDivideBroadcastAColumn) {
    LogCapture log;
    MatrixShape out;
    for (const auto rule : {Add, Subtract, Minimum, Maximum, Multiply, Divide}) {
        for (const MatrixShape other : {MatrixShape{4, 3}, {1, 3}, {1, 1}}) {
            EXPECT_TRUE(rule(out, other, {4, 3}) && rule(out, {4, 3}, other));
            EXPECT_EQ(out, (MatrixShape{4, 3}));
        }
        EXPECT_EQ(rule(out, {4, 1}, {4, 3}), rule == Multiply || rule == Divide);
        // Refused even by the two that broadcast a column, since neither input has the full 4 x 3
        // shape.
        EXPECT_FALSE(rule(out, {4, 1}, {1, 3}));
        EXPECT_FALSE(rule(out, {0, 3}, {0, 3}));
    }
}

TEST(ShapeRules, RefusalsNameTheRuleAndTheShapes) {
    LogCapture log;
    MatrixShape out;
    // The rule runs as the argument is evaluated, so its error is already logged when the body
    // looks for it.
    const auto refuses = [&](bool accepted, const char* message) {
        EXPECT_FALSE(accepted) << message;
        EXPECT_TRUE(log.TakeError(message));
    };
    const MatrixShape a{4, 3};
    const MatrixShape taller{5, 3};
    const MatrixShape wider{4, 4};
    refuses(Subtract(out, a, taller), "Subtract(#) - Invalid shapes [4 x 3] and [5 x 3]");
    EXPECT_EQ(out, taller);
    refuses(MatMul(out, {2, 3}, {4, 5}), "MatMul(#) - Invalid shapes [2 x 3] and [4 x 5]");
    refuses(MatMul(out, {0, 3}, {3, 7}), "MatMul(#) - Invalid shapes [0 x 3] and [3 x 7]");
    // This is what the first refused product wrote, the left's rows by the right's columns; the
    // second, with its empty input, left it alone.
    EXPECT_EQ(out, (MatrixShape{2, 5}));
    refuses(Expand(out, {0, 4}, {1, 3}, 0), "Expand(#) - Invalid output shape [0 x 3]");
    // Adding INT32_MAX to a side of 4 or 3 overflows an int, so the rule must refuse instead of
    // wrapping to a negative size.
    refuses(Pad(out, a, INT32_MAX, 0, 0, 0), "Pad(#) - Invalid output shape");
    refuses(Multiplexer(out, a, {&a, &a}), "Multiplexer(#) - Selector must have a dimension of 2");
    refuses(Multiplexer(out, {4, 2}, {&a, &taller}), "Mismatch number of rows in input 1. Expected 4, got 5");
    refuses(Multiplexer(out, {4, 2}, {&a, &wider}), "Mismatch shape on input 1. Expected [4 x 3], got [4 x 4]");
    refuses(Multiplexer(out, {4, 0}, {}), "Multiplexer(#) - ");
    refuses(Normal(out, a, wider), "Normal(#) - Mismatch shapes. Expected equal shapes, got [4 x 3] and [4 x 4]");
    refuses(RandomChoice(out, {0, 3}, 1), "RandomChoice(#) - Invalid output shape [0 x 1]");
    // A 3 x 3 filter has no place in a 2 x 2 image without padding, so the expected size is 0
    // columns, where truncating division alone would give (2 - 3) / 2 + 1 = 1.
    refuses(Conv2D(out, wider, 1, {2, 2, 1, 3, 3, 2, 2, 1}, {}), "Conv2D(#) - Invalid output shape [4 x 0]");
    refuses(Concat(out, {&a, &taller}, 1), "Concat(#) - Invalid row count. Expected 4, got 5");
    refuses(Concat(out, {&a, &wider}, 0), "Concat(#) - Invalid column count. Expected 3, got 4");
    refuses(Extract(out, a, 0), "Extract(#) - Column count must be greater than 0");
}

}  // namespace
}  // namespace Brackenwold::Testing
