#pragma once

#include <cstdint>

#include "brackenwold/export.h"
#include "brackenwold/object.h"

namespace Brackenwold {

enum class DeviceType : uint8_t {
    /// As a request, the same as `Cpu`. No context reports it.
    Default = 0,
    Cpu = 1,
    Gpu = 2,
};

/// Where graphs compute. Graphs, nodes and trainers that work together share one context, keep it alive, and are used
/// from one thread at a time.
class BRACKENWOLD_API IContext : public Interface<IContext, IObject> {
public:
    /// `Cpu` or `Gpu`.
    virtual DeviceType GetDeviceType() const = 0;
};

/// A new context, or null for an unknown type. Without a usable GPU, `Gpu` logs a warning and gives a CPU context.
///
/// All GPU contexts of a process share one device without locks: never make, use or release two of them, or objects
/// on them, at the same time.
BRACKENWOLD_API ObjectPtr<IContext> CreateContext(DeviceType deviceType = DeviceType::Default);

enum class ActivationType : uint8_t {
    None,
    Sigmoid,
    Tanh,
    Relu,
    Relu6,
    LeakyRelu,
    Softmax,
    Elu,
    Selu,
    Softplus,
    /// Scales each row to length 1.
    Normalize,
    /// Scales rows longer than 1 to length 1.
    NormalizeAllowSmallLengths,
};

/// What becomes of each 2 x 2 window of an image.
enum class PoolType : uint8_t { Max, Average };

/// How an index is chosen from scores: drawn from their softmax, or that of the first largest.
enum class ChoiceType : uint8_t { Random, Max };

/// Columns of a row that are normalised together.
struct NormalizeNodeColumnSpan {
    int64_t Start = 0;
    /// -1 reaches to the last column.
    int64_t Count = -1;
};

/// The geometry of a convolution. A batch of images has one sample per row, with channel c of pixel (x, y) in column
/// (y * width + x) * channels + c.
struct Conv2DInfo {
    int32_t InputWidth = 0;
    int32_t InputHeight = 0;
    int32_t InputChannels = 0;
    int32_t FilterWidth = 0;
    int32_t FilterHeight = 0;
    int32_t StrideWidth = 1;
    int32_t StrideHeight = 1;
    int32_t OutputChannels = 0;

    friend bool operator==(const Conv2DInfo&, const Conv2DInfo&) = default;
};

/// Zeros that a convolution adds to its input: padding on each side, and spacing between neighbouring pixels.
struct Conv2DPadding {
    int32_t PaddingWidth = 0;
    int32_t PaddingHeight = 0;
    int32_t SpacingWidth = 0;
    int32_t SpacingHeight = 0;
};

}  // namespace Brackenwold
