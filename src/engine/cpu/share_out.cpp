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
    const double share = alone ? cache * 4 / 5 : cache / 5;
    const double rows = (share - shared) / row * WorkPerBlock().load(std::memory_order_relaxed) / kWorkPerBlock;
    const double granules = std::floor(rows / RowGranule());
    return static_cast<int>(std::clamp(granules, 1.0, static_cast<double>(INT_MAX / RowGranule()))) * RowGranule();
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

bool ShareOut::Run(const IJobs& blocks, size_t count) {
    const Scope& scope = *Current();
    BlockSpaces& spaces = scope.blocks_;
    for (size_t i = spaces.size(); i < count; ++i) {
        spaces.push_back(std::make_unique<Workspace>());
    }
    return scope.jobs_->Run(blocks, count, count - 1);
}

}  // namespace Brackenwold::Engine::Eigen
