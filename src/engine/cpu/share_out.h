#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/exception_barrier.h"
#include "core/scope_guard.h"
#include "engine/cpu/job_manager.h"
#include "engine/cpu/workspace.h"

namespace Brackenwold::Engine::Eigen {

/// A part of an extent: [begin, end).
struct Range {
    int begin;
    int end;

    int Count() const { return end - begin; }
};

inline constexpr size_t kCacheLineBytes = 64;
/// The floats of a cache line. Blocks that write rows of the same columns start at whole lines, so that no two threads
/// write one line.
inline constexpr int kFloatsPerCacheLine = kCacheLineBytes / sizeof(float);

/// What an operation may split: `count` items, in blocks of whole multiples of `granule` but for the last one.
struct Extent {
    int count;
    int granule;
};

/// What a chain that is shared out by rows holds, once its outputs are sized.
struct RowLayout {
    /// The padded rows that all the chain's outputs and row-wise inputs share, or 0 when they differ.
    int paddedRows;
    /// The floats of one row of all the chain's outputs, padding included.
    int64_t floatsPerRow;
    /// The floats that every row reads: the right factors of the chain's products.
    int64_t sharedFloats;
};

/// Shares the work of one operation out over the workers, in blocks of its output. The calling thread takes blocks
/// too, and idle workers join it; busy ones are not waited for. Each block is computed by one thread in the order in
/// which the whole would be, so the result does not depend on how many workers there are.
///
/// A task of an execution graph opens a `Scope`, which says which workers its operations may use and keeps the
/// temporaries of their blocks. Elsewhere, and inside a block, work runs on the calling thread.
class ShareOut {
public:
    /// The temporaries of each block, by block index. Which thread takes a block varies from run to run, so each block
    /// keeps its own, and a repeated run allocates on no thread.
    using BlockSpaces = std::vector<std::unique_ptr<Workspace>>;

    class Scope {
    public:
        Scope(JobManager* jobs, BlockSpaces& blocks);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const Scope* outer_;
        JobManager* jobs_;
        BlockSpaces& blocks_;

        friend class ShareOut;
    };

    /// The work that repays a hand-over, in the units of `CpuOperationNode::EstimateWork`: about twenty-five
    /// microseconds. Handing blocks to sleeping workers and taking their results back costs some ten to twenty, and to
    /// workers that look for jobs during a pass a few. Work of at least twice this is shared out, in blocks of at least
    /// half of it.
    static constexpr double kWorkPerBlock = 125'000;
    /// The work of an operation that repays running it once in each block of a chain shared out by rows, and once
    /// more to size its output: well under a microsecond. Each run costs the operation's calls and checks; below this,
    /// a chain of thousands of narrow layers on a few rows runs slower on 4 workers than on one.
    static constexpr double kWorkPerChainedOperation = 2'000;

    /// Has blocks of another size for as long as it lives, so that tests can share out small work. Change it only
    /// while nothing runs.
    class ScopedWorkPerBlock : public ScopedValue<double> {
    public:
        explicit ScopedWorkPerBlock(double work) : ScopedValue(WorkPerBlock(), work) {}
    };

    /// Runs `process(range, own)` over blocks of `extent`, with `own` the block's temporaries, or once over all of it
    /// with `workspace` when `work` is too little to share. Whether all blocks succeeded; all run whatever fails.
    template <class Process>
    static bool ForBlocks(Workspace& workspace, Extent extent, double work, Process&& process) {
        return Split(workspace, Cut(extent, work), process);
    }

    /// `ForBlocks` for two parts of one operation that write apart, such as the two gradients of a convolution, with
    /// one hand-over for both: the threads that finish their blocks of the first part go on with the second. Each part
    /// is cut as `ForBlocks` would cut it alone, and a part of no items has no blocks.
    template <class First, class Second>
    static bool ForBoth(Workspace& workspace, Extent firstExtent, double firstWork, First&& first, Extent secondExtent,
                        double secondWork, Second&& second) {
        return RunBoth(workspace, {Cut(firstExtent, firstWork), Cut(secondExtent, secondWork)}, first, second);
    }

    /// `ForBoth` where the first part's blocks may be fewer than the threads, or unlike in length: where the first part
    /// has blocks, the second goes out in blocks of one granule each, so that the threads that finish their blocks of
    /// the first part share what is left of the second, rather than wait for a thread that took a block of several
    /// granules. A block is still at least a quarter of an even share of the second part.
    template <class First, class Second>
    static bool ForBothFillingIn(Workspace& workspace, Extent firstExtent, double firstWork, First&& first,
                                 Extent secondExtent, double secondWork, Second&& second) {
        Part parts[] = {Cut(firstExtent, firstWork), Cut(secondExtent, secondWork)};
        if (parts[0].count > 1 && parts[1].count > 1) {
            parts[1].count =
                std::min(static_cast<size_t>(parts[1].units), kFillingInBlocksPerThread * (WorkerCount() + 1));
        }
        return RunBoth(workspace, parts, first, second);
    }

    /// `ForBlocks` for an operation that runs again and again with the same extent, such as a large product, which
    /// writes `key`: its blocks are cut in the proportions that `workspace` keeps for it, which each run moves towards
    /// blocks that all take as long. Each block still starts at a whole granule, so the result is the same however the
    /// extent is cut. Since a block's temporaries would grow with it, `size(most, own)` first sizes those of every
    /// block for any block of up to `most` items, so that no later cut allocates.
    template <class Size, class Process>
    static bool ForBalancedBlocks(Workspace& workspace, Extent extent, double work, const void* key, Size&& size,
                                  Process&& process) {
        Part part = Cut(extent, work);
        if (part.count < 2 || part.count > BlockShares::kBlocks || part.units < static_cast<int>(part.count)) {
            return Split(workspace, part, process);
        }
        BlockShares& shares = SharesOf(workspace, key);
        if (Resets(shares, part)) {
            const int most = std::min(part.extent.count, MostUnits(part.units, part.count) * part.extent.granule);
            for (const std::unique_ptr<Workspace>& own : SpacesFor(part.count)) {
                if (!size(most, *own)) {
                    shares.count = 0;  // Tried again next time.
                    return false;
                }
            }
        }
        std::array<int, BlockShares::kBlocks + 1> cuts;
        CutByShares(shares, cuts);
        part.cuts = cuts.data();
        return RunAndRebalance(part, process, shares);
    }

    /// Whether `ForSharedPanels` shares out work of that extent, with panels of `panels`: where `ForBlocks` would cut
    /// it into blocks, and each block would have at least `kLeastPanels` panels.
    static bool SharesPanels(Extent extent, double work, Extent panels) {
        const size_t count = Cut(extent, work).count;
        return count >= 2 && count <= kMostPanelBlocks && Units(panels) >= kLeastPanels;
    }

    /// `ForBlocks` for work whose blocks are each cut again into panels of `panels`, up to `kPanelsPerBlock`, that any
    /// thread may take, such as the row panels of a product's blocks of columns. Each thread runs the panels of its
    /// own block first, in order, and then those left in the block with the most left, so that a thread that runs
    /// slowly in one run takes fewer; a block's temporaries stay with it, so the thread that takes another's panels
    /// uses those of its own. `size(most, mostPanel, own)` first readies the temporaries of every block for a block of
    /// up to `most` items and panels of up to `mostPanel`; `process(block, panel, first, own)` computes a panel of a
    /// block, with `first` set on the first panel of that block that the thread takes. Each panel is computed by one
    /// thread, as the whole would compute it. Where `SharesPanels` does not hold, `process` runs here over all of it.
    template <class Size, class Process>
    static bool ForSharedPanels(Workspace& workspace, Extent extent, double work, Extent panels, Size&& size,
                                Process&& process) {
        if (!SharesPanels(extent, work, panels)) {
            return size(extent.count, panels.count, workspace) &&
                   process(Range{0, extent.count}, Range{0, panels.count}, true, workspace);
        }
        const Part part = Cut(extent, work);
        const int units = Units(panels);
        const Part panelPart{panels, units, std::min(kPanelsPerBlock, static_cast<size_t>(units))};
        const auto mostOf = [](const Part& cut) {
            const auto most = (cut.units + static_cast<int>(cut.count) - 1) / static_cast<int>(cut.count);
            return std::min(cut.extent.count, most * cut.extent.granule);
        };
        for (const std::unique_ptr<Workspace>& own : SpacesFor(part.count)) {
            if (!size(mostOf(part), mostOf(panelPart), *own)) {
                return false;
            }
        }
        const PanelBlocks<Process> blocks(part, panelPart, process, Current()->blocks_);
        return Run(blocks, part.count);
    }

    /// The first unit of each block that `shares` cuts its units into, and the units after the last: each block has
    /// at least one, and at most `MostUnits`.
    static void CutByShares(const BlockShares& shares, std::array<int, BlockShares::kBlocks + 1>& cuts);
    /// The most units that a cut of `units` into `count` blocks gives one of them.
    static int MostUnits(int units, size_t count);
    /// Moves the shares of blocks that took those `seconds` each towards shares that would take the same time.
    static void Rebalance(std::span<const double> seconds, BlockShares& shares);

    /// The most blocks that `CutRows` cuts at cache lines; more keep whole granules.
    static constexpr size_t kMostRowBlocks = 64;
    /// The first row of each block of a `CutRows`, and the rows after the last.
    using RowCuts = std::array<int, kMostRowBlocks + 1>;
    /// Cuts `rows` padded rows of a chain into `count` blocks at the cache lines nearest to an even cut, or to the cut
    /// in the proportions of `shares` where given, where the products sum each block's rows as the whole product does
    /// (`SumsAsWhole`): 1024 rows go to five threads in blocks of 192 to 208 rows, rather than the 192 to 240 of whole
    /// granules. False where no line near one of those cuts does, for more than `kMostRowBlocks` blocks, and for
    /// shares of another number of blocks.
    static bool CutRows(int rows, size_t count, const BlockShares* shares, RowCuts& cuts);

    /// For kernels that need no temporaries: `process(range)`.
    template <class Process>
    static bool ForBlocks(Extent extent, double work, Process&& process) {
        return ForBlocks(Unused(), extent, work, [&](Range range, Workspace&) { return process(range); });
    }

    /// For work that is bound by memory rather than by arithmetic, such as an element-wise map, which needs no
    /// temporaries: every thread takes a block, once `work` is a quarter of what other work needs to be shared. Each
    /// thread then finds its part in its own cache, where the blocks of the operations before left it, rather than in
    /// the cache of another core; that repays the hand-over sooner than the arithmetic alone would.
    template <class Process>
    static bool ForEveryThread(Extent extent, double work, Process&& process) {
        return ForEveryThread(Unused(), extent, work, [&](Range range, Workspace&) { return process(range); });
    }

    /// `ForEveryThread` for kernels with temporaries: `process(range, own)`, with `own` the block's, or `workspace`
    /// when the work runs whole.
    template <class Process>
    static bool ForEveryThread(Workspace& workspace, Extent extent, double work, Process&& process) {
        return Split(workspace, CutForEveryThread(extent, work), process);
    }

    /// `ForEveryThread` over the padded rows of a matrix, in the blocks that `ForRows` gives a chain of that many
    /// rows: for a write of a batch that the next run reads by rows.
    template <class Process>
    static bool ForRowBlocks(int paddedRows, double work, Process&& process) {
        RowCuts cuts;
        return Split(Unused(), AtLines(CutForEveryThread({paddedRows, RowGranule()}, work), nullptr, cuts),
                     [&](Range rows, Workspace&) { return process(rows); });
    }

    /// Shares out a chain of `operations` by rows, with one hand-over for all of them, where each row of each output
    /// depends on the same row of the chain's earlier results alone. `run(own)` runs the whole chain, and each kernel
    /// in it computes only the padded rows of `RowWindow` of its output. First the calling thread runs it with no rows,
    /// which checks the operands and sizes every output; then `layout()` gives the chain's `RowLayout`, and the chain
    /// runs once more over all rows, or over all at once when they differ. Each block runs every operation once more,
    /// so a chain whose operations average less than `kWorkPerChainedOperation` runs whole on the calling thread.
    ///
    /// A block runs the chain in passes whose outputs and shared operands take at most half of the second-level
    /// cache of one core, or one granule of rows, so that what one operation writes is still near the core when the
    /// next one reads it. With all cores at work, that saves some two fifths of a batched run's time. A block packs
    /// each product's right factor once for all of its passes; factors of more than half that cache leave it in one
    /// pass.
    ///
    /// The blocks start at whole cache lines (`CutRows`). With `key`, which stands for the chain, they are cut in the
    /// proportions that `workspace` keeps for it, which each run moves towards blocks that end together, as a
    /// product's are.
    ///
    /// The calling thread alone runs the chain over all rows at once, which is faster than in passes while its outputs
    /// stay in the last-level cache, but where they take more than `kOutgrownCaches` of the second-level one, it too
    /// runs passes, of outputs and shared operands of up to four fifths of that cache. The shapes of the last run tell
    /// whether that repays the sizing run.
    template <class Run, class Layout>
    static bool ForRows(Workspace& workspace, double work, size_t operations, Run&& run, Layout&& layout,
                        const void* key = nullptr) {
        const double scale = WorkPerBlock().load(std::memory_order_relaxed) / kWorkPerBlock;
        if (work < static_cast<double>(operations) * kWorkPerChainedOperation * scale) {
            return run(workspace);
        }
        const bool alone = IsSmall(work) || CountBlocks(work, 2) < 2;
        if (alone && !OutgrowsCaches(layout())) {
            return run(workspace);
        }
        if (!InWindow({0, 0}, [&] { return run(workspace); })) {
            return false;
        }
        const RowLayout rows = layout();
        if (rows.paddedRows == 0 || (alone && !OutgrowsCaches(rows))) {
            return run(workspace);
        }
        const int pass = RowsPerPass(rows, alone);
        const auto inPasses = [&](Range range, Workspace& own) {
            own.packedRightCount = 0;  // The factors may have changed since the block's last run.
            for (int begin = range.begin, end = 0; begin < range.end; begin = end) {
                end = range.end - begin > pass ? begin + pass : range.end;
                if (!InWindow({begin, end}, [&] { return run(own); })) {
                    return false;
                }
            }
            return true;
        };
        if (alone) {
            return inPasses({0, rows.paddedRows}, workspace);
        }
        RowCuts cuts;
        const Part granules = Cut({rows.paddedRows, RowGranule()}, work);
        Part part = AtLines(granules, nullptr, cuts);
        // Shares move the cuts only where each block of an even cut, which the first run after they are set takes, has
        // a whole pass: that pass sizes the block's temporaries for any later cut, whose passes are no longer.
        if (!key || !part.cuts || part.count > BlockShares::kBlocks || ShortestBlock(part) < pass) {
            return Split(workspace, part, inPasses);
        }
        BlockShares& shares = SharesOf(workspace, key);
        Resets(shares, part);
        part = AtLines(granules, &shares, cuts);
        return part.cuts ? RunAndRebalance(part, inPasses, shares) : Split(workspace, part, inPasses);
    }

    /// Whether work here may go to workers: the scope of a pass has some, and this is no block.
    static bool HasWorkers() { return WorkerCount() > 0; }
    /// Whether that many padded rows make more than one granule: only then may a chain of them run in more than one
    /// pass or block, and a write of them by rows in more than one block.
    static bool HasRowsToCut(int paddedRows) { return paddedRows > RowGranule(); }
    /// The threads that may take blocks here: the calling one and its workers.
    static int ThreadCount() { return static_cast<int>(WorkerCount()) + 1; }

    /// Inside `ForRows`: the rows that a kernel computes, which it cuts to its output's padded rows. Null elsewhere.
    static const Range* RowWindow() { return Window(); }
    /// Runs `body` with no row window, for a kernel that computes all of a matrix of its own inside one.
    template <class Body>
    static bool OutsideWindow(Body&& body) {
        const WindowScope window(nullptr);
        return body();
    }

private:
    /// An extent with the number of blocks that it is cut into.
    struct Part {
        Extent extent;
        int units;
        size_t count;

        /// Where given, the first unit of each block, and `units` after the last.
        const int* cuts = nullptr;

        /// Its block `index`, of `count`.
        Range Block(size_t index) const {
            if (cuts) {
                return {std::min(extent.count, cuts[index] * extent.granule),
                        std::min(extent.count, cuts[index + 1] * extent.granule)};
            }
            const auto boundary = [&](size_t block) {
                return std::min(extent.count, static_cast<int>(int64_t{units} * static_cast<int64_t>(block) /
                                                               static_cast<int64_t>(count)) *
                                                  extent.granule);
            };
            return {boundary(index), boundary(index + 1)};
        }
    };

    /// The blocks of one or two parts, those of the first part first.
    template <class First, class Second = First>
    class Blocks final : public IJobs {
    public:
        /// With `seconds`, each block's time goes there.
        Blocks(const Part& first, First& processFirst, const Part& second, Second& processSecond, BlockSpaces& spaces,
               double* seconds = nullptr)
            : parts_{first, second}, first_(processFirst), second_(processSecond), spaces_(spaces), seconds_(seconds) {}

        bool RunJob(size_t index) const override {
            Workspace& own = *spaces_[index];
            const auto start = seconds_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
            const bool succeeded = Guard([&] {
                return RunBlock([&] {
                    return index < parts_[0].count ? first_(parts_[0].Block(index), own)
                                                   : second_(parts_[1].Block(index - parts_[0].count), own);
                });
            });
            if (seconds_) {
                seconds_[index] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            return succeeded;
        }

        size_t Count() const { return parts_[0].count + parts_[1].count; }

    private:
        Part parts_[2];
        First& first_;
        Second& second_;
        BlockSpaces& spaces_;
        double* seconds_;
    };

    /// The most blocks whose panels `ForSharedPanels` shares out, the most panels of each, and the least for which it
    /// does: with fewer, a panel that another thread takes is a large part of its block.
    static constexpr size_t kMostPanelBlocks = BlockShares::kBlocks;
    static constexpr size_t kPanelsPerBlock = 16;
    static constexpr int kLeastPanels = 4;

    /// The blocks of `ForSharedPanels`, one job each.
    template <class Process>
    class PanelBlocks final : public IJobs {
    public:
        PanelBlocks(const Part& blocks, const Part& panels, Process& process, BlockSpaces& spaces)
            : blocks_(blocks), panels_(panels), process_(process), spaces_(spaces) {}

        bool RunJob(size_t index) const override {
            Workspace& own = *spaces_[index];
            bool succeeded = true;
            for (size_t block = index; block < blocks_.count; block = MostLeft()) {
                bool first = true;
                for (size_t panel = Take(block); panel < panels_.count; panel = Take(block)) {
                    const Range rows = panels_.Block(panel);
                    const bool ran = Guard(
                        [&] { return RunBlock([&] { return process_(blocks_.Block(block), rows, first, own); }); });
                    succeeded = ran && succeeded;
                    first = false;
                }
            }
            return succeeded;
        }

    private:
        /// The next panel of `block`, or the count of panels or more where none is left.
        size_t Take(size_t block) const {
            return static_cast<size_t>(taken_[block].value.fetch_add(1, std::memory_order_relaxed));
        }

        /// The block with the most panels left, or the count of blocks where none has any.
        size_t MostLeft() const {
            size_t found = blocks_.count;
            int least = static_cast<int>(panels_.count);
            for (size_t block = 0; block < blocks_.count; ++block) {
                if (const int taken = taken_[block].value.load(std::memory_order_relaxed); taken < least) {
                    least = taken;
                    found = block;
                }
            }
            return found;
        }

        /// On a cache line of its own, which the thread of its block writes most.
        struct alignas(kCacheLineBytes) Counter {
            std::atomic<int> value = 0;
        };

        Part blocks_;
        Part panels_;
        Process& process_;
        BlockSpaces& spaces_;
        /// The panels of each block taken so far.
        mutable std::array<Counter, kMostPanelBlocks> taken_{};
    };

    static constexpr double kMemoryBoundWeight = 4;
    static constexpr size_t kFillingInBlocksPerThread = 4;

    /// Runs the blocks of both parts, or both parts here where neither has blocks.
    template <class First, class Second>
    static bool RunBoth(Workspace& workspace, const Part (&parts)[2], First& first, Second& second) {
        if (std::max(parts[0].count, parts[1].count) < 2) {
            // Neither part repays a block of its own: both run here, as they would apart, whatever fails.
            const bool firstSucceeded = parts[0].count == 0 || first(Range{0, parts[0].extent.count}, workspace);
            const bool secondSucceeded = parts[1].count == 0 || second(Range{0, parts[1].extent.count}, workspace);
            return firstSucceeded && secondSucceeded;
        }
        const Blocks<First, Second> blocks(parts[0], first, parts[1], second, Current()->blocks_);
        return Run(blocks, blocks.Count());
    }

    /// How `ForBlocks` would cut `extent`: into one block where it runs on the calling thread, and none when it is
    /// empty.
    static Part Cut(Extent extent, double work) {
        const int units = Units(extent);
        // Most operations are small, and look no further.
        return {extent, units, units == 0 ? 0 : IsSmall(work) ? 1 : CountBlocks(work, units)};
    }

    static int Units(Extent extent) { return (extent.count + extent.granule - 1) / std::max(extent.granule, 1); }

    /// How `ForEveryThread` would cut `extent`: a block for each thread, or one where it runs on the calling thread.
    static Part CutForEveryThread(Extent extent, double work) {
        const int units = Units(extent);
        return {extent, units,
                IsSmall(kMemoryBoundWeight * work) ? 1 : std::min(WorkerCount() + 1, static_cast<size_t>(units))};
    }

    /// `granules`, a cut of the padded rows of a chain into blocks of whole granules, cut instead by `CutRows` into
    /// `cuts`, or itself where that finds no cut.
    static Part AtLines(const Part& granules, const BlockShares* shares, RowCuts& cuts) {
        if (granules.count < 2 || !CutRows(granules.extent.count, granules.count, shares, cuts)) {
            return granules;
        }
        return {{granules.extent.count, 1}, granules.extent.count, granules.count, cuts.data()};
    }

    /// The rows of the shortest block of `part`.
    static int ShortestBlock(const Part& part) {
        int shortest = part.extent.count;
        for (size_t i = 0; i < part.count; ++i) {
            shortest = std::min(shortest, part.Block(i).Count());
        }
        return shortest;
    }

    /// Gives `shares` even shares where they were kept for another cut than `part`'s. Whether it did.
    static bool Resets(BlockShares& shares, const Part& part) {
        if (shares.units == part.units && shares.count == part.count) {
            return false;
        }
        shares.units = part.units;
        shares.count = part.count;
        shares.shares.fill(1.0);
        return true;
    }

    /// Runs the blocks of `part`, timing each, and then moves `shares` towards shares whose blocks would end together.
    template <class Process>
    static bool RunAndRebalance(const Part& part, Process& process, BlockShares& shares) {
        std::array<double, BlockShares::kBlocks> seconds;
        const Blocks<Process> blocks(part, process, {}, process, Current()->blocks_, seconds.data());
        const bool succeeded = Run(blocks, blocks.Count());
        Rebalance(std::span(seconds).first(part.count), shares);
        return succeeded;
    }

    /// Those of the operation that writes `key`, kept in `workspace`.
    static BlockShares& SharesOf(Workspace& workspace, const void* key);

    /// Runs `process` over the blocks of `part`, or once over all of it with `workspace` for fewer than two.
    template <class Process>
    static bool Split(Workspace& workspace, const Part& part, Process&& process) {
        if (part.count < 2) {
            return process(Range{0, part.extent.count}, workspace);
        }
        const Blocks<Process> blocks(part, process, {}, process, Current()->blocks_);
        return Run(blocks, blocks.Count());
    }

    /// The temporaries of kernels that need none: nothing is written to it.
    static Workspace& Unused() {
        static Workspace unused;
        return unused;
    }

    static const Scope*& Current();
    static const Range*& Window();
    /// Those of the current scope; none outside one, or inside a block.
    static size_t WorkerCount();
    /// Rows of whole register tiles of the product, whole vectors of the maps and, in columns that start at one, whole
    /// cache lines, which one thread then writes alone: the passes of a chain's block are whole granules, and so are
    /// its blocks where `CutRows` finds no cut at lines.
    static int RowGranule();
    /// How many times the second-level cache of one core the outputs of a chain take before the calling thread alone
    /// runs it in passes. Below some 8 MB on a machine of 512 KiB, passes were slower than one run over all rows (0.96
    /// to 1.08 of its time at 4096 rows of the bench's network); above, faster (0.87 at 16384 rows).
    static constexpr double kOutgrownCaches = 16;

    /// Whether the outputs of a chain of that layout take more than `kOutgrownCaches` second-level caches.
    static bool OutgrowsCaches(const RowLayout& layout);
    /// The rows of one pass of `ForRows`, `alone` on the calling thread or in a block: whole granules, at least one,
    /// or all. Tests that make blocks smaller make passes shorter and the caches smaller with them.
    static int RowsPerPass(const RowLayout& layout, bool alone);
    /// Runs `body` with `rows` as the row window, and with no scope, so that its kernels share nothing out.
    template <class Body>
    static bool InWindow(Range rows, Body&& body) {
        const Suspension suspension;
        const WindowScope window(&rows);
        return body();
    }
    static std::atomic<double>& WorkPerBlock() {
        static std::atomic<double> work = kWorkPerBlock;
        return work;
    }
    static bool IsSmall(double work) { return work < 2 * WorkPerBlock().load(std::memory_order_relaxed); }
    /// 0 or 1 where the work stays on the calling thread.
    static size_t CountBlocks(double work, int units);
    /// Has the current scope hold temporaries for `count` blocks, and runs them.
    static bool Run(const IJobs& blocks, size_t count);
    /// The temporaries of the current scope's first `count` blocks.
    static std::span<const std::unique_ptr<Workspace>> SpacesFor(size_t count);
    /// Runs `body` with no scope, so that nothing inside a block is shared out again.
    template <class Body>
    static bool RunBlock(Body&& body) {
        const Suspension suspension;
        return body();
    }

    struct WindowScope {
        explicit WindowScope(const Range* rows) : outer(std::exchange(Window(), rows)) {}
        ~WindowScope() { Window() = outer; }
        WindowScope(const WindowScope&) = delete;
        WindowScope& operator=(const WindowScope&) = delete;

        const Range* outer;
    };

    struct Suspension {
        Suspension() : outer(Current()) { Current() = nullptr; }
        ~Suspension() { Current() = outer; }
        Suspension(const Suspension&) = delete;
        Suspension& operator=(const Suspension&) = delete;

        const Scope* outer;
    };
};

}  // namespace Brackenwold::Engine::Eigen
