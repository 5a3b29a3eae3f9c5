/*
 * Builds the compute kernels of a 2D convolution and of its gradients. The forward pass first
 * writes out the images with border and spacing in place, then runs one kernel per filter, each
 * adding to the same sum. The backward pass works on the unadjusted images and gives its kernels
 * the padding words instead. Both passes count filters through the input channels first and then
 * the output channels, and FilterWords turns that number back into the two channels.
 */
#include <algorithm>
#include <array>

#include "core/report.h"
#include "engine/shape_rules.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/kernels/image_columns.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

struct ImageSize {
    int32_t Width;
    int32_t Height;
};

/// With its border and the zeros between its pixels. A length beyond a word is cut to one that no matrix can hold.
ImageSize AdjustedSize(const Conv2DInfo& info, const Conv2DPadding& padding) {
    // The sum is taken in 64 bits so that it cannot wrap before the clamp. A length of 4 with a
    // border of 1 and a spacing of 1 becomes 4 + 2 + 3 = 9, as 4 pixels have 3 gaps between them.
    const auto adjust = [](int64_t length, int64_t border, int64_t spacing) {
        return static_cast<int32_t>(std::clamp<int64_t>(length + 2 * border + (length - 1) * spacing, 0, INT32_MAX));
    };
    return {adjust(info.InputWidth, padding.PaddingWidth, padding.SpacingWidth),
            adjust(info.InputHeight, padding.PaddingHeight, padding.SpacingHeight)};
}

// The words of the parameter blocks in shaders/conv_2d.comp. Zeros fill the gaps of their layout.

enum AdjustmentWord : size_t { kWidth, kHeight, kChannels, kAdjustedWidth = 4, kAdjustedHeight, kFirstPadding = 8 };

std::array<KernelWord, 12> AdjustmentWords(const Conv2DInfo& info, const Conv2DPadding& padding) {
    const ImageSize adjusted = AdjustedSize(info, padding);
    // clang-format off
    return {info.InputWidth, info.InputHeight, info.InputChannels, 0,
            adjusted.Width, adjusted.Height, 0, 0,
            padding.PaddingWidth, padding.PaddingHeight, padding.SpacingWidth, padding.SpacingHeight};
    // clang-format on
}

// Only words that the shape functions or the forward call need have a name. kStrideHeight is 11,
// so kForwardWordCount comes out as 12.
enum FilterWord : size_t {
    kImageWidth = 2,
    kImageHeight,
    kOutputWidth = 8,
    kOutputHeight,
    kStrideWidth,
    kStrideHeight,
    /// The forward kernel reads an adjusted image, and its block ends before the padding.
    kForwardWordCount
};

/// For a kernel that reads images of the given size, and serves the filter with that number.
std::array<KernelWord, 18> FilterWords(ImageSize image, size_t filter, const Conv2DInfo& info,
                                       const Conv2DPadding& padding) {
    // With 3 input channels, filter 4 reads input channel 1 and adds to output channel 1.
    // CreateConv2D does not bring a zero InputChannels to this division: it then expects zero
    // filters, and its loop does not run.
    const int inputChannel = static_cast<int>(filter) % info.InputChannels;
    const int outputChannel = static_cast<int>(filter) / info.InputChannels;
    // clang-format off
    return {0, 0,
            image.Width, image.Height, info.InputChannels, inputChannel,
            outputChannel, info.OutputChannels,
            ShapeRules::Conv2DOutputWidth(info, padding), ShapeRules::Conv2DOutputHeight(info, padding),
            info.StrideWidth, info.StrideHeight, 0, 0,
            padding.PaddingWidth, padding.PaddingHeight, padding.SpacingWidth, padding.SpacingHeight};
    // clang-format on
}

bool AdjustedImages(KernelShapes& shapes) {
    for (size_t word = kFirstPadding; word < shapes.Words.size(); ++word) {
        if (shapes.Word(word) < 0) {
            ReportError("UpdateKernelShape") << "Invalid padding. Padding should be >= 0.";
            return false;
        }
    }
    if (!HoldsImages(shapes.In[0], shapes.Word(kWidth), shapes.Word(kHeight), shapes.Word(kChannels))) {
        return false;
    }
    const int64_t pixels = int64_t{shapes.Word(kAdjustedWidth)} * shapes.Word(kAdjustedHeight);
    // Cutting the pixels to a word first keeps the product with the channels within 64 bits.
    // HoldsImages has refused fewer than one channel, so a cut count ends as INT32_MAX columns.
    const int64_t columns = std::min<int64_t>(pixels, INT32_MAX) * shapes.Word(kChannels);
    shapes.Out[0] = {shapes.In[0].Rows, static_cast<int32_t>(std::min<int64_t>(columns, INT32_MAX))};
    return true;
}

/// The shader takes the filter's size from its matrix, which must stay within the image at its last position.
bool OneOutputChannel(KernelShapes& shapes) {
    const MatrixShape filter = shapes.In[2];
    // An output width of 4 and a stride of 2 put the last position at column 6, so a filter of 3
    // columns needs an image at least 9 wide.
    const int64_t lastLeft = (shapes.Word(kOutputWidth) - int64_t{1}) * shapes.Word(kStrideWidth);
    const int64_t lastTop = (shapes.Word(kOutputHeight) - int64_t{1}) * shapes.Word(kStrideHeight);
    if (lastLeft + filter.Columns > shapes.Word(kImageWidth) || lastTop + filter.Rows > shapes.Word(kImageHeight)) {
        ReportError("UpdateKernelShape") << "Invalid filter shape " << filter;
        return false;
    }
    // One filter feeds one output channel, so the dispatch covers the positions of that channel
    // and not the whole sum matrix.
    shapes.Dispatch = {shapes.In[0].Rows, shapes.Word(kOutputWidth) * shapes.Word(kOutputHeight)};
    return true;
}

/// The words are the number of groups and their length.
bool WholeGroups(KernelShapes& shapes) {
    // The product is widened so that it cannot wrap into a match. Three groups of 4 need exactly
    // 12 columns.
    if (shapes.Word(0) < 1 || int64_t{shapes.Word(0)} * shapes.Word(1) != shapes.In[0].Columns) {
        ReportError("UpdateKernelShape") << "Invalid column groups for " << shapes.In[0];
        return false;
    }
    return SameShapeAs<0>(shapes);
}

constexpr decltype(KernelRow::Extents) kAllConnections = {Connection(0), Connection(1), Connection(2)};

}  // namespace

BRACKENWOLD_KERNEL(Conv2DCreateAdjustedInputKernel, .Module = "conv_2d", .Connections = {Bound("A")},
                   .Extents = {Output(0), Connection(0)}, .Shape = AdjustedImages);
BRACKENWOLD_KERNEL(Conv2DKernel, .Module = "conv_2d", .Connections = {Bound("O"), Bound("A"), Bound("B")},
                   .Outputs = kInPlace, .Extents = kAllConnections, .Shape = OneOutputChannel);
BRACKENWOLD_KERNEL(Conv2DShuffleKernel, .Module = "conv_2d", .Connections = {Bound("A")}, .Shape = WholeGroups);
BRACKENWOLD_KERNEL(Conv2DInputGradKernel, .Module = "conv_2d", .Connections = {Bound("OA"), Bound("G"), Bound("B")},
                   .Outputs = kInPlace, .Extents = kAllConnections);
BRACKENWOLD_KERNEL(Conv2DFilterGradKernel, .Module = "conv_2d", .Connections = {Bound("G"), Bound("A"), Held("B")},
                   .Extents = {Output(0), Connection(0), Connection(1)}, .Shape = SameShapeAs<2>, .WorkInput = 1);

KernelConnection Operations::CreateConv2D(KernelChain& chain, const Conv2DInfo& info, const Conv2DPadding& padding) {
    const size_t filterCount = chain.InputCount() - 1;
    const int64_t expected = int64_t{info.InputChannels} * info.OutputChannels;
    // There is one filter for each pair of input and output channel, so 3 input and 2 output
    // channels need 6. A mismatch returns an empty connection before any kernel is made.
    if (static_cast<int64_t>(filterCount) != expected) {
        ReportError<Operations>() << "Invalid number of filters. Expected " << expected << ", got " << filterCount;
        return {};
    }

    const KernelConnection images = chain.Input(0);
    const KernelConnection adjusted =
        chain.Make(kConv2DCreateAdjustedInputKernel, {images}, AdjustmentWords(info, padding));
    KernelConnection sum = chain.Conv2DZeros(images, info, padding);
    for (size_t filter = 0; filter < filterCount; ++filter) {
        const auto words = FilterWords(AdjustedSize(info, padding), filter, info, padding);
        // The output of one kernel is the O of the next, which strings the filters together on one
        // sum. The words stop at kForwardWordCount because the padding is already worked into the
        // adjusted images.
        sum = chain.Make(kConv2DKernel, {sum, adjusted, chain.Input(1 + filter)}, {words.data(), kForwardWordCount});
    }
    return sum;
}

InputGradients Operations::CreateConv2DGradient(KernelChain& chain, KernelConnection gradient, const Conv2DInfo& info,
                                                const Conv2DPadding& padding) {
    const KernelConnection images = chain.Input(0);
    InputGradients gradients = {chain.Zeros(images)};
    for (size_t filter = 0; filter + 1 < chain.InputCount(); ++filter) {
        const KernelConnection weights = chain.Input(1 + filter);
        const auto words = FilterWords({info.InputWidth, info.InputHeight}, filter, info, padding);
        // The image gradient collects a share from each filter in place, while each filter's own
        // gradient is appended, so entry i belongs to input i.
        gradients[0] = chain.Make(kConv2DInputGradKernel, {gradients[0], gradient, weights}, words);
        gradients.push_back(chain.Make(kConv2DFilterGradKernel, {gradient, images, weights}, words));
    }
    return gradients;
}

}  // namespace Brackenwold::Engine::Vulkan
