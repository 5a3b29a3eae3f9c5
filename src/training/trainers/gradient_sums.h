#pragma once

#include <vector>

#include "engine/engine_context.h"

namespace Brackenwold {

/// The gradients of the weight tensors, summed over the batches of one pass. The storage is kept between passes.
class GradientSums {
public:
    void Clear() { list_.clear(); }
    /// Lists of one pass must have equal lengths and shapes. False, with a log line, when memory runs out.
    bool Add(const IEngineContext::MatrixList& gradients);
    /// Scales all sums alike so that their joint norm is at most `maxNorm`. With 0 or less there is no limit.
    void Clip(float maxNorm);
    /// Empty until something is added.
    const IEngineContext::MatrixList& List() const { return list_; }

private:
    std::vector<FloatMatrix> sums_;
    IEngineContext::MatrixList list_;
};

}  // namespace Brackenwold
