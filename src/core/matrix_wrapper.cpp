/*
 * Lets the host read a float matrix and, unless it is read-only, change it, whether the matrix is
 * the wrapper's own or someone else's. Reads go through `matrix_` and writes through `writable_`,
 * which is null for a read-only wrapper and otherwise points to the same matrix. Arguments that
 * fail a check here are reported and change nothing.
 */
#include "core/matrix_wrapper.h"

namespace Brackenwold {

bool MatrixWrapper::ValidateParameters(const MatrixWrapperCInfo& info) {
    if (info.ReadOnlyMatrix && info.ReadWriteMatrix) {
        ReportError<MatrixWrapper>() << "Can't have both a read only and read / write matrix";
        return false;
    }
    return true;
}

MatrixWrapper::MatrixWrapper(const MatrixWrapperCInfo& info) {
    if (info.ReadOnlyMatrix) {
        SetReadOnlyTarget(*info.ReadOnlyMatrix);
    } else if (info.ReadWriteMatrix) {
        matrix_ = writable_ = info.ReadWriteMatrix;
    }
}

void MatrixWrapper::GetRow(MatrixIndex row, float* buffer, int32_t capacity) const {
    if (row < 0 || row >= RowCount()) {
        ReportError(this) << "Invalid row index. Got " << row << ", expected in the range [0.." << RowCount() << ")";
    } else if (CheckBuffer(buffer, capacity, ColCount())) {
        matrix_->GetRows(row, 1, buffer);
    }
}

// Fills the buffer row by row, although the matrix is stored by columns: of a 2 x 3 matrix,
// element (1, 0) lands in buffer[3].
void MatrixWrapper::GetBuffer(float* buffer, int32_t capacity) const {
    if (CheckBuffer(buffer, capacity, matrix_->Shape().ElementCount())) {
        matrix_->GetRows(0, RowCount(), buffer);
    }
}

void MatrixWrapper::SetValue(MatrixIndex row, MatrixIndex column, float value) {
    if (IsReadOnly()) {
        ReportError(this) << "Cannot set value because this matrix is read only";
    } else if (row < 0 || row >= RowCount()) {
        ReportError(this) << "Invalid row index. Expected in the range [0.." << RowCount() << "), got " << row
                          << ". Did you forget to Resize() the matrix?";
    } else if (column < 0 || column >= ColCount()) {
        ReportError(this) << "Invalid col index. Expected in the range [0.." << ColCount() << "), got " << column
                          << ". Did you forget to Resize() the matrix?";
    } else {
        writable_->Column(column)[row] = value;
    }
}

// An unchanged shape keeps the values. A new one sets every element to zero, so nothing of the old
// content carries over.
void MatrixWrapper::Resize(MatrixIndex rows, MatrixIndex columns) {
    if (IsReadOnly()) {
        ReportError(this) << "Cannot resize because this matrix is read only";
    } else if (writable_->Shape() != MatrixShape{rows, columns} && writable_->Resize(rows, columns)) {
        writable_->Fill(0.0f);
    }
}

void MatrixWrapper::Detach() {
    // With a single reference nobody else can look at the values later, so the copy is skipped. If
    // the wrapper already shows `own_`, the assignment does nothing.
    if (GetRefCount() > 1) {
        own_ = *matrix_;
    }
    matrix_ = &own_;
    // A writable wrapper stays writable, but its writes now reach only its own matrix.
    if (writable_) {
        writable_ = &own_;
    }
}

bool MatrixWrapper::CheckBuffer(const float* buffer, int32_t capacity, int64_t needed, SourceLocation where) const {
    if (needed > capacity) {
        ReportError(this, where) << "Invalid buffer count of " << capacity << ". Buffer should have space for at least "
                                 << needed << " floats";
        return false;
    }
    // A null buffer passes only with a capacity of 0, and then nothing is needed either.
    if (!buffer && capacity > 0) {
        ReportError(this, where) << "Invalid buffer";
        return false;
    }
    return true;
}

}  // namespace Brackenwold
