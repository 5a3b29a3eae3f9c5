#include "core/matrix.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <utility>

#include "core/matrix_storage.h"
#include "core/report.h"

namespace Brackenwold::Engine::Eigen {
namespace {

/// Sets each logical element of `out` to `function` of the operands' elements. All have one shape.
template <class T, class Function, class... Operands>
void Transform(Matrix<T>& out, Function function, const Operands&... operands) {
    const int32_t rows = out.Rows();
    for (int32_t column = 0; column < out.Columns(); ++column) {
        T* target = out.Column(column);
        for (int32_t row = 0; row < rows; ++row) {
            target[row] = static_cast<T>(function(operands.Column(column)[row]...));
        }
    }
}

/// Eight elements of four bytes, in one vector register where the processor has them, or in two.
using TileRow = uint32_t __attribute__((vector_size(32)));
/// The same, read from any four-byte boundary straight into registers. A copy into an array of `TileRow` went through
/// the stack in halves, which the processor could not pass on to the whole read that followed. A typedef, since
/// clang lowers the alignment only there.
typedef uint32_t LooseTileRow __attribute__((vector_size(32), aligned(4), may_alias));
constexpr int32_t kTile = 8;

/// `Transpose` of one tile of 8 x 8, in registers: rows are paired, then pairs of pairs, then the halves swapped.
template <class T>
void TransposeTile(const T* source, ptrdiff_t sourceStride, T* target, ptrdiff_t targetStride) {
    TileRow rows[kTile];
    for (int32_t row = 0; row < kTile; ++row) {
        rows[row] = *reinterpret_cast<const LooseTileRow*>(source + row * sourceStride);
    }
    TileRow pairs[kTile];
    for (int32_t row = 0; row < kTile; row += 2) {
        pairs[row] = __builtin_shufflevector(rows[row], rows[row + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        pairs[row + 1] = __builtin_shufflevector(rows[row], rows[row + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    // Four rows of columns c and c + 4 in each.
    TileRow quads[kTile];
    for (int32_t row = 0; row < kTile; row += 4) {
        quads[row] = __builtin_shufflevector(pairs[row], pairs[row + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        quads[row + 1] = __builtin_shufflevector(pairs[row], pairs[row + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        quads[row + 2] = __builtin_shufflevector(pairs[row + 1], pairs[row + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        quads[row + 3] = __builtin_shufflevector(pairs[row + 1], pairs[row + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int32_t column = 0; column < kTile / 2; ++column) {
        const TileRow low = __builtin_shufflevector(quads[column], quads[column + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        const TileRow high = __builtin_shufflevector(quads[column], quads[column + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        std::memcpy(target + column * targetStride, &low, sizeof(TileRow));
        std::memcpy(target + (column + 4) * targetStride, &high, sizeof(TileRow));
    }
}

/// How `Transpose` walks.
enum class Walk : uint8_t {
    /// Sixteen of `o` at a time, along all of `i`: it reads the source in order, and writes whole cache lines of the
    /// target.
    SourceInOrder,
    /// Eight of `i` at a time, along all of `o`: it writes the target in order.
    TargetInOrder,
};

/// target[i * targetStride + o] = source[o * sourceStride + i], in tiles of 8 x 8 where both counts allow.
template <Walk Way, class T>
void Transpose(const T* source, ptrdiff_t sourceStride, T* target, ptrdiff_t targetStride, int32_t outerCount,
               int32_t innerCount) {
    static_assert(sizeof(T) == sizeof(uint32_t));
    const auto copy = [&](int32_t outer, int32_t inner) {
        target[inner * targetStride + outer] = source[outer * sourceStride + inner];
    };
    const auto tile = [&](int32_t outer, int32_t inner) {
        TransposeTile(source + outer * sourceStride + inner, sourceStride, target + inner * targetStride + outer,
                      targetStride);
    };
    // Fewer than a tile of `o` are copied one after another below.
    if (Way == Walk::TargetInOrder && outerCount >= kTile) {
        int32_t inner = 0;
        for (; innerCount - inner >= kTile; inner += kTile) {
            int32_t outer = 0;
            for (; outerCount - outer >= kTile; outer += kTile) {
                tile(outer, inner);
            }
            for (; outer < outerCount; ++outer) {
                for (int32_t lane = inner; lane < inner + kTile; ++lane) {
                    copy(outer, lane);
                }
            }
        }
        for (; inner < innerCount; ++inner) {
            for (int32_t outer = 0; outer < outerCount; ++outer) {
                copy(outer, inner);
            }
        }
        return;
    }
    int32_t outer = 0;
    while (outerCount - outer >= kTile) {
        // Two tiles at once where there are two, which write whole cache lines of the target: lines far apart share
        // few places in the cache, and one written by halves would be fetched twice.
        const int32_t band = outerCount - outer >= 2 * kTile ? 2 * kTile : kTile;
        int32_t inner = 0;
        for (; innerCount - inner >= kTile; inner += kTile) {
            for (int32_t first = outer; first < outer + band; first += kTile) {
                tile(first, inner);
            }
        }
        for (; inner < innerCount; ++inner) {
            for (int32_t lane = outer; lane < outer + band; ++lane) {
                copy(lane, inner);
            }
        }
        outer += band;
    }
    for (; outer < outerCount; ++outer) {
        for (int32_t inner = 0; inner < innerCount; ++inner) {
            copy(outer, inner);
        }
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const MatrixShape& shape) {
    return stream << '[' << shape.Rows << " x " << shape.Columns << ']';
}

template <class T>
Matrix<T>::Matrix(int32_t rows, int32_t columns) {
    Reshape(rows, columns);
}

template <class T>
Matrix<T>::Matrix(int32_t rows, int32_t columns, T value) : Matrix(rows, columns) {
    Fill(value);
}

template <class T>
Matrix<T>::Matrix(const Matrix& other) {
    *this = other;
}

template <class T>
Matrix<T>::Matrix(Matrix&& other) noexcept {
    *this = std::move(other);
}

template <class T>
Matrix<T>& Matrix<T>::operator=(const Matrix& other) {
    if (this != &other && Resize(other.shape_)) {
        std::copy(other.Data(), other.Column(other.Columns()), Data());
    }
    return *this;
}

template <class T>
Matrix<T>& Matrix<T>::operator=(Matrix&& other) noexcept {
    if (this != &other) {
        storage_ = std::move(other.storage_);
        capacity_ = std::exchange(other.capacity_, 0);
        data_ = std::exchange(other.data_, &Detail::matrixScratch<T>);
        shape_ = std::exchange(other.shape_, {});
        paddedRows_ = std::exchange(other.paddedRows_, 0);
        paddedColumns_ = std::exchange(other.paddedColumns_, 0);
    }
    return *this;
}

template <class T>
bool Matrix<T>::Reshape(int64_t rows, int64_t columns) {
    if (!IsValidMatrixSize(rows, columns)) {
        ReportError(this, "Resize") << "Invalid size [" << rows << " x " << columns << "]";
        return false;
    }
    const auto paddedRows = static_cast<int32_t>(PadMatrixExtent(rows));
    const auto paddedColumns = static_cast<int32_t>(PadMatrixExtent(columns));
    const size_t needed = static_cast<size_t>(paddedRows) * static_cast<size_t>(paddedColumns);
    if (needed > capacity_) {
        MatrixStorage storage = AllocateMatrixStorage(needed * sizeof(T));
        if (!storage) {
            ReportError(this, "Resize") << "Could not allocate [" << rows << " x " << columns << "]";
            return false;
        }
        storage_ = std::move(storage);
        capacity_ = needed;
        data_ = static_cast<T*>(storage_.get());
    }
    shape_ = {static_cast<int32_t>(rows), static_cast<int32_t>(columns)};
    paddedRows_ = paddedRows;
    paddedColumns_ = paddedColumns;
    return true;
}

template <class T>
void Matrix<T>::Fill(T value) {
    std::fill(Data(), Column(Columns()), value);
}

template <class T>
void Matrix<T>::SetRows(int32_t firstRow, int32_t rowCount, const T* values) {
    if (IsEmpty()) {
        return;
    }
    // Columns a whole number of pages apart, as those of 1024 rows, put a band's lines of every column into one set of
    // the first-level cache: a host's write of 1024 rows of 32 took twice as long in bands as down the columns. Nearer
    // columns, long rows went faster in bands (128 rows of 1000 in 0.85 of the time), and short ones as fast.
    if (paddedRows_ * sizeof(T) % kPageBytes == 0) {
        Transpose<Walk::TargetInOrder>(values, Columns(), data_ + firstRow, paddedRows_, rowCount, Columns());
    } else {
        Transpose<Walk::SourceInOrder>(values, Columns(), data_ + firstRow, paddedRows_, rowCount, Columns());
    }
}

template <class T>
void Matrix<T>::GetRows(int32_t firstRow, int32_t rowCount, T* values) const {
    if (!IsEmpty()) {
        Transpose<Walk::SourceInOrder, T>(data_ + firstRow, paddedRows_, values, Columns(), Columns(), rowCount);
    }
}

template <class T>
Matrix<T> Matrix<T>::operator*(T factor) const {
    Matrix result(shape_);
    const auto scale = [factor](T x) { return x * factor; };
    Transform(result, scale, *this);
    return result;
}

template <class T>
Matrix<T>& Matrix<T>::operator+=(const Matrix& other) {
    if (shape_ != other.shape_) {
        ReportError(this) << "Invalid shapes: " << shape_ << " and " << other.shape_;
        return *this;
    }
    Transform(*this, std::plus<T>(), *this, other);
    return *this;
}

template <class T>
bool Matrix<T>::SetLerp(const Matrix& a, const Matrix& b, float t) {
    if (a.shape_ != b.shape_) {
        ReportError(this) << "Invalid matrix sizes " << a.shape_ << " and " << b.shape_;
        return false;
    }
    if (!Resize(a.shape_)) {
        return false;
    }
    const auto lerp = [t](T x, T y) { return x + (y - x) * t; };
    Transform(*this, lerp, a, b);
    return true;
}

template class Matrix<float>;
template class Matrix<int>;

}  // namespace Brackenwold::Engine::Eigen
