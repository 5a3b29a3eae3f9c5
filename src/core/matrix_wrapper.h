#pragma once

#include "brackenwold/matrix.h"
#include "core/matrix.h"
#include "core/object.h"
#include "core/report.h"

namespace Brackenwold {

/// At most one of the two. With neither, the wrapper has a matrix of its own.
struct MatrixWrapperCInfo {
    const FloatMatrix* ReadOnlyMatrix = nullptr;
    FloatMatrix* ReadWriteMatrix = nullptr;
};

/// Shows a matrix to the host. A host may hold the wrapper for longer than a wrapped matrix lives, so whoever owns
/// that matrix calls `Detach` before it goes.
class MatrixWrapper final : public Implements<MatrixWrapper, Object, IMatrix> {
public:
    static bool ValidateParameters(const MatrixWrapperCInfo& info);
    explicit MatrixWrapper(const MatrixWrapperCInfo& info = {});

    bool IsReadOnly() const override { return writable_ == nullptr; }
    MatrixIndex RowCount() const override { return matrix_->Rows(); }
    MatrixIndex ColCount() const override { return matrix_->Columns(); }
    float GetValue(MatrixIndex row, MatrixIndex column) const override { return (*matrix_)(row, column); }
    void GetRow(MatrixIndex row, float* buffer, int32_t capacity) const override;
    void GetBuffer(float* buffer, int32_t capacity) const override;
    void SetValue(MatrixIndex row, MatrixIndex column, float value) override;
    void Resize(MatrixIndex rows, MatrixIndex columns) override;

    const FloatMatrix& GetMatrix() const { return *matrix_; }
    /// Null when the wrapper is read-only.
    FloatMatrix* GetWritableMatrix() { return writable_; }

    /// From now on shows `matrix`, read-only.
    void SetReadOnlyTarget(const FloatMatrix& matrix) {
        matrix_ = &matrix;
        writable_ = nullptr;
    }
    /// Stops referring to the wrapped matrix. If anyone else holds the wrapper, it keeps a copy of the values.
    void Detach();

private:
    bool CheckBuffer(const float* buffer, int32_t capacity, int64_t needed, SourceLocation where = {}) const;

    FloatMatrix own_;
    const FloatMatrix* matrix_ = &own_;
    FloatMatrix* writable_ = &own_;
};

}  // namespace Brackenwold
