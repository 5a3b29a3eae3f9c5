#include "engine/cpu/kernels/matrix_product.h"

#include <algorithm>

#include "engine/cpu/operations.h"
#include "engine/cpu/share_out.h"
#include "engine/lanes.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;
using Out = Operations::Out;
using ::Eigen::ColMajor;
using ::Eigen::Index;
using ::Eigen::RowMajor;

using Traits = ::Eigen::internal::gebp_traits<float, float>;

/// Has Eigen's product pack its operands in the workspace. Its public interface would take up to 256 KiB of the
/// host's stack, or allocate, on every call.
///
/// Eigen cuts the depth of the sums by the depth alone, and a block of the output that starts at a whole number of
/// its register tiles meets the same kernels as in the whole product: so the block gets the very values that the
/// whole would give it.
class Blocking : public ::Eigen::internal::level3_blocking<float, float> {
public:
    /// Without the workspace: just the sizes of the blocks of the depth, the rows and the columns.
    explicit Blocking(ProductSize size) {
        m_mc = size.rows;
        m_nc = size.columns;
        m_kc = size.depth;
        ::Eigen::internal::computeProductBlockingSizes<float, float, 1>(m_kc, m_mc, m_nc, Index{1});
    }

    bool Prepare(Workspace& workspace) {
        if (!workspace.packedLeft.Resize(m_mc, m_kc) || !workspace.packedRight.Resize(m_kc, m_nc)) {
            return false;
        }
        m_blockA = workspace.packedLeft.Data();
        m_blockB = workspace.packedRight.Data();
        return true;
    }
};

/// A matrix as Eigen's product reads it.
struct Operand {
    const float* data;
    Index stride;
};

template <int LeftOrder, int RightOrder>
void RunProduct(float* out, Index outStride, Operand left, Operand right, ProductSize size, Blocking& blocking) {
    ::Eigen::internal::general_matrix_matrix_product<Index, float, LeftOrder, false, float, RightOrder, false, ColMajor,
                                                     1>::run(size.rows, size.columns, size.depth, left.data,
                                                             left.stride, right.data, right.stride, out, 1, outStride,
                                                             1.0f, blocking);
}

/// The right factor of a product in a pass of a chain's block, packed as Eigen's product packs it. Every pass of the
/// block multiplies its rows by the same factors, which nothing changes while the block runs: so the first pass that
/// meets one packs it, and the later ones find it by its place and shape. Null where it cannot be packed.
const float* PackRightOnce(Operand rhs, ProductSize size, Workspace& workspace) {
    using RhsMapper = ::Eigen::internal::const_blas_data_mapper<float, Index, ColMajor>;
    for (size_t i = 0; i < workspace.packedRightCount; ++i) {
        const PackedRight& packed = workspace.packedRights[i];
        if (packed.source == rhs.data && packed.stride == rhs.stride && packed.depth == size.depth &&
            packed.columns == size.columns) {
            return packed.values.Data();
        }
    }
    if (workspace.packedRightCount == workspace.packedRights.size()) {
        workspace.packedRights.emplace_back();
    }
    PackedRight& packed = workspace.packedRights[workspace.packedRightCount];
    if (!packed.values.Resize(size.depth, size.columns)) {
        return nullptr;
    }
    ++workspace.packedRightCount;
    packed.source = rhs.data;
    packed.stride = rhs.stride;
    packed.depth = size.depth;
    packed.columns = size.columns;
    ::Eigen::internal::gemm_pack_rhs<float, Index, RhsMapper, Traits::nr, ColMajor> pack;
    pack(packed.values.Data(), RhsMapper(rhs.data, rhs.stride), size.depth, size.columns);
    return packed.values.Data();
}

/// What `RunProduct` does where Eigen's blocking takes the depth and the columns whole, as a pass's product of a few
/// rows by a factor of the cache's size does, but with the right factor of `PackRightOnce`: the same kernels on the
/// same packed values, so the same values. False, with nothing done, where the blocking cuts the depth or the columns.
bool RunProductPackedOnce(float* out, Index outStride, Operand lhs, Operand rhs, ProductSize size, Blocking& blocking,
                          Workspace& workspace) {
    if (blocking.kc() < size.depth || blocking.nc() < size.columns) {
        return false;
    }
    const float* packedRight = PackRightOnce(rhs, size, workspace);
    if (!packedRight) {
        return false;
    }
    using LhsMapper = ::Eigen::internal::const_blas_data_mapper<float, Index, ColMajor>;
    using ResMapper = ::Eigen::internal::blas_data_mapper<float, Index, ColMajor, ::Eigen::Unaligned, 1>;
    ::Eigen::internal::gemm_pack_lhs<float, Index, LhsMapper, Traits::mr, Traits::LhsProgress,
                                     Traits::LhsPacket4Packing, ColMajor>
        packLeft;
    ::Eigen::internal::gebp_kernel<float, float, Index, ResMapper, Traits::mr, Traits::nr, false, false> kernel;
    const LhsMapper left(lhs.data, lhs.stride);
    const ResMapper result(out, outStride, 1);
    const Index step = std::min<Index>(size.rows, blocking.mc());
    for (Index row = 0; row < size.rows; row += step) {
        const Index rows = std::min<Index>(row + step, size.rows) - row;
        packLeft(blocking.blockA(), left.getSubMapper(row, 0), size.depth, rows);
        kernel(result.getSubMapper(row, 0), blocking.blockA(), packedRight, rows, size.depth, size.columns, 1.0f);
    }
    return true;
}

/// The rows of a panel of a product's block of columns that another thread may take: two register tiles, so that a
/// thread that takes a panel of another's block does not pack the block's right factor for a few rows alone.
const int kRowsPerPanel = 2 * Traits::mr;

/// Zeros the first `rows` of `columns` columns from `target` with vector stores. In a row window each column's part is
/// a few vectors, for which a call of `memset` costs more than the stores; the compiler, which would make the loop one,
/// does not see that the vector is zero.
void ClearColumns(float* target, Index stride, int rows, int columns) {
    Lanes zero = Splat(0);
#if defined(__SSE2__)
    asm("" : "+v"(zero));
#endif
    const int whole = rows / kLaneCount * kLaneCount;
    for (int column = 0; column < columns; ++column) {
        float* values = target + column * stride;
        for (int row = 0; row < whole; row += kLaneCount) {
            Store(values + row, zero);
        }
        for (int row = whole; row < rows; ++row) {
            values[row] = 0.0f;
        }
    }
}

/// Sets the first `rows` of `columns` columns from `target` to the values of `row` from its column `first` on, one
/// value a column, or with `adds` adds those values to them.
void SpreadRow(float* target, Index stride, int rows, int columns, In row, int first, bool adds) {
    const int whole = rows / kLaneCount * kLaneCount;
    for (int column = 0; column < columns; ++column) {
        const float value = row.Column(first + column)[0];
        float* values = target + column * stride;
        for (int r = 0; r < whole; r += kLaneCount) {
            Store(values + r, adds ? Load(values + r) + Splat(value) : Splat(value));
        }
        for (int r = whole; r < rows; ++r) {
            values[r] = adds ? values[r] + value : value;
        }
    }
}

/// Runs `product`, which adds to the first `rows` of `columns` columns from `target`, with those first cleared where
/// `clears` says so, or set to the values of `startRow` from its column `firstColumn` on. Eigen adds each depth
/// block's sums to the output. Where there is one (`inOneDepthBlock`), a row in its place adds to the whole sum, as the
/// row added afterwards would; where there are more, the row is added afterwards.
template <class Product>
void WithStart(float* target, Index stride, int rows, int columns, bool clears, const FloatMatrix* startRow,
               int firstColumn, bool inOneDepthBlock, Product&& product) {
    const bool startsWithRow = startRow && inOneDepthBlock;
    if (startsWithRow) {
        SpreadRow(target, stride, rows, columns, *startRow, firstColumn, false);
    } else if (clears || startRow) {
        ClearColumns(target, stride, rows, columns);
    }
    product();
    if (startRow && !startsWithRow) {
        SpreadRow(target, stride, rows, columns, *startRow, firstColumn, true);
    }
}

/// Where the block of `range` of an output starts.
float* BlockStart(Out out, bool byRows, Range range) {
    return out.Data() + (byRows ? range.begin : range.begin * Index{out.OuterStride()});
}

/// The part of a product that gives the rows or the columns of `range`, into `target`, where that part starts, with
/// `stride` between its columns. With `startRow`, that part is set to the row plus the product, as the sum of the
/// cleared product and the row would give it. `inPass` says that the block is a pass of a chain's block, whose right
/// factor `workspace` may keep packed from an earlier pass.
bool AddBlock(float* target, Index stride, In left, In right, Transposed transposed, ProductSize whole, bool byRows,
              Range range, bool clears, Workspace& workspace, const FloatMatrix* startRow, bool inPass) {
    ProductSize block = whole;
    Operand lhs{left.Data(), left.OuterStride()};
    Operand rhs{right.Data(), right.OuterStride()};
    if (byRows) {
        block.rows = range.Count();
        // A row of the left factor is a column of the matrix when it is transposed.
        lhs.data += transposed == Transposed::Left ? range.begin * lhs.stride : range.begin;
    } else {
        block.columns = range.Count();
        rhs.data += transposed == Transposed::Right ? range.begin : range.begin * rhs.stride;
    }
    Blocking blocking(block);
    if (!blocking.Prepare(workspace)) {
        return false;
    }
    WithStart(target, stride, block.rows, block.columns, clears, startRow, byRows ? 0 : range.begin,
              blocking.kc() >= block.depth, [&] {
                  switch (transposed) {
                      case Transposed::Neither:
                          if (!inPass || !RunProductPackedOnce(target, stride, lhs, rhs, block, blocking, workspace)) {
                              RunProduct<ColMajor, ColMajor>(target, stride, lhs, rhs, block, blocking);
                          }
                          break;
                      case Transposed::Left:
                          RunProduct<RowMajor, ColMajor>(target, stride, lhs, rhs, block, blocking);
                          break;
                      case Transposed::Right:
                          RunProduct<ColMajor, RowMajor>(target, stride, lhs, rhs, block, blocking);
                          break;
                  }
              });
    return true;
}

/// Adds the rows `rows` of `left` x `right` to the output at `target`: a panel of a block of `block.columns` columns,
/// whose first column `right` and `target` start at. Eigen's product packs the left factor's rows for each block of
/// the depth, and the right factor's columns, and adds each depth block's sums to the output in turn; so does this,
/// with the same kernels on the same packed values, so each value is what the whole product gives it. The right factor
/// is packed for all of the depth at once, where `packs` says so, and serves the later panels of the block that `own`
/// computes.
template <int LeftOrder, int RightOrder>
void AddPanel(float* target, Index stride, Operand left, Operand right, ProductSize block, Range rows, bool packs,
              Index depthBlock, Workspace& own) {
    using LhsMapper = ::Eigen::internal::const_blas_data_mapper<float, Index, LeftOrder>;
    using RhsMapper = ::Eigen::internal::const_blas_data_mapper<float, Index, RightOrder>;
    using ResMapper = ::Eigen::internal::blas_data_mapper<float, Index, ColMajor, ::Eigen::Unaligned, 1>;
    ::Eigen::internal::gemm_pack_lhs<float, Index, LhsMapper, Traits::mr, Traits::LhsProgress,
                                     Traits::LhsPacket4Packing, LeftOrder>
        packLeft;
    ::Eigen::internal::gemm_pack_rhs<float, Index, RhsMapper, Traits::nr, RightOrder> packRight;
    ::Eigen::internal::gebp_kernel<float, float, Index, ResMapper, Traits::mr, Traits::nr, false, false> kernel;
    const LhsMapper lhs(left.data, left.stride);
    const RhsMapper rhs(right.data, right.stride);
    const ResMapper result(target, stride, 1);
    float* packedRight = own.packedRight.Data();
    if (packs) {
        for (Index depth = 0; depth < block.depth; depth += depthBlock) {
            packRight(packedRight + depth * block.columns, rhs.getSubMapper(depth, 0),
                      std::min<Index>(depthBlock, block.depth - depth), block.columns);
        }
    }
    for (Index depth = 0; depth < block.depth; depth += depthBlock) {
        const Index part = std::min<Index>(depthBlock, block.depth - depth);
        packLeft(own.packedLeft.Data(), lhs.getSubMapper(rows.begin, depth), part, rows.Count());
        kernel(result.getSubMapper(rows.begin, 0), own.packedLeft.Data(), packedRight + depth * block.columns,
               rows.Count(), part, block.columns, 1.0f);
    }
}

/// The rows `rows` of the columns `range` of a product, cleared first or started with its row as `AddBlock` does. Its
/// right factor is packed in `own` where `packs` says so, as `AddPanel` packs it.
bool AddPanelOf(Out out, In left, In right, Transposed transposed, ProductSize whole, Range range, Range rows,
                bool packs, bool clears, const FloatMatrix* startRow, Workspace& own) {
    ProductSize block = whole;
    block.columns = range.Count();
    const Operand lhs{left.Data(), left.OuterStride()};
    Operand rhs{right.Data(), right.OuterStride()};
    rhs.data += transposed == Transposed::Right ? range.begin : range.begin * rhs.stride;
    float* target = BlockStart(out, false, range);
    const Index stride = out.OuterStride();
    const Index depthBlock = Blocking(block).kc();
    WithStart(target + rows.begin, stride, rows.Count(), block.columns, clears, startRow, range.begin,
              depthBlock >= block.depth, [&] {
                  switch (transposed) {
                      case Transposed::Neither:
                          AddPanel<ColMajor, ColMajor>(target, stride, lhs, rhs, block, rows, packs, depthBlock, own);
                          break;
                      case Transposed::Left:
                          AddPanel<RowMajor, ColMajor>(target, stride, lhs, rhs, block, rows, packs, depthBlock, own);
                          break;
                      case Transposed::Right:
                          AddPanel<ColMajor, RowMajor>(target, stride, lhs, rhs, block, rows, packs, depthBlock, own);
                          break;
                  }
              });
    return true;
}

/// Computes the padding rows too: whole vectors are faster than a ragged edge.
bool SetProduct(Out out, MatrixShape shape, In left, In right, Transposed transposed, Workspace& workspace) {
    const int depth = transposed == Transposed::Left ? left.Rows() : left.Columns();
    if (depth == 0 || shape.ElementCount() == 0) {
        return Operations::SetConstant(out, shape, 0.0f);
    }
    return out.Resize(shape) &&
           AddProduct(out, left, right, transposed, {out.PaddedRows(), shape.Columns, depth}, workspace, true);
}

/// One dot product for each column of `matrix`, which needs no packing. With `start`, a row of that width, each is
/// added to its value rather than to zero, as the sum of the product and that row would give it.
bool SetRowProduct(Out out, In row, In matrix, Workspace& workspace, const FloatMatrix* start = nullptr) {
    FloatMatrix& dense = workspace.first;
    if (!dense.Resize(row.Columns(), 1) ||
        !(start ? Operations::SetCopy(out, *start) : Operations::SetConstant(out, {1, matrix.Columns()}, 0.0f))) {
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

/// `AddProduct`, which with `startRow` sets that part of `out` to the row plus the product.
bool AddProductTo(Out out, In left, In right, Transposed transposed, ProductSize size, Workspace& workspace,
                  bool clears, const FloatMatrix* startRow) {
    if (size.rows == 0 || size.columns == 0 || size.depth == 0) {
        return true;
    }
    if (const Range* window = ShareOut::RowWindow()) {
        const Range rows{std::min(window->begin, size.rows), std::min(window->end, size.rows)};
        return rows.Count() == 0 || AddBlock(BlockStart(out, true, rows), out.OuterStride(), left, right, transposed,
                                             size, true, rows, clears, workspace, startRow, true);
    }
    const bool byRows = SplitsByRows(size.rows, size.columns);
    const Extent extent = byRows ? Extent{size.rows, kProductTile.rows} : Extent{size.columns, kProductTile.columns};
    const double work = static_cast<double>(size.rows) * size.columns * size.depth * Operations::kWorkPerMultiplyAdd;
    // A block packs at most its rows, and its columns, by the depth of Eigen's blocks, which the depth alone sets.
    const auto sizeBlocks = [&](int most, Workspace& own) {
        ProductSize block = size;
        (byRows ? block.rows : block.columns) = most;
        Blocking blocking(block);
        return blocking.Prepare(own) && own.packedLeft.Resize(block.rows, blocking.kc()) &&
               own.packedRight.Resize(blocking.kc(), block.columns);
    };
    // A product whose blocks of columns have rows enough shares each block's row panels among the threads, so that
    // those that finish first take some of a block that runs slowly; it needs no shares kept.
    const Extent panels{size.rows, kRowsPerPanel};
    if (!byRows && ShareOut::SharesPanels(extent, work, panels)) {
        // A panel packs its rows by the depth of Eigen's blocks, which the depth alone sets, and a block's right
        // factor for all of the depth.
        const auto sizePanels = [&](int most, int mostPanel, Workspace& own) {
            return own.packedLeft.Resize(mostPanel, Blocking({size.rows, most, size.depth}).kc()) &&
                   own.packedRight.Resize(size.depth, most);
        };
        return ShareOut::ForSharedPanels(
            workspace, extent, work, panels, sizePanels, [&](Range range, Range rows, bool packs, Workspace& own) {
                return AddPanelOf(out, left, right, transposed, size, range, rows, packs, clears, startRow, own);
            });
    }
    return ShareOut::ForBalancedBlocks(
        workspace, extent, work, out.Data(), sizeBlocks, [&](Range range, Workspace& own) {
            return AddBlock(BlockStart(out, byRows, range), out.OuterStride(), left, right, transposed, size, byRows,
                            range, clears, own, startRow, false);
        });
}

}  // namespace

const ProductTile kProductTile = {Traits::mr, Traits::nr};

bool SumsAsWhole(int begin, int end, int rows) {
    const auto rest = [](int count) { return count % Traits::mr; };
    // Tiles of two or more vectors sum each element in one register, as a whole tile does.
    const auto inWholeSums = [&](int count) {
        return rest(count) == 0 || (rest(count) % Traits::LhsProgress == 0 && rest(count) >= 2 * Traits::LhsProgress);
    };
    if (end < rows || inWholeSums(rows)) {
        return inWholeSums(end - begin);
    }
    return rest(end - begin) == rest(rows);
}

double SecondLevelCacheBytes() {
    static const auto bytes = static_cast<double>(::Eigen::l2CacheSize());
    return bytes;
}

bool AddProduct(Out out, In left, In right, Transposed transposed, ProductSize size, Workspace& workspace,
                bool clears) {
    return AddProductTo(out, left, right, transposed, size, workspace, clears, nullptr);
}

bool Operations::AddsRowToProduct(In row, In a, In b) {
    // Other products take other kernels, and refusals come from the two operations apart.
    return a.Rows() > 0 && a.Columns() > 0 && a.Columns() == b.Rows() && b.Columns() > 0 && row.Rows() == 1 &&
           row.Columns() == b.Columns();
}

bool Operations::SetRowPlusProduct(Out out, In row, In a, In b, Workspace& workspace) {
    if (a.Rows() == 1) {
        return SetRowProduct(out, a, b, workspace, &row);
    }
    return out.Resize(a.Rows(), b.Columns()) &&
           AddProductTo(out, a, b, Transposed::Neither, {out.PaddedRows(), b.Columns(), a.Columns()}, workspace, false,
                        &row);
}

bool Operations::SetRowPlusProductRows(Out block, In row, In a, In b, const Range& rows, Workspace& workspace) {
    // The rows start at a whole register tile, where the blocks of the whole product may start too.
    return block.Resize(rows.Count(), b.Columns()) &&
           AddBlock(block.Data(), block.OuterStride(), a, b, Transposed::Neither,
                    {static_cast<int>(PadMatrixExtent(a.Rows())), b.Columns(), a.Columns()}, true, rows, false,
                    workspace, &row, true);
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
