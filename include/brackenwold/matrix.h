#pragma once

#include <cstdint>

#include "brackenwold/object.h"

namespace Brackenwold {

/// A number whose `Tag` says what it counts.
template <class Tag, class Number>
class StrongNumber {
public:
    constexpr StrongNumber(Number value = {}) : value_(value) {}
    constexpr operator Number() const { return value_; }

private:
    Number value_;
};

struct MatrixIndexParam;
using MatrixIndex = StrongNumber<MatrixIndexParam, int>;

/// A matrix of floats. A call with a bad index, size or capacity is logged and changes nothing.
class BRACKENWOLD_API IMatrix : public Interface<IMatrix, IObject> {
public:
    /// Results of graph nodes are read-only: they refuse `SetValue` and `Resize`.
    virtual bool IsReadOnly() const = 0;
    virtual MatrixIndex RowCount() const = 0;
    virtual MatrixIndex ColCount() const = 0;
    /// An index out of range yields a meaningless value and is not logged.
    virtual float GetValue(MatrixIndex row, MatrixIndex column) const = 0;
    /// Copies one row into `buffer`, which has room for `capacity` floats.
    virtual void GetRow(MatrixIndex row, float* buffer, int32_t capacity) const = 0;
    /// Copies all values, row after row, into `buffer`, which has room for `capacity` floats.
    virtual void GetBuffer(float* buffer, int32_t capacity) const = 0;
    virtual void SetValue(MatrixIndex row, MatrixIndex column, float value) = 0;
    /// A new size sets every value to 0; the same size keeps the values.
    virtual void Resize(MatrixIndex rows, MatrixIndex columns) = 0;
};

/// A writable matrix of zeros, or null when the size is negative or cannot be allocated.
BRACKENWOLD_API ObjectPtr<IMatrix> CreateMatrix(MatrixIndex rows, MatrixIndex columns);

}  // namespace Brackenwold
