#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/report.h"

namespace Brackenwold::Engine::Vulkan {

/// Whether each row of `images` is long enough for an image of that size; logs when it is not. Further columns are
/// ignored by the kernels.
inline bool HoldsImages(MatrixShape images, int32_t width, int32_t height, int32_t channels,
                        SourceLocation where = {"UpdateKernelShape"}) {
    if (width > 0 && height > 0 && channels > 0 && int64_t{width} * height <= images.Columns / channels) {
        return true;
    }
    ReportError(where) << "Invalid 'A' shape. Expected " << width << " x " << height << " x " << channels
                       << " columns, got " << images.Columns;
    return false;
}

}  // namespace Brackenwold::Engine::Vulkan
