#pragma once

#include "brackenwold/object.h"
#include "engine/index_range.h"

namespace Brackenwold::Engine {

/// A context whose runs share the rows of a batch out over workers, and which lets a write of such a batch between
/// its runs be shared out the same way: each block of rows is then written by the thread that reads it in the next
/// run, and stays in that thread's cache.
class IRowSharing : public Interface<IRowSharing, IObject> {
public:
    /// `range.Run` over blocks of the rows of a matrix that is being written, `paddedRows` in all, the last of which
    /// may end beyond the matrix's rows; or over all of them at once when `work`, in the units of an operation's
    /// estimate, is too little to share.
    virtual void ShareRows(int paddedRows, double work, const IIndexRange& range) = 0;
};

}  // namespace Brackenwold::Engine
