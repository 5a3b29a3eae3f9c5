#pragma once

#include <cstddef>
#include <vector>

#include "core/matrix.h"

namespace Brackenwold::Engine::Eigen {

/// What an operation sends to each of its inputs in a backward pass. Sending nothing stands for zeros.
class InputGradients {
public:
    /// A gradient left to the input that sums its gradients, which adds it to the others in one pass.
    struct Deferred {
        /// `add(out, addend, gradient, input)` writes `addend` plus the gradient.
        bool (*add)(FloatMatrix&, const FloatMatrix&, const FloatMatrix&, const FloatMatrix&) = nullptr;
        /// The sender's incoming gradient and input.
        const FloatMatrix* gradient = nullptr;
        const FloatMatrix* input = nullptr;
    };

    /// Starts a pass, with one entry for each input slot: whether its gradient leads to a target.
    void Reset(const std::vector<bool>& wanted) {
        slots_.resize(wanted.size());
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].wanted = wanted[i];
            slots_[i].sent = nullptr;
            slots_[i].deferred = {};
        }
    }

    bool IsWanted(size_t slot) const { return slots_[slot].wanted; }

    /// The matrix that goes to `slot`, for the kernel to size and fill.
    FloatMatrix& Send(size_t slot) {
        slots_[slot].sent = &slots_[slot].storage;
        return slots_[slot].storage;
    }

    /// What `Send` gave for `slot`, to fill without sending again: safe on several threads at once.
    FloatMatrix& Sent(size_t slot) { return slots_[slot].storage; }

    /// Sends the incoming gradient itself, without a copy.
    void PassOn(size_t slot, const FloatMatrix& gradient) { slots_[slot].sent = &gradient; }

    const FloatMatrix* GetSent(size_t slot) const { return slots_[slot].sent; }

    void Defer(size_t slot, const Deferred& deferred) { slots_[slot].deferred = deferred; }
    /// Null unless the gradient of `slot` was deferred.
    const Deferred* GetDeferred(size_t slot) const {
        return slots_[slot].deferred.add ? &slots_[slot].deferred : nullptr;
    }

private:
    struct Slot {
        bool wanted = false;
        const FloatMatrix* sent = nullptr;
        Deferred deferred;
        FloatMatrix storage;
    };

    std::vector<Slot> slots_;
};

}  // namespace Brackenwold::Engine::Eigen
