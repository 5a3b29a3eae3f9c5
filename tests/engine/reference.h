/*
 * Works out expected results element by element in doubles. Each operation hands `Table` a
 * function of row and column, and the constructor calls it for every element at once, so results
 * are complete when returned. Element-wise operations rely on `Table` repeating single rows and
 * columns. Images lie flattened in a row, channels innermost, so pixel (x, y) has its channel c at
 * column (y * width + x) * channels + c. Shapes are not checked here; callers must pass ones that
 * fit.
 */
#pragma once

// The operations in double precision, written for plainness and sharing nothing with a back end.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "brackenwold/context.h"

namespace Brackenwold::Testing::Reference {

class Table {
public:
    // The function is not kept after construction, so callers may capture locals by reference.
    // With 3 columns, i = 5 is row 1, column 2.
    Table(int rows, int columns, const std::function<double(int, int)>& value) : Rows(rows), Columns(columns) {
        for (int i = 0; i < rows * columns; ++i) {
            Values.push_back(value(i / columns, i % columns));
        }
    }

    /// A single row or column is repeated.
    double operator()(int row, int column) const {
        // A 1 x 3 table read at (7, 2) gives its element 2. Any other index must be in range.
        return Values[(Rows == 1 ? 0 : row) * Columns + (Columns == 1 ? 0 : column)];
    }

    int Rows;
    int Columns;
    /// Row after row.
    std::vector<double> Values;
};

using Tables = std::vector<Table>;

inline double Sum(int count, const std::function<double(int)>& term) {
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += term(i);
    }
    return sum;
}

inline Table Each(const Table& a, double (*function)(double)) {
    return {a.Rows, a.Columns, [&](int r, int c) { return function(a(r, c)); }};
}

// A 4 x 1 and a 1 x 3 table give 4 x 3. Sides that differ must have a 1 among them, or the smaller
// table is read out of range.
inline Table Each(const Table& a, const Table& b, double (*function)(double, double)) {
    return {std::max(a.Rows, b.Rows), std::max(a.Columns, b.Columns),
            [&](int r, int c) { return function(a(r, c), b(r, c)); }};
}

inline Table MatMul(const Table& a, const Table& b) {
    return {a.Rows, b.Columns, [&](int r, int c) { return Sum(a.Columns, [&](int k) { return a(r, k) * b(k, c); }); }};
}

// Axis 0 adds up each column, so 4 x 3 becomes 1 x 3; any other axis adds up each row and gives 4
// x 1.
inline Table Reduce(const Table& a, int axis, bool mean) {
    const int count = axis == 0 ? a.Rows : a.Columns;
    return {axis == 0 ? 1 : a.Rows, axis == 0 ? a.Columns : 1, [&](int r, int c) {
                return Sum(count, [&](int i) { return axis == 0 ? a(i, c) : a(r, i); }) / (mean ? count : 1);
            }};
}

// The totals are a single column, which `Each` repeats across the row. Powers are taken of the
// values as they are, so these must stay below about 709, where a double's exponential overflows.
inline Table Softmax(const Table& a) {
    const Table powers = Each(a, [](double x) { return std::exp(x); });
    return Each(powers, Reduce(powers, 1, false), [](double x, double total) { return x / total; });
}

inline double Length(const Table& a, int row, int start, int count) {
    return std::sqrt(Sum(count, [&](int i) { return a(row, start + i) * a(row, start + i); }));
}

// A column in no span is divided by 1, and one in several spans by the last of them. With
// `allowSmallLengths`, (3, 4) becomes (0.6, 0.8) but (0.3, 0.4), of length 0.5, stays as it is.
// Without it both become (0.6, 0.8), and the floor of 1e-8 keeps a row of zeros from dividing by
// zero.
inline Table Normalize(const Table& a, const std::vector<NormalizeNodeColumnSpan>& spans, bool allowSmallLengths) {
    return {a.Rows, a.Columns, [&](int r, int c) {
                double divisor = 1;
                for (const NormalizeNodeColumnSpan& span : spans) {
                    const int start = static_cast<int>(span.Start);
                    // A negative count reaches to the last column.
                    const int count = span.Count < 0 ? a.Columns - start : static_cast<int>(span.Count);
                    if (c >= start && c < start + count) {
                        divisor = std::max(Length(a, r, start, count), allowSmallLengths ? 1.0 : 1e-8);
                    }
                }
                return a(r, c) / divisor;
            }};
}

inline int FirstLargest(int count, const std::function<double(int)>& score) {
    int best = 0;
    for (int i = 1; i < count; ++i) {
        // The strict comparison keeps the first of equal scores, which decides the cell that a
        // maximum pool picks on a tie.
        best = score(i) > score(best) ? i : best;
    }
    return best;
}

/// `in` holds the images, then the filters. Each input pixel is spread over the outputs that see it.
inline Table Conv2D(const Tables& in, const Conv2DInfo& info, const Conv2DPadding& padding) {
    // Where an input pixel lands once padding and gaps are put in: with padding 1 and spacing 1,
    // pixels 0, 1, 2 land at 1, 3, 5.
    const auto placeX = [&](int x) { return padding.PaddingWidth + x * (padding.SpacingWidth + 1); };
    const auto placeY = [&](int y) { return padding.PaddingHeight + y * (padding.SpacingHeight + 1); };
    // The filter must fit in the padded width. Division truncates toward zero, so a filter of 3
    // over a width of 2 at stride 2 would give 1 here, not 0.
    const int width =
        (placeX(info.InputWidth - 1) + 1 + padding.PaddingWidth - info.FilterWidth) / info.StrideWidth + 1;
    const int height =
        (placeY(info.InputHeight - 1) + 1 + padding.PaddingHeight - info.FilterHeight) / info.StrideHeight + 1;
    return {in[0].Rows, width * height * info.OutputChannels, [&](int r, int column) {
                const int pixel = column / info.OutputChannels;
                double sum = 0;
                for (int y = 0; y < info.InputHeight; ++y) {
                    // The filter row that meets input row y for this output pixel. Outside the
                    // filter, the inner loops end at once through their conditions; padding and
                    // gaps hold no input pixel and so add nothing.
                    const int fy = placeY(y) - pixel / width * info.StrideHeight;
                    for (int x = 0; fy >= 0 && fy < info.FilterHeight && x < info.InputWidth; ++x) {
                        const int fx = placeX(x) - pixel % width * info.StrideWidth;
                        for (int c = 0; fx >= 0 && fx < info.FilterWidth && c < info.InputChannels; ++c) {
                            // Filters are grouped by output channel: with 3 input channels, output
                            // channel 1 and c = 2 use `in[6]`.
                            const Table& filter = in[1 + column % info.OutputChannels * info.InputChannels + c];
                            sum += in[0](r, (y * info.InputWidth + x) * info.InputChannels + c) * filter(fy, fx);
                        }
                    }
                }
                return sum;
            }};
}

struct Image {
    int Width;
    int Height;
    int Channels;

    // Rounds up, so a side of 5 gives 3 and the last window hangs over the edge.
    Image Halved() const { return {(Width + 1) / 2, (Height + 1) / 2, Channels}; }
    int Columns() const { return Width * Height * Channels; }

    /// Cell dx + 2 * dy of the window behind a column of the halved image.
    double Cell(const Table& a, int row, int pooledColumn, int cell, double outside) const {
        // In a 7 x 5 x 3 image, pooled column 17 is pixel (1, 1), channel 2, of the 4 x 3 halved
        // image. Its cell 3 is at (3, 3), which is column (3 * 7 + 3) * 3 + 2 = 74.
        const int x = pooledColumn / Channels % Halved().Width * 2 + cell % 2;
        const int y = pooledColumn / Channels / Halved().Width * 2 + cell / 2;
        return x < Width && y < Height ? a(row, (y * Width + x) * Channels + pooledColumn % Channels) : outside;
    }

    int LargestCell(const Table& a, int row, int pooledColumn) const {
        // Cell 0 is inside the image for every window, and minus infinity keeps cells past the
        // edge from beating it, even where all values are negative.
        return FirstLargest(4, [&](int cell) { return Cell(a, row, pooledColumn, cell, -HUGE_VAL); });
    }
};

inline Table Pool(PoolType type, const Table& a, Image image) {
    return {a.Rows, image.Halved().Columns(), [&](int r, int c) {
                // The average divides by 4 even at an edge, where cells outside count as 0: a
                // corner window holding only 8 gives 2.
                return type == PoolType::Max ? image.Cell(a, r, c, image.LargestCell(a, r, c), 0)
                                             : Sum(4, [&](int cell) { return image.Cell(a, r, c, cell, 0); }) / 4;
            }};
}

/// Unpools `a` by the maxima of `original`, whose size is `image`.
inline Table Unpool(PoolType type, const Table& a, const Table& original, Image image) {
    // The output has twice the halved sides, so an image 5 wide is unpooled to 6.
    const Image small = image.Halved();
    return {a.Rows, 4 * small.Columns(), [&](int r, int c) {
                const int x = c / small.Channels % (2 * small.Width);
                const int y = c / small.Channels / (2 * small.Width);
                const int column = (y / 2 * small.Width + x / 2) * small.Channels + c % small.Channels;
                // Numbers the cell as `Image::Cell` does. A maximum pool's value goes back only to
                // the cell it came from, and the others get 0; an average goes undivided to all
                // four.
                const bool isFilled =
                    type == PoolType::Average || image.LargestCell(original, r, column) == x % 2 + y % 2 * 2;
                return isFilled ? a(r, column) : 0.0;
            }};
}

}  // namespace Brackenwold::Testing::Reference
