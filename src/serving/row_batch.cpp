#include "serving/row_batch.h"

#include <algorithm>
#include <utility>

#include "engine/index_range.h"

namespace Brackenwold {
namespace {

/// The work of copying one value of a batch into an input's buffer, in the units of an operation's estimate, for
/// `IRowSharing`. The copy itself is quick; what repays sharing it out is that each thread then holds the rows that it
/// reads in the run, as after a host's write of the input. Serving 1024 controllers on 4 workers took 0.94 to 0.98 of
/// its time with this.
constexpr double kWorkPerCopiedValue = 5;

/// Rows `begin` to `end` into the columns of `to`, which `from` has too when there are any.
void CopyRows(const FloatMatrix& from, int64_t begin, int64_t end, FloatMatrix& to) {
    for (int32_t column = 0; begin < end && column < to.Columns(); ++column) {
        std::copy(from.Column(column) + begin, from.Column(column) + end, to.Column(column) + begin);
    }
}

}  // namespace

void RowBatch::Clear(int32_t columns) {
    if (columns != columns_) {
        columns_ = columns;
        block_.assign(size_t{kBlockRows} * static_cast<size_t>(std::max(columns, 0)), 0.0f);
    }
    blockRows_ = 0;
    written_ = 0;
    lostRows_ = 0;
    copiedTo_ = nullptr;
}

template <class Copy>
void RowBatch::AppendBlocks(int32_t count, Copy copy) {
    for (int32_t done = 0; done < count;) {
        // A matrix may fill the rest of one block and go on in the next.
        const int32_t rows = std::min(count - done, kBlockRows - blockRows_);
        for (int32_t column = 0; column < columns_; ++column) {
            copy(column, done, rows, block_.data() + ptrdiff_t{column} * kBlockRows + blockRows_);
        }
        done += rows;
        blockRows_ += rows;
        if (blockRows_ == kBlockRows) {
            Flush();
        }
    }
}

void RowBatch::Append(const FloatMatrix& rows) {
    if (rows.Rows() == 1) {
        // The common case of a controller's one row, which is one value of each column.
        const float* source = rows.Data();
        const ptrdiff_t stride = rows.OuterStride();
        float* block = block_.data();
#pragma GCC unroll 8
        for (int32_t column = 0; column < columns_; ++column) {
            block[ptrdiff_t{column} * kBlockRows + blockRows_] = source[column * stride];
        }
        if (++blockRows_ == kBlockRows) {
            Flush();
        }
        return;
    }
    AppendBlocks(rows.Rows(), [&](int32_t column, int32_t first, int32_t count, float* target) {
        std::copy_n(rows.Column(column) + first, count, target);
    });
}

void RowBatch::AppendRowMajor(const float* values, int32_t count) {
    AppendBlocks(count, [&](int32_t column, int32_t first, int32_t rows, float* target) {
        const float* source = values + ptrdiff_t{first} * columns_ + column;
        for (int32_t row = 0; row < rows; ++row) {
            target[row] = source[ptrdiff_t{row} * columns_];
        }
    });
}

void RowBatch::AppendZeros(int32_t count) {
    AppendBlocks(count, [](int32_t /*column*/, int32_t /*first*/, int32_t rows, float* target) {
        std::fill_n(target, rows, 0.0f);
    });
}

void RowBatch::Flush() {
    if (blockRows_ == 0) {
        return;
    }
    if (lostRows_ == 0 && Reserve(written_ + blockRows_)) {
        for (int32_t column = 0; column < columns_; ++column) {
            std::copy_n(block_.data() + ptrdiff_t{column} * kBlockRows, blockRows_, batch_.Column(column) + written_);
        }
        written_ += blockRows_;
    } else {
        lostRows_ += blockRows_;
    }
    blockRows_ = 0;
}

FloatMatrix* RowBatch::Room(int64_t rows) {
    Flush();
    // A row written in place puts one value into each column. Columns a whole number of pages apart, as in a batch of
    // 1024 rows, would all fall into one set of the first-level cache and push one another out at every row; a cache
    // line more in each spreads them over the sets.
    constexpr int64_t kSpreadRows = Engine::Eigen::kMatrixAlignment / sizeof(float);
    return lostRows_ == 0 && Reserve(rows + kSpreadRows) ? &batch_ : nullptr;
}

bool RowBatch::Reserve(int64_t rows) {
    if (rows <= batch_.Rows() && batch_.Columns() == columns_) {
        return true;
    }
    const int64_t room = std::max({rows, 2 * int64_t{batch_.Rows()}, lastRows_});
    const auto take = [&](int64_t size) {
        if (!Engine::Eigen::IsValidMatrixSize(size, columns_)) {
            return false;  // `CopyTo` reports it, as the target would have.
        }
        if (written_ == 0) {
            return batch_.Resize(size, columns_);
        }
        FloatMatrix grown;
        if (!grown.Resize(size, columns_)) {
            return false;
        }
        CopyRows(batch_, 0, written_, grown);
        batch_ = std::move(grown);
        return true;
    };
    // Room to spare saves growing again; without it, the rows may still fit.
    return take(room) || (room != rows && take(rows));
}

void RowBatch::CopyRoom(int64_t begin, int64_t end, FloatMatrix& target) const {
    CopyRows(batch_, begin, std::min<int64_t>(end, target.Rows()), target);
}

void RowBatch::MarkCopied(const FloatMatrix& target) {
    copiedTo_ = &target;
    copiedData_ = target.Data();
    copiedRows_ = Rows();
}

bool RowBatch::CopyTo(FloatMatrix& target, Engine::IRowSharing* sharing) {
    Flush();
    const int64_t rows = Rows();
    // The storage too, which a swap of the target with another matrix would have changed.
    const bool isCopied = std::exchange(copiedTo_, nullptr) == &target && copiedData_ == target.Data() &&
                          copiedRows_ == rows && target.Rows() == rows && target.Columns() == columns_;
    if (lostRows_ > 0) {
        // The batch has reported what it could not allocate; a size beyond any matrix is the target's to report.
        if (!Engine::Eigen::IsValidMatrixSize(rows, columns_)) {
            static_cast<void>(target.Resize(rows, columns_));
        }
        return false;
    }
    lastRows_ = rows;
    if (isCopied) {
        return true;
    }
    if (!target.Resize(rows, columns_)) {
        return false;
    }
    if (!sharing) {
        CopyRows(batch_, 0, rows, target);
        return true;
    }
    const Engine::IndexRange range(
        [&](int64_t begin, int64_t end) { CopyRows(batch_, begin, std::min(end, rows), target); });
    sharing->ShareRows(target.PaddedRows(), kWorkPerCopiedValue * target.PaddedRows() * columns_, range);
    return true;
}

}  // namespace Brackenwold
