// Convolution as matrix products. For a band of output pixels at a time, the input under the filter is unfolded into
// `patches`: a row for each pixel and sample, samples innermost, and a column for each tap (filter cell and input
// channel). The filters form one matrix with a row for each tap and a column for each output channel.

#include <algorithm>
#include <cstdint>

#include "engine/cpu/kernels/matrix_product.h"
#include "engine/cpu/operations.h"
#include "engine/lanes.h"
#include "engine/shape_rules.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;
using Out = Operations::Out;

/// The floats of one band's patches and results, chosen to stay in the second-level cache.
constexpr int64_t kBandSize = 64 * 1024;
/// Fewer rows would not repay packing the filters for the product.
constexpr int64_t kMinBandRows = 192;

/// Copies whole vectors, so up to `kLaneCount - 1` floats too many.
void CopySamples(float* target, const float* source, int count) {
    for (int i = 0; i < count; i += kLaneCount) {
        Store(target + i, Load(source + i));
    }
}

void AddSamples(float* target, const float* source, int count) {
    for (int i = 0; i < count; i += kLaneCount) {
        Store(target + i, Load(target + i) + Load(source + i));
    }
}

void ClearSamples(float* target, int count) {
    for (int i = 0; i < count; i += kLaneCount) {
        Store(target + i, Splat(0));
    }
}

/// The input pixel at a position of the padded and spaced image, or -1 for an added zero.
int InputPosition(int position, int padding, int spacing, int size) {
    position -= padding;
    if (spacing > 0) {
        position = position % (spacing + int64_t{1}) == 0 ? static_cast<int>(position / (spacing + int64_t{1})) : -1;
    }
    return position >= 0 && position < size ? position : -1;
}

/// Output pixels that are computed together.
struct Band {
    int begin;
    int end;
    int rows;
};

/// A valid convolution of a batch that is not empty.
class Convolution {
public:
    Convolution(const Conv2DInfo& info, const Conv2DPadding& padding, int samples)
        : info_(info),
          padding_(padding),
          samples_(samples),
          width_(ShapeRules::Conv2DOutputWidth(info, padding)),
          pixels_(width_ * ShapeRules::Conv2DOutputHeight(info, padding)),
          taps_(int64_t{info.FilterWidth} * info.FilterHeight * info.InputChannels) {
        const int64_t rows = std::max(kMinBandRows, kBandSize / (taps_ + info.OutputChannels));
        bandPixels_ = static_cast<int>(std::clamp<int64_t>(rows / samples, 1, pixels_));
    }

    int Taps() const { return static_cast<int>(taps_); }

    /// The spare rows take what `CopySamples` writes past the last pixel.
    bool SizeBandMatrices(Out patches, Out results) const {
        const int64_t rows = int64_t{bandPixels_} * samples_ + kMatrixPadding;
        return patches.Resize(rows, taps_) && results.Resize(rows, info_.OutputChannels);
    }

    /// Stops at the first `process(band)` that fails.
    template <class Process>
    bool ForEachBand(Process process) const {
        for (int begin = 0, end = 0; begin < pixels_; begin = end) {
            end = begin + std::min(bandPixels_, pixels_ - begin);
            if (!process(Band{begin, end, (end - begin) * samples_})) {
                return false;
            }
        }
        return true;
    }

    /// Calls `visit(filter, row, column, tap, outputChannel)` for each cell of each filter.
    template <class Visit>
    void ForEachWeight(Visit visit) const {
        for (int k = 0, filter = 0; k < info_.OutputChannels; ++k) {
            for (int c = 0; c < info_.InputChannels; ++c, ++filter) {
                for (int x = 0; x < info_.FilterWidth; ++x) {
                    for (int y = 0; y < info_.FilterHeight; ++y) {
                        visit(filter, y, x, (y * info_.FilterWidth + x) * info_.InputChannels + c, k);
                    }
                }
            }
        }
    }

    bool GatherWeights(Out weights, const Operations::MatrixList& filters) const {
        if (!weights.Resize(taps_, info_.OutputChannels)) {
            return false;
        }
        ForEachWeight(
            [&](int filter, int y, int x, int tap, int k) { weights.Column(k)[tap] = filters[filter]->Column(x)[y]; });
        return true;
    }

    void Unfold(Out patches, In images, Band band) const {
        ForEachTap(band, [&, samples = samples_](int row, int tap, int column) {
            if (column < 0) {
                ClearSamples(patches.Column(tap) + row, samples);
            } else {
                CopySamples(patches.Column(tap) + row, images.Column(column), samples);
            }
        });
    }

    /// The reverse of `Unfold`, adding where patches overlap.
    void Fold(Out images, In patches, Band band) const {
        ForEachTap(band, [&, samples = samples_](int row, int tap, int column) {
            if (column >= 0) {
                AddSamples(images.Column(column), patches.Column(tap) + row, samples);
            }
        });
    }

    /// Calls `visit(row, outputChannel, column)` with the place in the band and in the output image.
    template <class Visit>
    void ForEachOutput(Band band, Visit visit) const {
        for (int pixel = band.begin; pixel < band.end; ++pixel) {
            for (int k = 0; k < info_.OutputChannels; ++k) {
                visit((pixel - band.begin) * samples_, k, pixel * info_.OutputChannels + k);
            }
        }
    }

private:
    /// Calls `visit(row, tap, column)` with the place in the patches, rows ascending, and the column of the input
    /// image, which is negative for an added zero.
    template <class Visit>
    void ForEachTap(Band band, Visit visit) const {
        const Conv2DInfo info = info_;
        for (int pixel = band.begin; pixel < band.end; ++pixel) {
            const int row = (pixel - band.begin) * samples_;
            const int top = pixel / width_ * info.StrideHeight;
            const int left = pixel % width_ * info.StrideWidth;
            for (int fy = 0, tap = 0; fy < info.FilterHeight; ++fy) {
                const int y = InputPosition(top + fy, padding_.PaddingHeight, padding_.SpacingHeight, info.InputHeight);
                for (int fx = 0; fx < info.FilterWidth; ++fx) {
                    const int x =
                        InputPosition(left + fx, padding_.PaddingWidth, padding_.SpacingWidth, info.InputWidth);
                    const int first = (x < 0 || y < 0 ? -1 : y * info.InputWidth + x) * info.InputChannels;
                    for (int c = 0; c < info.InputChannels; ++c) {
                        visit(row, tap++, first + c);
                    }
                }
            }
        }
    }

    const Conv2DInfo info_;
    const Conv2DPadding padding_;
    const int samples_;
    const int width_;
    const int pixels_;
    const int64_t taps_;
    int bandPixels_;
};

int WholeVectors(int count) {
    return static_cast<int>(PadMatrixExtent(count));
}

bool CheckOperands(In images, const Operations::MatrixList& filters, const Conv2DInfo& info,
                   const Conv2DPadding& padding) {
    const auto report = [](int line = __builtin_LINE()) { return ReportError<Operations>({"SetConv2D", line}); };
    if (std::min({padding.PaddingWidth, padding.PaddingHeight, padding.SpacingWidth, padding.SpacingHeight}) < 0) {
        report() << "Invalid padding. Padding should be >= 0.";
        return false;
    }
    const int64_t filterCount = std::ssize(filters);
    if (filters.empty() || info.InputChannels < 1 || filterCount % info.InputChannels != 0) {
        report() << "Invalid number of filters. Expected a multiple of " << info.InputChannels << ", got "
                 << filterCount;
        return false;
    }
    if (info.OutputChannels < 0 || filterCount / info.InputChannels < info.OutputChannels) {
        report() << "Invalid number of filters. Expected " << int64_t{info.InputChannels} * info.OutputChannels
                 << ", got " << filterCount;
        return false;
    }
    const MatrixShape filterShape{info.FilterHeight, info.FilterWidth};
    for (const FloatMatrix* filter : filters) {
        if (filter->Shape() != filterShape) {
            report() << "Invalid filter shape. Expected " << filterShape << ", got " << filter->Shape();
            return false;
        }
    }
    const int64_t pixels =
        int64_t{ShapeRules::Conv2DOutputWidth(info, padding)} * ShapeRules::Conv2DOutputHeight(info, padding);
    if (pixels == 0 || pixels > INT32_MAX) {
        report() << "Invalid geometry. A filter of " << filterShape << " does not fit the padded image";
        return false;
    }
    if (images.Columns() / info.InputChannels < int64_t{info.InputWidth} * info.InputHeight) {
        report() << "Invalid image shape " << images.Shape() << " for " << info.InputWidth << " x " << info.InputHeight
                 << " pixels of " << info.InputChannels << " channels";
        return false;
    }
    return true;
}

}  // namespace

bool Operations::SetConv2D(Out out, In images, const MatrixList& filters, const Conv2DInfo& info,
                           const Conv2DPadding& padding, Workspace& workspace) {
    if (!CheckOperands(images, filters, info, padding)) {
        return false;
    }
    const int samples = images.Rows();
    const int pixels = ShapeRules::Conv2DOutputWidth(info, padding) * ShapeRules::Conv2DOutputHeight(info, padding);
    if (!out.Resize(samples, int64_t{pixels} * info.OutputChannels)) {
        return false;
    }
    if (out.IsEmpty()) {
        return true;
    }

    const Convolution convolution(info, padding, samples);
    FloatMatrix& weights = workspace.first;
    FloatMatrix& patches = workspace.second;
    FloatMatrix& results = workspace.third;
    if (!convolution.GatherWeights(weights, filters) || !convolution.SizeBandMatrices(patches, results)) {
        return false;
    }
    return convolution.ForEachBand([&](Band band) {
        convolution.Unfold(patches, images, band);
        results.Fill(0.0f);
        const ProductSize size{WholeVectors(band.rows), info.OutputChannels, convolution.Taps()};
        if (!AddProduct(results, patches, weights, Transposed::Neither, size, workspace)) {
            return false;
        }
        convolution.ForEachOutput(band, [&](int row, int k, int column) {
            CopySamples(out.Column(column), results.Column(k) + row, samples);
        });
        return true;
    });
}

bool Operations::Conv2DGradient(InputGradients& to, In grad, In images, const MatrixList& filters,
                                const Conv2DInfo& info, const Conv2DPadding& padding, Workspace& workspace) {
    if (grad.IsEmpty()) {
        return true;
    }
    const size_t filterCount = static_cast<size_t>(info.OutputChannels) * info.InputChannels;
    bool wantsFilters = false;
    for (size_t filter = 0; filter < filterCount; ++filter) {
        wantsFilters |= to.IsWanted(1 + filter);
    }
    FloatMatrix* gradImages = to.IsWanted(0) ? &to.Send(0) : nullptr;

    const int samples = images.Rows();
    const Convolution convolution(info, padding, samples);
    FloatMatrix& weights = workspace.first;
    FloatMatrix& patches = workspace.second;
    FloatMatrix& gradResults = workspace.third;
    FloatMatrix& gradWeights = workspace.fourth;
    if (!convolution.SizeBandMatrices(patches, gradResults) ||
        (gradImages &&
         !(convolution.GatherWeights(weights, filters) && SetConstant(*gradImages, images.Shape(), 0.0f))) ||
        !SetConstant(gradWeights, {convolution.Taps(), info.OutputChannels}, 0.0f)) {
        return false;
    }

    const auto addFilterGradient = [&](Band band) {
        convolution.Unfold(patches, images, band);
        const ProductSize size{gradWeights.PaddedRows(), info.OutputChannels, band.rows};
        return AddProduct(gradWeights, patches, gradResults, Transposed::Left, size, workspace);
    };
    const auto addImageGradient = [&](Band band) {
        patches.Fill(0.0f);
        const ProductSize size{WholeVectors(band.rows), convolution.Taps(), info.OutputChannels};
        const bool succeeded = AddProduct(patches, gradResults, weights, Transposed::Right, size, workspace);
        convolution.Fold(*gradImages, patches, band);
        return succeeded;
    };
    const bool succeeded = convolution.ForEachBand([&](Band band) {
        convolution.ForEachOutput(band, [&](int row, int k, int column) {
            CopySamples(gradResults.Column(k) + row, grad.Column(column), samples);
        });
        return (!wantsFilters || addFilterGradient(band)) && (!gradImages || addImageGradient(band));
    });
    if (!succeeded || !wantsFilters) {
        return succeeded;
    }

    for (size_t filter = 0; filter < filterCount; ++filter) {
        if (!to.Send(1 + filter).Resize(filters[filter]->Shape())) {
            return false;
        }
    }
    convolution.ForEachWeight([&](int filter, int y, int x, int tap, int k) {
        to.Send(1 + filter).Column(x)[y] = gradWeights.Column(k)[tap];
    });
    return true;
}

}  // namespace Brackenwold::Engine::Eigen
