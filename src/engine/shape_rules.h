#pragma once

#include <vector>

#include "brackenwold/context.h"
#include "core/matrix.h"

/// The shape of an operation's output, from the shapes of its inputs. A rule that refuses logs why, under its own name,
/// and may still have written `out`.
namespace Brackenwold::Engine::ShapeRules {

using ShapeList = std::vector<const MatrixShape*>;

/// The larger count in each dimension, unchecked.
MatrixShape Larger(MatrixShape a, MatrixShape b);
/// One row for axis 0 and one column for any other, unchecked.
MatrixShape Reduced(MatrixShape a, int axis);
/// Of a batch of images of that size, unchecked.
MatrixShape Pooled(MatrixShape a, int width, int height, int channels);
MatrixShape Unpooled(MatrixShape a, int width, int height, int channels);

/// The width and height of a convolution's output image, or 0 when the geometry admits none.
int Conv2DOutputWidth(const Conv2DInfo& info, const Conv2DPadding& padding);
int Conv2DOutputHeight(const Conv2DInfo& info, const Conv2DPadding& padding);

// `Larger`, for operands that are not empty and either equal in shape, 1 x 1, or a single row of the other's width.
bool Add(MatrixShape& out, MatrixShape a, MatrixShape b);
bool Subtract(MatrixShape& out, MatrixShape a, MatrixShape b);
bool Minimum(MatrixShape& out, MatrixShape a, MatrixShape b);
bool Maximum(MatrixShape& out, MatrixShape a, MatrixShape b);
// These also take a single column of the other's height.
bool Multiply(MatrixShape& out, MatrixShape a, MatrixShape b);
bool Divide(MatrixShape& out, MatrixShape a, MatrixShape b);

bool MatMul(MatrixShape& out, MatrixShape a, MatrixShape b);
/// `a` with the target's row count (axis 0) or column count.
bool Expand(MatrixShape& out, MatrixShape target, MatrixShape a, int axis);
bool Pad(MatrixShape& out, MatrixShape a, int left, int right, int top, int bottom);
bool Multiplexer(MatrixShape& out, MatrixShape selector, const ShapeList& choices);
bool Normal(MatrixShape& out, MatrixShape mean, MatrixShape variance);
bool RandomChoice(MatrixShape& out, MatrixShape scores, int axis);
bool Conv2D(MatrixShape& out, MatrixShape input, int channels, const Conv2DInfo& info, const Conv2DPadding& padding);
/// One under the other (axis 0) or side by side.
bool Concat(MatrixShape& out, const ShapeList& inputs, int axis);
bool Extract(MatrixShape& out, MatrixShape input, int columnCount);

}  // namespace Brackenwold::Engine::ShapeRules
