/*
 * Creates matrices and gives hosts element, row and whole-buffer access to them through handles.
 * The flat functions take 64-bit rows and columns but use only the low 32 bits of each.
 */
#include "brackenwold/c/core.h"
#include "brackenwold/matrix.h"
#include "capi/boundary.h"
#include "core/matrix_wrapper.h"

using namespace Brackenwold;

namespace {

MatrixIndex Low32Bits(int64_t index) {
    // The low half is read as a signed number: 4294967297 becomes 1 and 4294967295 becomes -1.
    return static_cast<int32_t>(index);
}

}  // namespace

ObjectPtr<IMatrix> Brackenwold::CreateMatrix(MatrixIndex rows, MatrixIndex columns) {
    const ObjectPtr<MatrixWrapper> matrix = CreateGuarded<MatrixWrapper>(MatrixWrapperCInfo{});
    if (!matrix) {
        return nullptr;
    }
    matrix->Resize(rows, columns);
    // The resize gives no result that is used here, so success is judged by the shape. If it is
    // not exactly the requested one, the new matrix is released and the caller gets null.
    return matrix->GetMatrix().Shape() == MatrixShape{rows, columns} ? matrix : nullptr;
}

Handle Matrix_CreateInstance(int64_t rows, int64_t columns) {
    return ToFlat(CreateMatrix(Low32Bits(rows), Low32Bits(columns)));
}

int32_t Matrix_IsReadOnly(Handle matrix) {
    return Call<IMatrix>(matrix, [](IMatrix& m) { return m.IsReadOnly(); });
}

int64_t Matrix_RowCount(Handle matrix) {
    return Call<IMatrix>(matrix, [](IMatrix& m) { return m.RowCount(); });
}

int64_t Matrix_ColCount(Handle matrix) {
    return Call<IMatrix>(matrix, [](IMatrix& m) { return m.ColCount(); });
}

float Matrix_GetValue(Handle matrix, int64_t row, int64_t column) {
    return Call<IMatrix>(matrix, [&](IMatrix& m) { return m.GetValue(Low32Bits(row), Low32Bits(column)); });
}

void Matrix_GetRow(Handle matrix, int64_t row, float* buffer, int32_t count) {
    // Only the row is narrowed; the count is already 32 bits wide and goes on unchanged with the
    // buffer.
    Call<IMatrix>(matrix, [&](IMatrix& m) { m.GetRow(Low32Bits(row), buffer, count); });
}

void Matrix_GetBuffer(Handle matrix, float* buffer, int32_t count) {
    Call<IMatrix>(matrix, [&](IMatrix& m) { m.GetBuffer(buffer, count); });
}

void Matrix_SetValue(Handle matrix, int64_t row, int64_t column, float value) {
    Call<IMatrix>(matrix, [&](IMatrix& m) { m.SetValue(Low32Bits(row), Low32Bits(column), value); });
}

void Matrix_Resize(Handle matrix, int64_t rows, int64_t columns) {
    Call<IMatrix>(matrix, [&](IMatrix& m) { m.Resize(Low32Bits(rows), Low32Bits(columns)); });
}
