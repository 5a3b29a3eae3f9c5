// Pooling and unpooling both pair each pixel of a small image with a 2 x 2 window of a large one. A cell's code is
// dx + 2 * dy. Each lane works on one sample.

#include <array>
#include <cstdint>
#include <limits>

#include "engine/cpu/operations.h"
#include "engine/cpu/share_out.h"
#include "engine/lanes.h"
#include "engine/shape_rules.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;
using Out = Operations::Out;
using ImageSize = Operations::ImageSize;

constexpr float kNoCode = -1.0f;
/// Also at the edges, where a window has fewer cells.
constexpr float kAverageWeight = 0.25f;

struct Cell {
    int column;
    float code;
};

/// The cells inside the large image, in the order that decides ties.
struct Window {
    const Cell* begin() const { return cells.data(); }
    const Cell* end() const { return cells.data() + count; }

    std::array<Cell, 4> cells;
    int count = 0;
};

/// Calls `visit(column, window)` for each column of the small image at its pixels of `pixels`, in order.
template <class Visit>
void ForEachWindow(ImageSize large, Range pixels, Visit visit) {
    const int width = (large.width + 1) / 2;
    int column = pixels.begin * large.channels;
    for (int pixel = pixels.begin; pixel < pixels.end; ++pixel) {
        const int x = 2 * (pixel % width);
        const int y = 2 * (pixel / width);
        Window window;
        for (const int code : {0, 2, 1, 3}) {
            if (x + code % 2 < large.width && y + code / 2 < large.height) {
                const int cell = (y + code / 2) * large.width + x + code % 2;
                window.cells[window.count++] = {cell * large.channels, static_cast<float>(code)};
            }
        }
        for (int channel = 0; channel < large.channels; ++channel) {
            visit(column++, window);
            for (int i = 0; i < window.count; ++i) {
                ++window.cells[i].column;
            }
        }
    }
}

/// Calls `visit(rows, column, window, shared)` for each column of the small image, with all rows of `large`. The pixels
/// of the small image are shared out: each block reads and writes columns of its own, whole cache lines of them.
/// `shared` tells that the block is one of several, each of which orders its streaming stores before it ends.
template <class Visit>
bool ForEachColumn(In large, Visit visit, ImageSize size) {
    const double work = static_cast<double>(large.PaddedRows()) * large.Columns();
    const Range rows{0, large.Rows()};
    const int pixels = ((size.width + 1) / 2) * ((size.height + 1) / 2);
    return ShareOut::ForEveryThread({pixels, 1}, work, [&](Range block) {
        const bool shared = block.Count() < pixels;
        ForEachWindow(size, block, [&](int column, const Window& window) { visit(rows, column, window, shared); });
        if (shared) {
            FinishStreaming();
        }
        return true;
    });
}

int64_t ColumnCount(ImageSize size) {
    return int64_t{size.width} * size.height * size.channels;
}

/// The value that a cell of code `code` takes from a window's `value` in a spread, with `winners`, the codes of the
/// window's maxima, for a maximum, and `maxima`, the maxima, where rectified.
template <bool IsMaximum, bool Rectifies>
Lanes SpreadValue(Lanes value, const float* winners, const float* maxima, int row, float code, float weight) {
    if constexpr (Rectifies) {
        value = Load(maxima + row) > 0.0f ? value : Splat(0);
    }
    if constexpr (IsMaximum) {
        return Load(winners + row) == code ? value : Splat(0);
    }
    return value * weight;
}

/// Writes each value of `small` to the cell that `codes` names and zeros to the others, or, for an average, the value
/// times `weight` to all. Where `rectified` is given, a value goes only where the maximum in it is above 0.
bool Spread(Out large, ImageSize size, In small, In codes, PoolType type, float weight,
            const FloatMatrix* rectified = nullptr) {
    if (!large.Resize(small.Rows(), ColumnCount(size))) {
        return false;
    }
    return ForEachColumn(
        large,
        [&](Range rows, int column, const Window& window, bool /*shared*/) {
            const float* values = small.Column(column);
            const float* winners = type == PoolType::Max ? codes.Column(column) : nullptr;
            const float* maxima = winners && rectified ? rectified->Column(column) : nullptr;
            for (const Cell cell : window) {
                float* target = large.Column(cell.column);
                for (int row = rows.begin; row < rows.end; row += kLaneCount) {
                    const Lanes value = Load(values + row);
                    Store(target + row,
                          !winners ? SpreadValue<false, false>(value, winners, maxima, row, cell.code, weight)
                          : maxima ? SpreadValue<true, true>(value, winners, maxima, row, cell.code, weight)
                                   : SpreadValue<true, false>(value, winners, maxima, row, cell.code, weight));
                }
            }
        },
        size);
}

/// The reverse of `Spread`: takes the cell that `codes` names, or the sum of all times `weight`.
bool Collect(Out small, In large, ImageSize size, In codes, PoolType type, float weight) {
    if (!small.Resize(ShapeRules::Pooled(large.Shape(), size.width, size.height, size.channels))) {
        return false;
    }
    return ForEachColumn(
        large,
        [&](Range rows, int column, const Window& window, bool /*shared*/) {
            const float* winners = type == PoolType::Max ? codes.Column(column) : nullptr;
            for (int row = rows.begin; row < rows.end; row += kLaneCount) {
                Lanes result = Splat(0);
                for (const Cell cell : window) {
                    const Lanes value = Load(large.Column(cell.column) + row);
                    result = !winners ? result + value * weight : Load(winners + row) == cell.code ? value : result;
                }
                Store(small.Column(column) + row, result);
            }
        },
        size);
}

bool CheckImage(In a, ImageSize size, SourceLocation where = {}) {
    const bool possible =
        size.width > 0 && size.height > 0 && size.channels > 0 && int64_t{size.width} * size.height <= INT32_MAX;
    const int64_t expected = possible ? ColumnCount(size) : 0;
    if (!possible || a.Columns() != expected) {
        ReportError<Operations>(where) << "Invalid 'A' shape. Expected " << expected << " columns, got " << a.Columns();
        return false;
    }
    return true;
}

ImageSize Doubled(ImageSize size) {
    return {2 * size.width, 2 * size.height, size.channels};
}

}  // namespace

bool Operations::SetPool(Out out, Out codes, In a, PoolType type, ImageSize size) {
    if (!CheckImage(a, size)) {
        return false;
    }
    const MatrixShape shape = ShapeRules::Pooled(a.Shape(), size.width, size.height, size.channels);
    if (type != PoolType::Max) {
        return SetConstant(codes, shape, kNoCode) && Collect(out, a, size, codes, type, kAverageWeight);
    }
    if (!out.Resize(shape) || !codes.Resize(shape)) {
        return false;
    }
    // A block among several writes its columns past the caches where they are whole cache lines: the next operation's
    // blocks read them on other threads, and a line that those read in the run before is slow to take back from their
    // caches for a store that fetches it first.
    const bool wholeLines = out.PaddedRows() % kFloatsPerCacheLine == 0;
    return ForEachColumn(
        a,
        [&](Range rows, int column, const Window& window, bool shared) {
            const bool streams = shared && wholeLines;
            for (int row = rows.begin; row < rows.end; row += kLaneCount) {
                Lanes maximum = Splat(std::numeric_limits<float>::lowest());
                Lanes winner = Splat(kNoCode);
                for (const Cell cell : window) {
                    const Lanes value = Load(a.Column(cell.column) + row);
                    winner = value > maximum ? Splat(cell.code) : winner;
                    maximum = value > maximum ? value : maximum;
                }
                if (streams) {
                    StoreStreaming(out.Column(column) + row, maximum);
                    StoreStreaming(codes.Column(column) + row, winner);
                } else {
                    Store(out.Column(column) + row, maximum);
                    Store(codes.Column(column) + row, winner);
                }
            }
        },
        size);
}

bool Operations::PoolGradient(Out gradA, In grad, In codes, PoolType type, ImageSize size,
                              const FloatMatrix* rectified) {
    return Spread(gradA, size, grad, codes, type, kAverageWeight, rectified);
}

void Operations::SpreadPooledColumn(float* target, const PooledGradient& pooled, int column, int rows) {
    // The large image's pixel of the column, its window and its cell there.
    const ImageSize size = pooled.size;
    const int pixel = column / size.channels;
    const int x = pixel % size.width;
    const int y = pixel / size.width;
    const int window = (y / 2) * ((size.width + 1) / 2) + x / 2;
    const int small = window * size.channels + column % size.channels;
    const auto code = static_cast<float>(x % 2 + 2 * (y % 2));
    const float* values = pooled.grad.Column(small);
    const float* winners = pooled.codes.Column(small);
    const float* maxima = pooled.maxima.Column(small);
    for (int row = 0; row < rows; row += kLaneCount) {
        Store(target + row, SpreadValue<true, true>(Load(values + row), winners, maxima, row, code, 0.0f));
    }
}

bool Operations::SetUnpool(Out out, In codes, In a, PoolType type, ImageSize size) {
    if (!CheckImage(a, size)) {
        return false;
    }
    if (type == PoolType::Max && codes.Shape() != a.Shape()) {
        return Refuse("Invalid 'A' / pool shapes ", a, codes);
    }
    return out.Resize(a.Rows(), 4 * ColumnCount(size)) && Spread(out, Doubled(size), a, codes, type, 1.0f);
}

bool Operations::UnpoolGradient(Out gradA, In grad, In codes, PoolType type, ImageSize size) {
    return Collect(gradA, grad, Doubled(size), codes, type, 1.0f);
}

}  // namespace Brackenwold::Engine::Eigen
