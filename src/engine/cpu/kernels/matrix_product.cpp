#include "engine/cpu/kernels/matrix_product.h"

#include "engine/cpu/operations.h"
#include "engine/lanes.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;
using Out = Operations::Out;
using ::Eigen::ColMajor;
using ::Eigen::Index;
using ::Eigen::RowMajor;

/// Has Eigen's product pack its operands in the workspace. Its public interface would take up to 256 KiB of the
/// host's stack, or allocate, on every call.
class Blocking : public ::Eigen::internal::level3_blocking<float, float> {
public:
    bool Prepare(ProductSize size, Workspace& workspace) {
        m_mc = size.rows;
        m_nc = size.columns;
        m_kc = size.depth;
        ::Eigen::internal::computeProductBlockingSizes<float, float, 1>(m_kc, m_mc, m_nc, Index{1});
        if (!workspace.packedLeft.Resize(m_mc, m_kc) || !workspace.packedRight.Resize(m_kc, m_nc)) {
            return false;
        }
        m_blockA = workspace.packedLeft.Data();
        m_blockB = workspace.packedRight.Data();
        return true;
    }
};

template <int LeftOrder, int RightOrder>
void RunProduct(Out out, In left, In right, ProductSize size, Blocking& blocking) {
    ::Eigen::internal::general_matrix_matrix_product<Index, float, LeftOrder, false, float, RightOrder, false, ColMajor,
                                                     1>::run(size.rows, size.columns, size.depth, left.Data(),
                                                             left.OuterStride(), right.Data(), right.OuterStride(),
                                                             out.Data(), 1, out.OuterStride(), 1.0f, blocking);
}

/// Computes the padding rows too: whole vectors are faster than a ragged edge.
bool SetProduct(Out out, MatrixShape shape, In left, In right, Transposed transposed, Workspace& workspace) {
    const int depth = transposed == Transposed::Left ? left.Rows() : left.Columns();
    return Operations::SetConstant(out, shape, 0.0f) &&
           AddProduct(out, left, right, transposed, {out.PaddedRows(), shape.Columns, depth}, workspace);
}

/// One dot product for each column of `matrix`, which needs no packing.
bool SetRowProduct(Out out, In row, In matrix, Workspace& workspace) {
    FloatMatrix& dense = workspace.first;
    if (!dense.Resize(row.Columns(), 1) || !Operations::SetConstant(out, {1, matrix.Columns()}, 0.0f)) {
        return false;
    }
    for (int column = 0; column < row.Columns(); column += kLaneCount) {
        Store(dense.Data() + column, Gather(row.Column(column), kMatrixPadding));
    }
    using Weights = ::Eigen::Map<const ::Eigen::MatrixXf, ::Eigen::Unaligned, ::Eigen::OuterStride<>>;
    using Result = ::Eigen::Map<::Eigen::VectorXf, ::Eigen::Unaligned, ::Eigen::InnerStride<kMatrixPadding>>;
    const Weights weights(matrix.Data(), matrix.Rows(), matrix.Columns(), matrix.OuterStride());
    Result(out.Data(), out.Columns()).noalias() +=
        weights.transpose() * ::Eigen::VectorXf::Map(dense.Data(), dense.Rows());
    return true;
}

}  // namespace

bool AddProduct(Out out, In left, In right, Transposed transposed, ProductSize size, Workspace& workspace) {
    if (size.rows == 0 || size.columns == 0 || size.depth == 0) {
        return true;
    }
    Blocking blocking;
    if (!blocking.Prepare(size, workspace)) {
        return false;
    }
    switch (transposed) {
        case Transposed::Neither:
            RunProduct<ColMajor, ColMajor>(out, left, right, size, blocking);
            break;
        case Transposed::Left:
            RunProduct<RowMajor, ColMajor>(out, left, right, size, blocking);
            break;
        case Transposed::Right:
            RunProduct<ColMajor, RowMajor>(out, left, right, size, blocking);
            break;
    }
    return true;
}

bool Operations::SetMatMul(Out out, In a, In b, Workspace& workspace) {
    if (a.Columns() != b.Rows()) {
        return Refuse("Invalid matrix sizes ", a, b);
    }
    if (a.Rows() == 1 && !b.IsEmpty()) {
        return SetRowProduct(out, a, b, workspace);
    }
    return SetProduct(out, {a.Rows(), b.Columns()}, a, b, Transposed::Neither, workspace);
}

bool Operations::MatMulGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace) {
    return (!to.IsWanted(0) || SetProduct(to.Send(0), a.Shape(), grad, b, Transposed::Right, workspace)) &&
           (!to.IsWanted(1) || SetProduct(to.Send(1), b.Shape(), a, grad, Transposed::Left, workspace));
}

}  // namespace Brackenwold::Engine::Eigen
