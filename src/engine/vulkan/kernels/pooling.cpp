/*
 * Halves images by max or average pooling, doubles them by unpooling, and makes the gradients of
 * both. A max pooling has a second output that records the winner of each window, and its
 * gradient, the max unpooling and the gradient of that fetch it through WinnersOf. The words
 * describe the operation's input and result in the backward kernels too, although there the matrix
 * written is the one of the input's size. Output shapes come from ShapeRules forwards and from the
 * held input backwards.
 */
#include <array>

#include "core/report.h"
#include "engine/shape_rules.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/kernels/image_columns.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

/// The width, height and channel count of the operation's input, a reserved word, and the width and height of its
/// result. A result too large for a word is refused before a shader reads it.
using PoolingWords = std::array<KernelWord, 6>;

// Odd sizes round up, so 5 becomes 5 - 2 = 3 and 1 stays 1. This form cannot overflow at the
// largest int, as adding one before halving would.
PoolingWords PoolWords(int width, int height, int channels) {
    return {width, height, channels, 0, width - width / 2, height - height / 2};
}

PoolingWords UnpoolWords(int width, int height, int channels) {
    // Doubling in 64 bits makes an oversized length wrap in the conversion instead of overflowing
    // a signed int, which is undefined.
    const auto twice = [](int64_t length) { return static_cast<int32_t>(2 * length); };
    return {width, height, channels, 0, twice(width), twice(height)};
}

template <MatrixShape (*Resized)(MatrixShape, int, int, int)>
bool ResizedImages(KernelShapes& shapes) {
    // Words 0 to 2 are the width, height and channels of the input. The output shape is set first,
    // so that an empty one can skip HoldsImages and its message.
    shapes.Out[0] = Resized(shapes.In[0], shapes.Word(0), shapes.Word(1), shapes.Word(2));
    // An empty output is refused by the caller, with its own message.
    return shapes.Out[0].ElementCount() == 0 ||
           HoldsImages(shapes.In[0], shapes.Word(0), shapes.Word(1), shapes.Word(2));
}

bool MaxUnpoolShape(KernelShapes& shapes) {
    const MatrixShape values = shapes.In[0];
    const MatrixShape winners = shapes.In[1];
    // The winners may have more columns than the values but not fewer, since each value needs a
    // position to go to.
    if (winners.Rows != values.Rows || winners.Columns < values.Columns) {
        ReportError("UpdateKernelShape") << "Invalid input / indices shapes " << values << " and " << winners;
        return false;
    }
    return ResizedImages<ShapeRules::Unpooled>(shapes);
}

constexpr decltype(KernelRow::Extents) kExtents = {Output(0), Connection(0)};

}  // namespace

BRACKENWOLD_KERNEL(MaxPoolKernel, .Module = "pool", .Connections = {Bound("A")}, .Outputs = 2, .Extents = kExtents,
                   .Shape = ResizedImages<ShapeRules::Pooled>);
BRACKENWOLD_KERNEL(AveragePoolKernel, .Module = "pool", .Connections = {Bound("A")}, .Extents = kExtents,
                   .Shape = ResizedImages<ShapeRules::Pooled>);
// The gradient has the size of the pooled images, so A is held to give the output its shape.
BRACKENWOLD_KERNEL(MaxPoolGradKernel, .Module = "pool", .Connections = {Bound("G"), Bound("Indices"), Held("A")},
                   .Extents = kExtents, .Shape = SameShapeAs<2>);
BRACKENWOLD_KERNEL(AveragePoolGradKernel, .Module = "pool", .Connections = {Bound("G"), Held("A")}, .Extents = kExtents,
                   .Shape = SameShapeAs<1>);

BRACKENWOLD_KERNEL(MaxUnpoolKernel, .Module = "unpool", .Connections = {Bound("A"), Bound("Indices")},
                   .Extents = kExtents, .Shape = MaxUnpoolShape);
BRACKENWOLD_KERNEL(AverageUnpoolKernel, .Module = "unpool", .Connections = {Bound("A")}, .Extents = kExtents,
                   .Shape = ResizedImages<ShapeRules::Unpooled>);
BRACKENWOLD_KERNEL(MaxUnpoolGradKernel, .Module = "unpool", .Connections = {Bound("G"), Bound("Indices"), Held("A")},
                   .Extents = kExtents, .Shape = SameShapeAs<2>);
BRACKENWOLD_KERNEL(AverageUnpoolGradKernel, .Module = "unpool", .Connections = {Bound("G"), Held("A")},
                   .Extents = kExtents, .Shape = SameShapeAs<1>);

namespace {

/// Where each window of a max pooling had its maximum.
KernelConnection WinnersOf(KernelConnection pooling, SourceLocation where = {}) {
    // The indices are taken from the second output of kMaxPoolKernel, so a connection from
    // elsewhere gives an error and an empty connection.
    if (!KernelChain::IsOutputOf(kMaxPoolKernel, pooling)) {
        ReportError<Operations>(where) << "Max unpooling needs a max pooling";
        return {};
    }
    return pooling.Output(1);
}

}  // namespace

KernelConnection Operations::CreatePool(KernelChain& chain, PoolType type, int width, int height, int channels) {
    return chain.Make(type == PoolType::Max ? kMaxPoolKernel : kAveragePoolKernel, {chain.Input(0)},
                      PoolWords(width, height, channels));
}

InputGradients Operations::CreatePoolGradient(KernelChain& chain, KernelConnection gradient, PoolType type, int width,
                                              int height, int channels) {
    const PoolingWords words = PoolWords(width, height, channels);
    // The result of the chain is the node's own forward pooling, and its winners tell which pixel
    // of each window receives the gradient.
    return {type == PoolType::Max
                ? chain.Make(kMaxPoolGradKernel, {gradient, WinnersOf(chain.Result()), chain.Input(0)}, words)
                : chain.Make(kAveragePoolGradKernel, {gradient, chain.Input(0)}, words)};
}

KernelConnection Operations::CreateUnpool(KernelChain& chain, PoolType type, int width, int height, int channels) {
    const PoolingWords words = UnpoolWords(width, height, channels);
    // Input 1 is the max pooling to undo. The average kind does not look at it.
    return type == PoolType::Max ? chain.Make(kMaxUnpoolKernel, {chain.Input(0), WinnersOf(chain.Input(1))}, words)
                                 : chain.Make(kAverageUnpoolKernel, {chain.Input(0)}, words);
}

InputGradients Operations::CreateUnpoolGradient(KernelChain& chain, KernelConnection gradient, PoolType type, int width,
                                                int height, int channels) {
    const PoolingWords words = UnpoolWords(width, height, channels);
    // The gradient connection to the pooling is broken, so nothing gathers the second entry.
    return {type == PoolType::Max
                ? chain.Make(kMaxUnpoolGradKernel, {gradient, WinnersOf(chain.Input(1)), chain.Input(0)}, words)
                : chain.Make(kAverageUnpoolGradKernel, {gradient, chain.Input(0)}, words),
            gradient};
}

}  // namespace Brackenwold::Engine::Vulkan
