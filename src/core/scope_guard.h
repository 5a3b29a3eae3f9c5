#pragma once

#include <atomic>
#include <utility>

namespace Brackenwold {

/// Runs `action` when the scope ends, however it ends.
template <class Action>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(Action action) : action_(std::move(action)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() { action_(); }

private:
    Action action_;
};

/// Gives `setting` another value for as long as it lives, then the one it had.
template <class T>
class [[nodiscard]] ScopedValue {
public:
    ScopedValue(std::atomic<T>& setting, T value) : setting_(setting), outer_(setting.exchange(value)) {}
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    ~ScopedValue() { setting_ = outer_; }

private:
    std::atomic<T>& setting_;
    const T outer_;
};

}  // namespace Brackenwold
