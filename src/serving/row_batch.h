#pragma once

#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "engine/row_sharing.h"

namespace Brackenwold {

/// Rows of many small matrices gathered into one matrix of a fixed width. The rows pass through a block that stays in
/// the cache and is written out a few cache lines of each column at a time, so a run of one-row matrices never writes
/// the batch one element at a time. All storage is kept from one batch to the next.
class RowBatch {
public:
    /// The rows of the block: four cache lines of each column.
    static constexpr int32_t kBlockRows = 64;

    /// Starts an empty batch of that width.
    void Clear(int32_t columns);
    int64_t Rows() const { return written_ + blockRows_ + lostRows_; }

    /// Appends the rows of `rows`, which must have the batch's width.
    void Append(const FloatMatrix& rows);
    /// Appends `count` rows given row after row.
    void AppendRowMajor(const float* values, int32_t count);
    void AppendZeros(int32_t count);

    /// Room for rows that are written in place, by several threads at once if need be: the batch's own matrix, which
    /// then holds at least `rows` rows, of which those from `Rows()` on are free until `Take` takes them. Null when
    /// the batch cannot grow to that size, or has lost rows.
    FloatMatrix* Room(int64_t rows);
    /// Takes `count` rows of the room, written in place, as the batch's next ones.
    void Take(int64_t count) { written_ += count; }
    /// Copies rows `begin` to `end` of the room, whether taken or not, into `target`, which has the batch's width, as
    /// far as it has rows. Several threads may copy other rows at once.
    void CopyRoom(int64_t begin, int64_t end, FloatMatrix& target) const;
    /// Says that `target` already holds all of the batch's rows, so that the next `CopyTo` into it, while the batch
    /// and the target are as they are now, copies nothing.
    void MarkCopied(const FloatMatrix& target);

    /// Makes `target` the batch, of exactly its rows; the batch keeps them too, for another run or more rows. False,
    /// after a report, when the batch or the target cannot hold them; then the target keeps what it had.
    /// The copy is shared out by blocks of the target's rows where `sharing` is given.
    bool CopyTo(FloatMatrix& target, Engine::IRowSharing* sharing = nullptr);

private:
    /// Appends that many rows, `copy(column, row, count, destination)` writing `count` values of a column from the
    /// given row of the source on.
    template <class Copy>
    void AppendBlocks(int32_t count, Copy copy);
    void Flush();
    /// Whether the batch can take that many rows, after growing if need be.
    bool Reserve(int64_t rows);

    int32_t columns_ = 0;
    std::vector<float> block_;  // Column after column, `kBlockRows` values each.
    int32_t blockRows_ = 0;
    FloatMatrix batch_;  // Its rows are the room; the first `written_` of them are the batch's.
    int64_t written_ = 0;
    int64_t lastRows_ = 0;  // The rows of the last batch, which the next one likely matches.
    int64_t lostRows_ = 0;  // Rows that the room could not take, which are only counted.
    // Set by `MarkCopied`: the target, its storage and the batch's rows then.
    const FloatMatrix* copiedTo_ = nullptr;
    const float* copiedData_ = nullptr;
    int64_t copiedRows_ = 0;
};

}  // namespace Brackenwold
