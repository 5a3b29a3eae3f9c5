#pragma once

#include <utility>

#include "brackenwold/object.h"

namespace Brackenwold::Engine {

/// The rows from `begin` to `end` of a matrix that is being written.
class IRowRange {
public:
    virtual void Write(int begin, int end) const = 0;

protected:
    ~IRowRange() = default;
};

/// An `IRowRange` that calls `body(begin, end)`.
template <class Body>
class RowRange final : public IRowRange {
public:
    explicit RowRange(Body body) : body_(std::move(body)) {}
    void Write(int begin, int end) const override { body_(begin, end); }

private:
    Body body_;
};

/// A context whose runs share the rows of a batch out over workers, and which lets a write of such a batch between
/// its runs be shared out the same way: each block of rows is then written by the thread that reads it in the next
/// run, and stays in that thread's cache.
class IRowSharing : public Interface<IRowSharing, IObject> {
public:
    /// `range.Write` over blocks of `paddedRows`, the last of which may end beyond the matrix's rows; or over all of
    /// them at once when `work`, in the units of an operation's estimate, is too little to share.
    virtual void ShareRows(int paddedRows, double work, const IRowRange& range) = 0;
};

}  // namespace Brackenwold::Engine
