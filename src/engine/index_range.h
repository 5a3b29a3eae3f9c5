#pragma once

#include <cstdint>
#include <utility>

namespace Brackenwold::Engine {

/// A part, from `begin` to `end`, of work over a run of indices that may be cut into parts done at once, such as the
/// floats of a weight's storage or the rows of a matrix.
class IIndexRange {
public:
    virtual void Run(int64_t begin, int64_t end) const = 0;

protected:
    ~IIndexRange() = default;
};

/// An `IIndexRange` that calls `body(begin, end)`.
template <class Body>
class IndexRange final : public IIndexRange {
public:
    explicit IndexRange(Body body) : body_(std::move(body)) {}
    void Run(int64_t begin, int64_t end) const override { body_(begin, end); }

private:
    Body body_;
};

}  // namespace Brackenwold::Engine
