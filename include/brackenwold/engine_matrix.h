#pragma once

// The matrix that operations compute on, for code that records them itself: a node of the host's own, or one that
// reads a context's results. Hosts that only run graphs see matrices through `IMatrix`.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <utility>

#include "brackenwold/export.h"

namespace Brackenwold::Engine::Eigen {

struct MatrixShape {
    int32_t Rows = 0;
    int32_t Columns = 0;

    int64_t ElementCount() const { return int64_t{Rows} * Columns; }
    friend bool operator==(const MatrixShape&, const MatrixShape&) = default;
};

/// Writes "[rows x columns]".
BRACKENWOLD_API std::ostream& operator<<(std::ostream& stream, const MatrixShape& shape);

/// Rows and columns are stored in multiples of this: one 256-bit vector of floats.
inline constexpr int32_t kMatrixPadding = 8;
/// The boundary at which a matrix's storage starts.
inline constexpr size_t kMatrixAlignment = 64;

constexpr int64_t PadMatrixExtent(int64_t extent) {
    return (extent + kMatrixPadding - 1) / kMatrixPadding * kMatrixPadding;
}

/// Whether a matrix of that size can exist: no extent is negative and every padded element has a 32-bit index.
constexpr bool IsValidMatrixSize(int64_t rows, int64_t columns) {
    constexpr int64_t kMaxExtent = INT32_MAX - kMatrixPadding;
    return rows >= 0 && columns >= 0 && rows <= kMaxExtent && columns <= kMaxExtent &&
           PadMatrixExtent(rows) * PadMatrixExtent(columns) <= INT32_MAX;
}

namespace Detail {

/// Stands in for the elements of an empty matrix and for any index out of range. Each module has a cell of its own: an
/// exported one would be a unique symbol, which keeps the library from ever being unloaded.
template <class T>
alignas(kMatrixAlignment) __attribute__((visibility("hidden"))) inline T matrixScratch = 0;

}  // namespace Detail

/// Owns one block of a matrix's elements, or none.
class BRACKENWOLD_API MatrixStorage {
public:
    MatrixStorage() = default;
    explicit MatrixStorage(void* block) : block_(block) {}
    MatrixStorage(MatrixStorage&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    MatrixStorage& operator=(MatrixStorage&& other) noexcept {
        Free(std::exchange(block_, std::exchange(other.block_, nullptr)));
        return *this;
    }
    ~MatrixStorage() { Free(block_); }

    void* get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }

private:
    /// Null is left alone.
    static void Free(void* block);

    void* block_ = nullptr;
};

/// A dense matrix of `float` or `int`, stored column by column from a 64-byte boundary. The padding rows and columns
/// exist in the storage and may hold anything, NaN included.
///
/// A size that is invalid or cannot be allocated is logged and refused: `Resize` and assignment leave the matrix as it
/// was, and a constructor leaves it 0 x 0. A matrix is a plain value: use each from one thread at a time.
template <class T>
class BRACKENWOLD_API Matrix {
public:
    Matrix() = default;
    /// The elements are not initialised.
    Matrix(int32_t rows, int32_t columns);
    explicit Matrix(MatrixShape shape) : Matrix(shape.Rows, shape.Columns) {}
    Matrix(int32_t rows, int32_t columns, T value);

    Matrix(const Matrix& other);
    Matrix(Matrix&& other) noexcept;
    Matrix& operator=(const Matrix& other);
    Matrix& operator=(Matrix&& other) noexcept;

    /// The elements keep their values while the padded size stays, and are unspecified otherwise. Storage is only
    /// replaced to grow, so alternating sizes allocate nothing.
    [[nodiscard]] bool Resize(int64_t rows, int64_t columns) {
        return (rows == shape_.Rows && columns == shape_.Columns) || Reshape(rows, columns);
    }
    [[nodiscard]] bool Resize(MatrixShape shape) { return Resize(shape.Rows, shape.Columns); }

    MatrixShape Shape() const { return shape_; }
    int32_t Rows() const { return shape_.Rows; }
    int32_t Columns() const { return shape_.Columns; }
    bool IsEmpty() const { return shape_.Rows == 0 || shape_.Columns == 0; }
    int32_t PaddedRows() const { return paddedRows_; }
    int32_t PaddedColumns() const { return paddedColumns_; }
    /// The distance between the starts of adjacent columns.
    int32_t OuterStride() const { return paddedRows_ > 0 ? paddedRows_ : 1; }

    /// The first element; the scratch cell when there is no storage.
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    /// The first element of a column, unchecked.
    T* Column(int32_t column) { return data_ + ptrdiff_t{column} * paddedRows_; }
    const T* Column(int32_t column) const { return data_ + ptrdiff_t{column} * paddedRows_; }

    /// An index out of range reaches a scratch cell that all matrices of the module share.
    T& operator()(int32_t row, int32_t column) {
        return Contains(row, column) ? Column(column)[row] : Detail::matrixScratch<T>;
    }
    T operator()(int32_t row, int32_t column) const {
        return Contains(row, column) ? Column(column)[row] : Detail::matrixScratch<T>;
    }

    /// Sets every element, and the padding rows with them.
    void Fill(T value);

    /// Copy `rowCount` whole rows, starting at `firstRow`, from and to an array that holds them row after row. The
    /// rows must exist.
    void SetRows(int32_t firstRow, int32_t rowCount, const T* values);
    void GetRows(int32_t firstRow, int32_t rowCount, T* values) const;

    Matrix operator*(T factor) const;
    /// Unequal shapes are logged and change nothing.
    Matrix& operator+=(const Matrix& other);
    /// Becomes a + (b - a) * t; either operand may be this matrix. Unequal shapes are logged and change nothing.
    bool SetLerp(const Matrix& a, const Matrix& b, float t);

private:
    bool Contains(int32_t row, int32_t column) const {
        return row >= 0 && row < shape_.Rows && column >= 0 && column < shape_.Columns;
    }
    bool Reshape(int64_t rows, int64_t columns);

    MatrixStorage storage_;
    size_t capacity_ = 0;
    T* data_ = &Detail::matrixScratch<T>;
    MatrixShape shape_;
    int32_t paddedRows_ = 0;
    int32_t paddedColumns_ = 0;
};

extern template class Matrix<float>;
extern template class Matrix<int>;

}  // namespace Brackenwold::Engine::Eigen

namespace Brackenwold {

using FloatMatrix = Engine::Eigen::Matrix<float>;
using Engine::Eigen::MatrixShape;

}  // namespace Brackenwold
