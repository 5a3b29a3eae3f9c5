#pragma once

#include <cstdint>

#include "brackenwold/object.h"

namespace Brackenwold {

/// The size of the image in each row of a matrix. Wide enough that sizes can be worked out before they are checked.
struct ImageShape {
    int64_t Width = 0;
    int64_t Height = 0;
    int64_t Channels = 0;

    /// For extents that are not negative; `INT64_MAX` when it is larger.
    int64_t ElementCount() const {
        int64_t count = 0;
        const bool overflows =
            __builtin_mul_overflow(Width, Height, &count) || __builtin_mul_overflow(count, Channels, &count);
        return overflows ? INT64_MAX : count;
    }
};

/// A layer that outputs images, from which a following convolution takes its input size.
class IImageSource : public Interface<IImageSource, IObject> {
public:
    /// Every extent is at least 1, and the element count is the layer's output dimension.
    virtual ImageShape GetOutputImage() const = 0;
};

}  // namespace Brackenwold
