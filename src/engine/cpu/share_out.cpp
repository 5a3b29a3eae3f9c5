#include "engine/cpu/share_out.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

#include "engine/cpu/kernels/matrix_product.h"

namespace Brackenwold::Engine::Eigen {
ShareOut::Scope::Scope(JobManager* jobs, BlockSpaces& blocks) : outer_(Current()), jobs_(jobs), blocks_(blocks) {
    Current() = this;
}

ShareOut::Scope::~Scope() {
    Current() = outer_;
}

const ShareOut::Scope*& ShareOut::Current() {
    static thread_local const Scope* current = nullptr;
    return current;
}

const Range*& ShareOut::Window() {
    static thread_local const Range* window = nullptr;
    return window;
}

int ShareOut::RowGranule() {
    static const int granule = std::lcm(kProductTile.rows, kFloatsPerCacheLine);
    return granule;
}

bool ShareOut::OutgrowsCaches(const RowLayout& layout) {
    const double outputs =
        static_cast<double>(sizeof(float)) * layout.paddedRows * static_cast<double>(layout.floatsPerRow);
    return outputs >
           kOutgrownCaches * SecondLevelCacheBytes() * WorkPerBlock().load(std::memory_order_relaxed) / kWorkPerBlock;
}

int ShareOut::RowsPerPass(const RowLayout& layout, bool alone) {
    const double cache = SecondLevelCacheBytes();
    const double shared = static_cast<double>(sizeof(float) * layout.sharedFloats);
    if (shared > cache / 2) {
        return layout.paddedRows;
    }
    const double row = static_cast<double>(sizeof(float) * std::max<int64_t>(layout.floatsPerRow, 1));
    const double share = alone ? cache * 4 / 5 : cache / 2;
    const double rows = (share - shared) / row * WorkPerBlock().load(std::memory_order_relaxed) / kWorkPerBlock;
    const double granules = std::floor(rows / RowGranule());
    return static_cast<int>(std::clamp(granules, 1.0, static_cast<double>(INT_MAX / RowGranule()))) * RowGranule();
}

void ShareOut::CutByShares(const BlockShares& shares, std::array<int, BlockShares::kBlocks + 1>& cuts) {
    const auto count = static_cast<int>(shares.count);
    double total = 0;
    for (int i = 0; i < count; ++i) {
        total += shares.shares[i];
    }
    double before = 0;
    cuts[0] = 0;
    for (int i = 1; i < count; ++i) {
        before += shares.shares[i - 1];
        const auto cut = static_cast<int>(std::lround(shares.units * before / total));
        cuts[i] = std::clamp(cut, cuts[i - 1] + 1, shares.units - (count - i));
    }
    cuts[count] = shares.units;
}

namespace {

/// The least and the most share of a block, against 1 for an even one, which bound how large a block may grow.
constexpr double kLeastShare = 0.5;
constexpr double kMostShare = 2;

}  // namespace

int ShareOut::MostUnits(int units, size_t count) {
    const double others = static_cast<double>(count - 1);
    const double fraction = kMostShare / (kMostShare + others * kLeastShare);
    // A cut rounds each of its two ends by up to half a unit.
    const auto most = static_cast<int>(std::ceil(units * fraction)) + 1;
    return std::min(most, units - static_cast<int>(others));
}

void ShareOut::Rebalance(std::span<const double> seconds, BlockShares& shares) {
    // Half of the way to the shares that would have ended together, so that one slow run moves them little.
    constexpr double kStep = 0.5;
    double mean = 0;
    for (const double time : seconds) {
        mean += time / static_cast<double>(seconds.size());
    }
    if (!(mean > 0)) {
        return;
    }
    double total = 0;
    for (size_t i = 0; i < seconds.size(); ++i) {
        const double even = mean / std::max(seconds[i], mean * 1e-3);
        shares.shares[i] *= 1 + kStep * (even - 1);
        total += shares.shares[i];
    }
    for (size_t i = 0; i < seconds.size(); ++i) {
        shares.shares[i] =
            std::clamp(shares.shares[i] * static_cast<double>(seconds.size()) / total, kLeastShare, kMostShare);
    }
}

BlockShares& ShareOut::SharesOf(Workspace& workspace, const void* key) {
    // A task has a few large products, and the tasks that a context's calling thread runs have some three for each
    // dense layer of a network in training. More take turns, and are cut alike.
    constexpr size_t kKept = 64;
    std::vector<BlockShares>& all = workspace.blockShares;
    for (BlockShares& shares : all) {
        if (shares.key == key) {
            return shares;
        }
    }
    if (all.size() < kKept) {
        all.emplace_back();
    } else {
        std::rotate(all.begin(), all.begin() + 1, all.end());
        all.back() = {};
    }
    all.back().key = key;
    return all.back();
}

bool ShareOut::CutRows(int rows, size_t count, const BlockShares* shares, RowCuts& cuts) {
    if (count > kMostRowBlocks || (shares && shares->count != count)) {
        return false;
    }
    const auto blocks = static_cast<int>(count);
    const int lines = (rows + kFloatsPerCacheLine - 1) / kFloatsPerCacheLine;
    double total = 0;
    for (int i = 0; i < blocks; ++i) {
        total += shares ? shares->shares[i] : 1.0;
    }
    double before = 0;
    cuts[0] = 0;
    for (int i = 1; i < blocks; ++i) {
        before += shares ? shares->shares[i - 1] : 1.0;
        const int nearest = static_cast<int>(std::lround(lines * before / total));
        const auto fits = [&](int line) {
            const int end = line * kFloatsPerCacheLine;
            return end > cuts[i - 1] && line <= lines - (blocks - i) && SumsAsWhole(cuts[i - 1], end, rows) &&
                   (i + 1 < blocks || SumsAsWhole(end, rows, rows));
        };
        // That line, or the nearest that fits of the two on either side.
        cuts[i] = -1;
        for (const int offset : {0, 1, -1, 2, -2}) {
            if (fits(nearest + offset)) {
                cuts[i] = (nearest + offset) * kFloatsPerCacheLine;
                break;
            }
        }
        if (cuts[i] < 0) {
            return false;
        }
    }
    cuts[count] = rows;
    return true;
}

size_t ShareOut::WorkerCount() {
    const Scope* scope = Current();
    return scope && scope->jobs_ ? scope->jobs_->GetWorkerCount() : 0;
}

size_t ShareOut::CountBlocks(double work, int units) {
    const double repaid = work / WorkPerBlock().load(std::memory_order_relaxed);
    if (repaid < 2 || units < 2) {
        return 1;
    }
    // The hand-over is paid once for all blocks, so work that repays it goes out in blocks of half as much: a product
    // of some hundred microseconds then takes every thread rather than three.
    const double blocks = 2 * repaid;
    return static_cast<size_t>(std::min({blocks, static_cast<double>(WorkerCount() + 1), static_cast<double>(units)}));
}

std::span<const std::unique_ptr<Workspace>> ShareOut::SpacesFor(size_t count) {
    BlockSpaces& spaces = Current()->blocks_;
    for (size_t i = spaces.size(); i < count; ++i) {
        spaces.push_back(std::make_unique<Workspace>());
    }
    return std::span(spaces).first(count);
}

bool ShareOut::Run(const IJobs& blocks, size_t count) {
    SpacesFor(count);
    return Current()->jobs_->Run(blocks, count, count - 1);
}

}  // namespace Brackenwold::Engine::Eigen
