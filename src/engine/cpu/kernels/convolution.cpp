// Convolution, summed directly or as matrix products. The filters form one matrix with a row for each tap (filter cell
// and input channel) and a column for each output channel. Small filters are summed straight from the input columns
// under them. Larger ones go through products: for a band of output pixels at a time, the input under the filter is
// unfolded into `patches`: a row for each pixel and sample, samples innermost, and a column for each tap.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <type_traits>

#include "engine/cpu/kernels/matrix_product.h"
#include "engine/cpu/operations.h"
#include "engine/cpu/share_out.h"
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
/// The samples whose image gradient is computed together.
constexpr int kSamplesTogether = kMatrixPadding;
/// Blocks of samples start at whole groups and at whole cache lines of the image gradient, which they write.
constexpr int kSampleBlock = std::lcm(kSamplesTogether, kFloatsPerCacheLine);

/// Copies `count` samples of sums as an `Add` of `bias` to each of them, where `AddsBias`, and then a `Relu`, where
/// `Rectifies`, would write them: whole vectors, so up to `kLaneCount - 1` floats too many.
template <bool AddsBias, bool Rectifies>
void CopyFinishedSamples(float* target, const float* source, int count, float bias) {
    for (int i = 0; i < count; i += kLaneCount) {
        Lanes sums = Load(source + i);
        if constexpr (AddsBias) {
            sums = sums + Splat(bias);
        }
        Store(target + i, Rectifies ? Rectify(sums) : sums);
    }
}

/// Copies whole vectors, so up to `kLaneCount - 1` floats too many.
void CopySamples(float* target, const float* source, int count) {
    CopyFinishedSamples<false, false>(target, source, count, 0.0f);
}

using FinishSamples = void (*)(float* target, const float* source, int count, float bias);

FinishSamples ChooseFinish(bool addsBias, bool rectifies) {
    return addsBias ? (rectifies ? CopyFinishedSamples<true, true> : CopyFinishedSamples<true, false>)
                    : (rectifies ? CopyFinishedSamples<false, true> : CopyFinishedSamples<false, false>);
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
    int index;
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
    int Pixels() const { return pixels_; }
    /// The output image's size.
    int Width() const { return width_; }
    int Height() const { return pixels_ / width_; }
    int Samples() const { return samples_; }
    int OutputChannels() const { return info_.OutputChannels; }
    int InputHeight() const { return info_.InputHeight; }
    /// The columns of the input, and of its gradient, for each of its rows.
    int ColumnsPerInputRow() const { return info_.InputWidth * info_.InputChannels; }

    /// The column of `matrix`, of the input's shape, under each tap of a filter on the input's first pixel, into
    /// `corner`, where a filter can lie on the input alone. Those under any filter that does are these moved by its
    /// first column, which is how `FindSources` and `FindTargets` find them.
    template <class Matrix, class Pointer>
    void FindCorner(Matrix& matrix, Pointer* corner) const {
        if (!MayLieAlone()) {
            return;
        }
        for (int y = 0, tap = 0; y < info_.FilterHeight; ++y) {
            for (int x = 0; x < info_.FilterWidth; ++x) {
                for (int c = 0; c < info_.InputChannels; ++c, ++tap) {
                    corner[tap] = matrix.Column((y * info_.InputWidth + x) * info_.InputChannels + c);
                }
            }
        }
    }

    /// The input column of `images` under each tap at `pixel`, or `zeros` for an added zero, into `sources`, with
    /// `corner` from `FindCorner(images, corner)`.
    void FindSources(int pixel, In images, const float* zeros, const float* const* corner,
                     const float** sources) const {
        if (const int first = FirstColumnUnder(pixel); first >= 0) {
            MoveCorner(images, first, corner, sources);
            return;
        }
        ForEachTap({0, pixel, pixel + 1, samples_}, {0, Taps()}, [&](int /*row*/, int tap, int column) {
            sources[tap] = column < 0 ? zeros : images.Column(column);
        });
    }

    /// The column of `gradImages` under each tap at `pixel` where it is one of `columns`, or else null, into `targets`,
    /// with `corner` from `FindCorner(gradImages, corner)`.
    void FindTargets(int pixel, Out gradImages, Range columns, float* const* corner, float** targets) const {
        // Where the whole filter lies on the input's rows of `columns`.
        if (const int first = FirstColumnUnder(pixel);
            first >= columns.begin &&
            first + ((info_.FilterHeight - 1) * info_.InputWidth + info_.FilterWidth) * info_.InputChannels <=
                columns.end) {
            MoveCorner(gradImages, first, corner, targets);
            return;
        }
        ForEachTap({0, pixel, pixel + 1, samples_}, {0, Taps()}, [&](int /*row*/, int tap, int column) {
            targets[tap] = column >= columns.begin && column < columns.end ? gradImages.Column(column) : nullptr;
        });
    }

    /// The spare rows take what `CopySamples` writes past the last pixel.
    bool SizeBandMatrices(Out patches, Out results) const {
        return SizeBandMatrices(patches, results, Taps(), info_.OutputChannels);
    }
    bool SizeBandMatrices(Out patches, Out results, int taps, int outputChannels) const {
        const int64_t rows = int64_t{bandPixels_} * samples_ + kMatrixPadding;
        return patches.Resize(rows, taps) && results.Resize(rows, outputChannels);
    }

    int BandCount() const { return (pixels_ + bandPixels_ - 1) / bandPixels_; }

    /// Stops at the first `process(band)` that fails.
    template <class Process>
    bool ForEachBand(Range bands, Process process) const {
        for (int index = bands.begin; index < bands.end; ++index) {
            const int begin = index * bandPixels_;
            const int end = std::min(begin + bandPixels_, pixels_);
            if (!process(Band{index, begin, end, (end - begin) * samples_})) {
                return false;
            }
        }
        return true;
    }

    template <class Process>
    bool ForEachBand(Process process) const {
        return ForEachBand({0, BandCount()}, process);
    }

    /// Part `part` of `parts` of the input's rows, with about as many of the filter rows that lie over them, at all
    /// output rows, as each other part: the rows of the input whose gradient it adds up. All of the rows, first to
    /// last, make up the parts.
    Range InputRows(int part, int parts) const {
        const int outputRows = pixels_ / width_;
        // The output rows over an input row are those whose filter has one of its rows on it.
        const auto hits = [&](int row) {
            const int position = padding_.PaddingHeight + row * (padding_.SpacingHeight + 1);
            int count = 0;
            for (int fy = 0; fy < info_.FilterHeight; ++fy) {
                const int top = position - fy;
                count += top >= 0 && top % info_.StrideHeight == 0 && top / info_.StrideHeight < outputRows;
            }
            return int64_t{count};
        };
        int64_t total = 0;
        for (int row = 0; row < info_.InputHeight; ++row) {
            total += hits(row);
        }
        // A part starts at the first row with its share of those before it.
        const auto start = [&](int index) {
            if (index == parts) {
                return info_.InputHeight;
            }
            int row = 0;
            for (int64_t before = 0; row < info_.InputHeight && before * parts < total * index; ++row) {
                before += hits(row);
            }
            return row;
        };
        return {start(part), start(part + 1)};
    }

    /// Whether a filter row of `pixel` lies on an input row of `inputRows`.
    bool Reaches(int pixel, Range inputRows) const {
        const int top = pixel / width_ * info_.StrideHeight;
        for (int fy = 0; fy < info_.FilterHeight; ++fy) {
            const int row = InputPosition(top + fy, padding_.PaddingHeight, padding_.SpacingHeight, info_.InputHeight);
            if (row >= inputRows.begin && row < inputRows.end) {
                return true;
            }
        }
        return false;
    }

    /// The work of one product over all bands, per tap and output channel.
    double WorkPerWeight() const { return static_cast<double>(pixels_) * samples_ * Operations::kWorkPerMultiplyAdd; }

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

    /// The taps of `taps` go to the columns of `patches` from 0, and the samples come from the rows of `images` from
    /// `firstSample`.
    void Unfold(Out patches, In images, Band band, Range taps, int firstSample = 0) const {
        ForEachTap(band, taps, [&, samples = samples_](int row, int tap, int column) {
            float* target = patches.Column(tap - taps.begin) + row;
            if (column < 0) {
                ClearSamples(target, samples);
            } else {
                CopySamples(target, images.Column(column) + firstSample, samples);
            }
        });
    }

    void Unfold(Out patches, In images, Band band) const { Unfold(patches, images, band, {0, Taps()}); }

    /// The reverse of `Unfold`, adding where patches overlap.
    void Fold(Out images, In patches, Band band, int firstSample) const {
        ForEachTap(band, {0, Taps()}, [&, samples = samples_](int row, int tap, int column) {
            if (column >= 0) {
                AddSamples(images.Column(column) + firstSample, patches.Column(tap) + row, samples);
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
    /// Whether a filter can lie on the input alone: with no spacing, and no larger than the input.
    bool MayLieAlone() const {
        return padding_.SpacingWidth == 0 && padding_.SpacingHeight == 0 && info_.FilterWidth <= info_.InputWidth &&
               info_.FilterHeight <= info_.InputHeight;
    }

    /// The input column under the first tap at `pixel`, where the filter there lies on the input alone; else -1.
    int FirstColumnUnder(int pixel) const {
        const int top = pixel / width_ * info_.StrideHeight - padding_.PaddingHeight;
        const int left = pixel % width_ * info_.StrideWidth - padding_.PaddingWidth;
        const bool alone = MayLieAlone() && top >= 0 && left >= 0 && top + info_.FilterHeight <= info_.InputHeight &&
                           left + info_.FilterWidth <= info_.InputWidth;
        return alone ? (top * info_.InputWidth + left) * info_.InputChannels : -1;
    }

    /// The columns of `corner`, of `matrix`, moved to a filter whose first column is `first`, into `moved`.
    template <class Matrix, class Pointer>
    void MoveCorner(Matrix& matrix, int first, const Pointer* corner, Pointer* moved) const {
        const ptrdiff_t shift = matrix.Column(first) - matrix.Column(0);
        for (int tap = 0; tap < Taps(); ++tap) {
            moved[tap] = corner[tap] + shift;
        }
    }

    /// Calls `visit(row, tap, column)` for the taps of `taps`, with the place in the patches, rows ascending, and the
    /// column of the input image, which is negative for an added zero.
    template <class Visit>
    void ForEachTap(Band band, Range taps, Visit visit) const {
        const Conv2DInfo info = info_;
        for (int pixel = band.begin; pixel < band.end; ++pixel) {
            const int row = (pixel - band.begin) * samples_;
            const int top = pixel / width_ * info.StrideHeight;
            const int left = pixel % width_ * info.StrideWidth;
            for (int fy = 0, cell = 0; fy < info.FilterHeight; ++fy) {
                const int y = InputPosition(top + fy, padding_.PaddingHeight, padding_.SpacingHeight, info.InputHeight);
                for (int fx = 0; fx < info.FilterWidth; ++fx, cell += info.InputChannels) {
                    // The taps of a cell are its input channels.
                    const int begin = std::max(taps.begin - cell, 0);
                    const int end = std::min(taps.end - cell, info.InputChannels);
                    if (begin >= end) {
                        continue;
                    }
                    const int x =
                        InputPosition(left + fx, padding_.PaddingWidth, padding_.SpacingWidth, info.InputWidth);
                    const int first = (x < 0 || y < 0 ? -1 : y * info.InputWidth + x) * info.InputChannels;
                    for (int c = begin; c < end; ++c) {
                        visit(row, cell + c, first + c);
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

/// The gradient of the samples of `rows`, which it writes whole.
bool SendImageGradient(Out gradImages, In grad, In weights, const Conv2DInfo& info, const Conv2DPadding& padding,
                       Range rows, Workspace& own) {
    const Convolution convolution(info, padding, rows.Count());
    FloatMatrix& patches = own.second;
    FloatMatrix& gradResults = own.third;
    if (!convolution.SizeBandMatrices(patches, gradResults)) {
        return false;
    }
    for (int column = 0; column < gradImages.Columns(); ++column) {
        ClearSamples(gradImages.Column(column) + rows.begin, rows.Count());
    }
    return convolution.ForEachBand([&](Band band) {
        convolution.ForEachOutput(band, [&](int row, int k, int column) {
            CopySamples(gradResults.Column(k) + row, grad.Column(column) + rows.begin, rows.Count());
        });
        patches.Fill(0.0f);
        const ProductSize size{WholeVectors(band.rows), convolution.Taps(), info.OutputChannels};
        const bool succeeded = AddProduct(patches, gradResults, weights, Transposed::Right, size, own);
        convolution.Fold(gradImages, patches, band, rows.begin);
        return succeeded;
    });
}

/// Some taps and output channels of the filters.
struct WeightBlock {
    Range taps;
    Range channels;

    bool Contains(int tap, int channel) const {
        return tap >= taps.begin && tap < taps.end && channel >= channels.begin && channel < channels.end;
    }
};

/// How the filters' gradient is cut into blocks: by taps, as the rows of patches x gradient or as the columns of its
/// transpose, whose blocks are narrower; or by output channels, when there are few taps. Cut by taps, a block unfolds
/// the patches of its own taps alone.
enum class FilterCut : uint8_t { TapRows, TapColumns, Channels };

/// The incoming gradient of the pixels of `band` for the output channels of `channels`, whose first goes to column 0
/// of `gradResults`: the rows of pixels and samples that the product with the band's patches reads.
void GatherBandGradient(Out gradResults, In grad, const Convolution& convolution, Band band, Range channels) {
    const int samples = grad.Rows();
    convolution.ForEachOutput(band, [&](int row, int k, int column) {
        if (k >= channels.begin && k < channels.end) {
            CopySamples(gradResults.Column(k - channels.begin) + row, grad.Column(column), samples);
        }
    });
}

/// The gradient of the weights of `block`, summed over all samples and pixels, into filters that have their shapes.
/// `bandGradients`, when not null, holds the gradient of each band for all output channels; else each band's is
/// gathered here.
bool SendFilterGradient(InputGradients& to, In grad, In images, const Convolution& convolution, FilterCut cut,
                        WeightBlock block, const std::vector<FloatMatrix>* bandGradients, Workspace& own) {
    FloatMatrix& patches = own.second;
    FloatMatrix& gathered = own.third;
    FloatMatrix& gradWeights = own.fourth;
    const bool transposes = cut == FilterCut::TapColumns;
    const MatrixShape shape = transposes ? MatrixShape{block.channels.Count(), block.taps.Count()}
                                         : MatrixShape{block.taps.Count(), block.channels.Count()};
    // The gathered gradient needs no room of its own when the band gradients are shared.
    const int gatheredChannels = bandGradients ? 0 : block.channels.Count();
    if (!convolution.SizeBandMatrices(patches, gathered, block.taps.Count(), gatheredChannels) ||
        !Operations::SetConstant(gradWeights, shape, 0.0f)) {
        return false;
    }
    const bool succeeded = convolution.ForEachBand([&](Band band) {
        const FloatMatrix* gradResults = &gathered;
        if (bandGradients) {
            gradResults = &(*bandGradients)[static_cast<size_t>(band.index)];
        } else {
            GatherBandGradient(gathered, grad, convolution, band, block.channels);
        }
        convolution.Unfold(patches, images, band, block.taps);
        if (transposes) {
            const ProductSize size{gradWeights.PaddedRows(), block.taps.Count(), band.rows};
            return AddProduct(gradWeights, *gradResults, patches, Transposed::Left, size, own);
        }
        const ProductSize size{gradWeights.PaddedRows(), block.channels.Count(), band.rows};
        return AddProduct(gradWeights, patches, *gradResults, Transposed::Left, size, own);
    });
    if (!succeeded) {
        return false;
    }
    convolution.ForEachWeight([&](int filter, int y, int x, int tap, int k) {
        if (block.Contains(tap, k)) {
            const int row = tap - block.taps.begin;
            const int column = k - block.channels.begin;
            to.Sent(1 + filter).Column(x)[y] =
                transposes ? gradWeights.Column(row)[column] : gradWeights.Column(column)[row];
        }
    });
    return true;
}

// Direct sums, with no patches: each output value, each weight's gradient and each input's gradient is summed straight
// from the input columns under the filter and the weights.

/// Calls `run` with `count`, from 1 to `Max`, as a constant.
template <int Max, class Run>
void WithCount(int count, const Run& run) {
    if constexpr (Max > 1) {
        if (count < Max) {
            return WithCount<Max - 1>(count, run);
        }
    }
    run(std::integral_constant<int, Max>{});
}

/// Calls `run(vectors, sample)` over the whole vectors of samples from `begin` to `end`, with `vectors` a constant:
/// `Most` at a time, then fewer for the rest.
template <int Most, class Run>
void ForEachSampleTile(int begin, int end, const Run& run) {
    int sample = begin;
    for (; sample + Most * kLaneCount <= end; sample += Most * kLaneCount) {
        run(std::integral_constant<int, Most>{}, sample);
    }
    if constexpr (Most > 1) {
        ForEachSampleTile<Most - 1>(sample, end, run);
    }
}

/// The output channels, and the vectors of samples, whose sums go through the registers together: twelve sums, with
/// the inputs and a weight, fill the sixteen vector registers, and keep both multipliers busy.
constexpr int kDirectChannels = 4;
constexpr int kDirectVectors = 3;
/// The output channels whose weights' gradients go through the registers together, and the pixels that are summed over
/// before they go back to memory.
constexpr int kGradientChannels = 4;
constexpr int kPixelsTogether = 4;

/// The taps whose weights' gradients go through the registers with those of `channels` output channels: their sums, a
/// vector of inputs for each tap and one of the incoming gradient fill the sixteen vector registers. Three for a whole
/// tile of channels, more for fewer, whose sums would otherwise be too few to keep both multipliers busy.
constexpr int GradientTaps(int channels) {
    return 15 / (channels + 1);
}

/// Readies a block's room for `count` places in the operands, and `own.third` as a column of zeros for the taps that
/// fall on an added zero, whose first element it gives. Null when memory runs out.
const float* PrepareSources(Workspace& own, int samples, size_t count) {
    FloatMatrix& zeros = own.third;
    if (!zeros.Resize(samples, 1)) {
        return nullptr;
    }
    zeros.Fill(0.0f);
    if (own.sources.size() < count) {
        own.sources.resize(count);
    }
    return zeros.Column(0);
}

/// `Vectors` vectors of samples from `sample` on, of `Channels` output channels of one pixel: each the sum over the
/// taps, in order, of input x weight, as the product of the pixel's patches with the weights adds them.
template <int Channels, int Vectors>
void ConvolveTile(float* const* outputs, const float* const* weights, const float* const* sources, int taps,
                  int sample) {
    Lanes sums[Channels][Vectors];
    for (auto& channel : sums) {
        std::fill_n(channel, Vectors, Splat(0));
    }
    for (int tap = 0; tap < taps; ++tap) {
        Lanes inputs[Vectors];
        for (int v = 0; v < Vectors; ++v) {
            inputs[v] = Load(sources[tap] + sample + v * kLaneCount);
        }
        for (int k = 0; k < Channels; ++k) {
            const Lanes weight = Splat(weights[k][tap]);
            for (int v = 0; v < Vectors; ++v) {
                sums[k][v] = MultiplyAdd(inputs[v], weight, sums[k][v]);
            }
        }
    }
    for (int k = 0; k < Channels; ++k) {
        for (int v = 0; v < Vectors; ++v) {
            Store(outputs[k] + sample + v * kLaneCount, sums[k][v]);
        }
    }
}

/// All output channels of one pixel, over the whole vectors of `samples`.
void ConvolvePixel(Out out, In weights, const float* const* sources, int pixel, int samples) {
    const int taps = weights.Rows();
    const int channels = weights.Columns();
    const int whole = WholeVectors(samples);
    for (int first = 0; first < channels; first += kDirectChannels) {
        const int count = std::min(kDirectChannels, channels - first);
        float* outputs[kDirectChannels];
        const float* columns[kDirectChannels];
        for (int k = 0; k < count; ++k) {
            outputs[k] = out.Column(pixel * channels + first + k);
            columns[k] = weights.Column(first + k);
        }
        WithCount<kDirectChannels>(count, [&](auto tile) {
            ForEachSampleTile<kDirectVectors>(0, whole, [&](auto vectors, int sample) {
                ConvolveTile<tile, vectors>(outputs, columns, sources, taps, sample);
            });
        });
    }
}

/// What the tiles of a block of the filters' gradient read and where they add. `sums` holds a vector of partial
/// sums for each tap and output channel of the block: a column for each channel, a vector for each tap.
struct FilterTiles {
    FloatMatrix& sums;
    /// The incoming gradient of each of the block's output channels at each pixel of `pixels`, pixel after pixel.
    const float* const* grads;
    int channels;
    /// The input column under each tap of each pixel of `pixels`, pixel after pixel.
    const float* const* sources;
    int taps;
    Range pixels;
    int samples;
};

/// Adds the products of the incoming gradient of `Channels` output channels from `channel`, the block's first being
/// 0, with the inputs under `Taps` taps from `tap`, over the samples of each pixel in turn. Each lane sums its own
/// samples, so no value depends on how the block is cut.
template <int Channels, int Taps>
void AddFilterTile(const FilterTiles& tiles, int channel, int tap) {
    Lanes sums[Channels][Taps];
    for (int k = 0; k < Channels; ++k) {
        for (int t = 0; t < Taps; ++t) {
            sums[k][t] = Load(tiles.sums.Column(channel + k) + (tap + t) * kLaneCount);
        }
    }
    const int whole = tiles.samples / kLaneCount * kLaneCount;
    const int rest = tiles.samples - whole;
    for (int pixel = tiles.pixels.begin; pixel < tiles.pixels.end; ++pixel) {
        const float* grads[Channels];
        for (int k = 0; k < Channels; ++k) {
            grads[k] = tiles.grads[(pixel - tiles.pixels.begin) * tiles.channels + channel + k];
        }
        const float* const* sources = tiles.sources + (pixel - tiles.pixels.begin) * tiles.taps + tap;
        const auto add = [&](int sample, auto read) {
            Lanes inputs[Taps];
            for (int t = 0; t < Taps; ++t) {
                inputs[t] = read(sources[t] + sample);
            }
            for (int k = 0; k < Channels; ++k) {
                const Lanes grad = read(grads[k] + sample);
                for (int t = 0; t < Taps; ++t) {
                    sums[k][t] = MultiplyAdd(grad, inputs[t], sums[k][t]);
                }
            }
        };
        for (int sample = 0; sample < whole; sample += kLaneCount) {
            add(sample, [](const float* source) { return Load(source); });
        }
        if (rest > 0) {
            // The padding rows may hold anything.
            add(whole, [rest](const float* source) { return FirstLanes(Load(source), rest); });
        }
    }
    for (int k = 0; k < Channels; ++k) {
        for (int t = 0; t < Taps; ++t) {
            Store(tiles.sums.Column(channel + k) + (tap + t) * kLaneCount, sums[k][t]);
        }
    }
}

/// Starts fetching the incoming gradient of the output channels of `channels` at the pixels of `pixels`. Each pixel's
/// channels lie together, a page or more from the next pixel's, where the processor would not follow; and where the
/// gradient was computed on other threads, its lines come from their caches.
void PrefetchGradient(In grad, int outputChannels, Range channels, Range pixels) {
    for (int pixel = pixels.begin; pixel < pixels.end; ++pixel) {
        const float* line = grad.Column(pixel * outputChannels + channels.begin);
        const float* end = grad.Column(pixel * outputChannels + channels.end);
        for (; line < end; line += kFloatsPerCacheLine) {
            __builtin_prefetch(line);
        }
    }
}

/// The gradient of the weights of the output channels of `channels`, summed over all samples and pixels, into
/// filters that have their shapes. The incoming gradient is `grad`, or, where `pooled` is given, what it would send,
/// which is spread here a few pixels at a time into `own.second`.
bool SendFilterGradientDirectly(InputGradients& to, In grad, const Operations::PooledGradient* pooled, In images,
                                const Convolution& convolution, Range channels, Workspace& own) {
    const int taps = convolution.Taps();
    const int samples = images.Rows();
    const int count = channels.Count();
    FloatMatrix& sums = own.fourth;
    FloatMatrix& spread = own.second;
    // The sources of each pixel of a group, then those of a filter on the input's corner, then the incoming gradient
    // of each channel of each pixel of the group.
    const auto sourceCount = static_cast<size_t>(kPixelsTogether + 1) * static_cast<size_t>(taps);
    const float* zeros = PrepareSources(own, samples, sourceCount + static_cast<size_t>(kPixelsTogether) * count);
    if (!zeros || !sums.Resize(int64_t{taps} * kLaneCount, count) ||
        (pooled && !spread.Resize(samples, int64_t{kPixelsTogether} * count))) {
        return false;
    }
    sums.Fill(0.0f);
    const float** corner = own.sources.data() + static_cast<ptrdiff_t>(kPixelsTogether) * taps;
    const float** grads = own.sources.data() + sourceCount;
    convolution.FindCorner(images, corner);
    for (int first = 0; first < convolution.Pixels(); first += kPixelsTogether) {
        const Range pixels{first, std::min(first + kPixelsTogether, convolution.Pixels())};
        if (!pooled) {
            // The next group's, while this one's are summed.
            PrefetchGradient(grad, convolution.OutputChannels(), channels,
                             {pixels.end, std::min(pixels.end + kPixelsTogether, convolution.Pixels())});
        }
        for (int pixel = pixels.begin; pixel < pixels.end; ++pixel) {
            convolution.FindSources(pixel, images, zeros, corner, own.sources.data() + (pixel - first) * taps);
            for (int k = 0; k < count; ++k) {
                const int place = (pixel - first) * count + k;
                const int column = pixel * convolution.OutputChannels() + channels.begin + k;
                if (pooled) {
                    Operations::SpreadPooledColumn(spread.Column(place), *pooled, column, WholeVectors(samples));
                }
                grads[place] = pooled ? spread.Column(place) : grad.Column(column);
            }
        }
        const FilterTiles tiles{sums, grads, count, own.sources.data(), taps, pixels, samples};
        for (int channel = 0; channel < count; channel += kGradientChannels) {
            WithCount<kGradientChannels>(count - channel, [&](auto tile) {
                constexpr int tapsTogether = GradientTaps(tile);
                for (int tap = 0; tap < taps; tap += tapsTogether) {
                    WithCount<tapsTogether>(taps - tap,
                                            [&](auto tapTile) { AddFilterTile<tile, tapTile>(tiles, channel, tap); });
                }
            });
        }
    }
    convolution.ForEachWeight([&](int filter, int y, int x, int tap, int k) {
        if (k >= channels.begin && k < channels.end) {
            to.Sent(1 + filter).Column(x)[y] = SumLanes(Load(sums.Column(k - channels.begin) + tap * kLaneCount));
        }
    });
    return true;
}

/// The taps whose share of the incoming gradient, and the vectors of samples, go through the registers together: twelve
/// sums, with the incoming vectors and a weight, as for the convolution itself.
constexpr int kImageTaps = 6;
constexpr int kImageVectors = 2;

/// Adds to the inputs under `Taps` taps from `tap` of one pixel, for `Vectors` vectors of samples from `sample`, what
/// each tap passes back: the sum over the output channels, in order, of the incoming gradient x weight, as the product
/// of the incoming gradient with the weights gives the pixel's patches. `grads` has a column for each output channel;
/// an added zero's target is null.
template <int Taps, int Vectors>
void AddImageTile(float* const* targets, const float* const* grads, In weights, int tap, int sample) {
    Lanes sums[Taps][Vectors];
    for (auto& target : sums) {
        std::fill_n(target, Vectors, Splat(0));
    }
    for (int k = 0; k < weights.Columns(); ++k) {
        Lanes incoming[Vectors];
        for (int v = 0; v < Vectors; ++v) {
            incoming[v] = Load(grads[k] + sample + v * kLaneCount);
        }
        const float* column = weights.Column(k) + tap;
        for (int t = 0; t < Taps; ++t) {
            const Lanes weight = Splat(column[t]);
            for (int v = 0; v < Vectors; ++v) {
                sums[t][v] = MultiplyAdd(incoming[v], weight, sums[t][v]);
            }
        }
    }
    for (int t = 0; t < Taps; ++t) {
        for (int v = 0; targets[t] && v < Vectors; ++v) {
            float* target = targets[t] + sample + v * kLaneCount;
            Store(target, Load(target) + sums[t][v]);
        }
    }
}

/// The gradient of the samples of `rows` in the input's rows of `inputRows`, which it writes whole: pixel after pixel,
/// each tap adds what it passes back to the input under it, as the patches of the pixel would be folded back. Each
/// input value takes what the pixels over it pass back in the same order, whatever rows it is computed with.
bool SendImageGradientDirectly(Out gradImages, In grad, In weights, const Convolution& convolution, Range rows,
                               Range inputRows, Workspace& own) {
    const int taps = convolution.Taps();
    const int channels = convolution.OutputChannels();
    // Where other blocks add up the other samples of the same columns, this one adds up its own in a matrix of its
    // own and writes each of its lines of the gradient once, at the end. In the gradient, its lines lie beside theirs,
    // and every tap over them adds to them: summed over the threads, that took 1.4 times its time on one thread on 4
    // workers, and 1.7 on 8.
    const bool apart = rows.Count() < gradImages.Rows();
    FloatMatrix& sums = apart ? own.second : gradImages;
    if (apart && !sums.Resize(WholeVectors(rows.Count()), gradImages.Columns())) {
        return false;
    }
    const int first = apart ? 0 : rows.begin;
    // The targets of a pixel, and then those of a filter on the input's corner.
    own.sources.resize(std::max(own.sources.size(), static_cast<size_t>(channels)));
    own.targets.resize(std::max(own.targets.size(), 2 * static_cast<size_t>(taps)));
    const float** grads = own.sources.data();
    float** targets = own.targets.data();
    float** corner = targets + taps;
    convolution.FindCorner(sums, corner);
    const Range columns{inputRows.begin * convolution.ColumnsPerInputRow(),
                        inputRows.end * convolution.ColumnsPerInputRow()};
    for (int column = columns.begin; column < columns.end; ++column) {
        ClearSamples(sums.Column(column) + first, rows.Count());
    }
    const int end = first + WholeVectors(rows.Count());
    const bool allRows = inputRows.Count() == convolution.InputHeight();
    for (int pixel = 0; pixel < convolution.Pixels(); ++pixel) {
        if (!allRows && !convolution.Reaches(pixel, inputRows)) {
            continue;
        }
        // A tap on an added zero, or outside the rows, adds nothing.
        convolution.FindTargets(pixel, sums, columns, corner, targets);
        for (int k = 0; k < channels; ++k) {
            grads[k] = grad.Column(pixel * channels + k) + (rows.begin - first);
        }
        for (int tap = 0; tap < taps; tap += kImageTaps) {
            const int count = std::min(kImageTaps, taps - tap);
            if (std::all_of(targets + tap, targets + tap + count, [](const float* target) { return !target; })) {
                continue;
            }
            WithCount<kImageTaps>(count, [&](auto tile) {
                ForEachSampleTile<kImageVectors>(first, end, [&](auto vectors, int sample) {
                    AddImageTile<tile, vectors>(targets + tap, grads, weights, tap, sample);
                });
            });
        }
    }
    for (int column = columns.begin; apart && column < columns.end; ++column) {
        CopySamples(gradImages.Column(column) + rows.begin, sums.Column(column), rows.Count());
    }
    return true;
}

/// Whether a convolution is summed directly rather than through products of its patches.
bool IsDirect(const Convolution& convolution) {
    switch (Operations::Way().load(std::memory_order_relaxed)) {
        case Operations::ConvolutionWay::Direct:
            return true;
        case Operations::ConvolutionWay::Products:
            return false;
        case Operations::ConvolutionWay::Chosen:
            break;
    }
    const int64_t weights = int64_t{convolution.Taps()} * convolution.OutputChannels();
    return weights <= Operations::kMaxDirectWeights && convolution.Samples() >= Operations::kMinDirectSamples;
}

}  // namespace

std::atomic<Operations::ConvolutionWay>& Operations::Way() {
    static std::atomic<ConvolutionWay> way = ConvolutionWay::Chosen;
    return way;
}

bool Operations::SetConv2D(Out out, In images, const MatrixList& filters, const Conv2DInfo& info,
                           const Conv2DPadding& padding, Workspace& workspace, const FloatMatrix* row, bool rectifies) {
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

    // The bands write apart, and each computes as it would alone.
    const Convolution convolution(info, padding, samples);
    FloatMatrix& weights = workspace.first;
    if (!convolution.GatherWeights(weights, filters)) {
        return false;
    }
    const double work = convolution.WorkPerWeight() * convolution.Taps() * info.OutputChannels;
    const bool finishes = row || rectifies;
    const FinishSamples finish = ChooseFinish(row != nullptr, rectifies);
    if (IsDirect(convolution)) {
        // Pixel by pixel, which needs no bands: so blocks of pixels, which can be alike in size.
        return ShareOut::ForBlocks(workspace, {convolution.Pixels(), 1}, work, [&](Range pixels, Workspace& own) {
            // The sources of a pixel, and then those of a filter on the input's corner.
            const float* zeros = PrepareSources(own, samples, 2 * static_cast<size_t>(convolution.Taps()));
            if (!zeros) {
                return false;
            }
            const float** corner = own.sources.data() + convolution.Taps();
            convolution.FindCorner(images, corner);
            for (int pixel = pixels.begin; pixel < pixels.end; ++pixel) {
                convolution.FindSources(pixel, images, zeros, corner, own.sources.data());
                ConvolvePixel(out, weights, own.sources.data(), pixel, samples);
                // While the pixel's columns are still in the first-level cache.
                for (int k = 0; finishes && k < info.OutputChannels; ++k) {
                    const int column = pixel * info.OutputChannels + k;
                    finish(out.Column(column), out.Column(column), samples, row ? row->Column(column)[0] : 0.0f);
                }
            }
            return true;
        });
    }
    return ShareOut::ForBlocks(workspace, {convolution.BandCount(), 1}, work, [&](Range bands, Workspace& own) {
        FloatMatrix& patches = own.second;
        FloatMatrix& results = own.third;
        return convolution.SizeBandMatrices(patches, results) && convolution.ForEachBand(bands, [&](Band band) {
            convolution.Unfold(patches, images, band);
            const ProductSize size{WholeVectors(band.rows), info.OutputChannels, convolution.Taps()};
            if (!AddProduct(results, patches, weights, Transposed::Neither, size, own, true)) {
                return false;
            }
            convolution.ForEachOutput(band, [&](int sample, int k, int column) {
                finish(out.Column(column), results.Column(k) + sample, samples, row ? row->Column(column)[0] : 0.0f);
            });
            return true;
        });
    });
}

namespace {

/// `Operations::Conv2DGradient`, where `pooled`, when given, stands for `grad` and the filters' gradient is summed
/// directly without the images'.
bool SendConv2DGradient(InputGradients& to, In grad, const Operations::PooledGradient* pooled, In images,
                        const Operations::MatrixList& filters, const Conv2DInfo& info, const Conv2DPadding& padding,
                        Workspace& workspace) {
    const size_t filterCount = static_cast<size_t>(info.OutputChannels) * info.InputChannels;
    bool wantsFilters = false;
    for (size_t filter = 0; filter < filterCount; ++filter) {
        wantsFilters |= to.IsWanted(1 + filter);
    }
    const int samples = images.Rows();
    const Convolution convolution(info, padding, samples);
    const double work = convolution.WorkPerWeight() * convolution.Taps() * info.OutputChannels;

    // Samples convolve apart from one another. They go in groups of a fixed size, so that how their products are cut,
    // and so their rounding, does not depend on how many threads share them.
    const bool wantsImages = to.IsWanted(0);
    FloatMatrix* gradImages = wantsImages ? &to.Send(0) : nullptr;
    FloatMatrix& weights = workspace.first;
    if (wantsImages && (!convolution.GatherWeights(weights, filters) || !gradImages->Resize(images.Shape()))) {
        return false;
    }
    const auto sendGroups = [&](Range rows, Workspace& own) {
        for (int begin = rows.begin; begin < rows.end; begin += kSamplesTogether) {
            const Range group{begin, std::min(begin + kSamplesTogether, rows.end)};
            if (!SendImageGradient(*gradImages, grad, weights, info, padding, group, own)) {
                return false;
            }
        }
        return true;
    };

    for (size_t filter = 0; wantsFilters && filter < filterCount; ++filter) {
        if (!to.Send(1 + filter).Resize(filters[filter]->Shape())) {
            return false;
        }
    }
    // Each block of the filters' gradient sums over all samples and pixels, for some of the weights.
    const int taps = convolution.Taps();
    const int channels = info.OutputChannels;
    if (IsDirect(convolution)) {
        // Where the images' blocks of samples are at most a third as many as the threads, each is cut further into
        // parts of the input's rows, as many as keep the blocks no more than the threads. A part reads its samples'
        // incoming gradient at most pixels, so two parts cost more than the idle threads that they spare. The images'
        // extent then has a whole number of blocks of samples for each part, of which a block's range gives the part
        // and its samples.
        const int threads = ShareOut::ThreadCount();
        const int sampleBlocks = (samples + kSampleBlock - 1) / kSampleBlock;
        const int rowParts =
            wantsImages && 3 * sampleBlocks <= threads ? std::clamp(threads / sampleBlocks, 1, info.InputHeight) : 1;
        const int partSamples = rowParts > 1 ? sampleBlocks * kSampleBlock : samples;
        const auto sendImages = [&](Range range, Workspace& own) {
            for (int part = range.begin / partSamples; part * partSamples < range.end; ++part) {
                const int offset = part * partSamples;
                const Range rows{std::max(range.begin, offset) - offset,
                                 std::min({range.end - offset, partSamples, samples})};
                if (rows.Count() > 0 && !SendImageGradientDirectly(*gradImages, grad, weights, convolution, rows,
                                                                   convolution.InputRows(part, rowParts), own)) {
                    return false;
                }
            }
            return true;
        };
        // Blocks of half a tile of channels where those of whole tiles, with the blocks of the images' gradient, would
        // leave threads idle and the halves would not: each weight's gradient is summed alike in a tile of any size.
        const int imageBlocks = wantsImages ? sampleBlocks * rowParts : 0;
        const auto blocksOf = [&](int granule) { return imageBlocks + (channels + granule - 1) / granule; };
        const int granule = blocksOf(kGradientChannels) < threads && blocksOf(kGradientChannels / 2) <= threads
                                ? kGradientChannels / 2
                                : kGradientChannels;
        // The images' blocks, of whole cache lines of samples, are fewer than the threads in a batch of a few dozen:
        // the filters' blocks fill in around them.
        return ShareOut::ForBothFillingIn(
            workspace, {wantsImages ? partSamples * rowParts : 0, kSampleBlock}, work, sendImages,
            {wantsFilters ? channels : 0, granule}, work, [&](Range range, Workspace& own) {
                return SendFilterGradientDirectly(to, grad, pooled, images, convolution, range, own);
            });
    }
    const FilterCut cut = taps / kProductTile.rows >= channels / kProductTile.columns ? FilterCut::TapRows
                          : taps >= channels                                          ? FilterCut::TapColumns
                                                                                      : FilterCut::Channels;
    // Blocks of taps read the gradient of every output channel. With workers to share them, it is gathered once for
    // all of them, each band by a thread of its own, rather than again in every block.
    const std::vector<FloatMatrix>* bandGradients = nullptr;
    if (wantsFilters && cut != FilterCut::Channels && ShareOut::HasWorkers()) {
        std::vector<FloatMatrix>& gathered = workspace.shared;
        if (gathered.size() < static_cast<size_t>(convolution.BandCount())) {
            gathered.resize(static_cast<size_t>(convolution.BandCount()));  // Never smaller, which would free them.
        }
        const double copies = static_cast<double>(grad.PaddedRows()) * grad.Columns();
        const bool isGathered = ShareOut::ForEveryThread({convolution.BandCount(), 1}, copies, [&](Range bands) {
            return convolution.ForEachBand(bands, [&](Band band) {
                FloatMatrix& gradResults = gathered[static_cast<size_t>(band.index)];
                if (!gradResults.Resize(int64_t{band.rows} + kMatrixPadding, channels)) {
                    return false;
                }
                GatherBandGradient(gradResults, grad, convolution, band, {0, channels});
                return true;
            });
        });
        if (!isGathered) {
            return false;
        }
        bandGradients = &gathered;
    }
    const Extent weightExtent = cut == FilterCut::Channels  ? Extent{channels, kProductTile.columns}
                                : cut == FilterCut::TapRows ? Extent{taps, kProductTile.rows}
                                                            : Extent{taps, kProductTile.columns};
    const auto sendFilters = [&](Range range, Workspace& own) {
        const Range tapRange = cut == FilterCut::Channels ? Range{0, taps} : range;
        const Range channelRange = cut == FilterCut::Channels ? range : Range{0, channels};
        return SendFilterGradient(to, grad, images, convolution, cut, {tapRange, channelRange}, bandGradients, own);
    };

    // The two gradients write apart, and share one hand-over.
    return ShareOut::ForBoth(workspace, {wantsImages ? samples : 0, kSampleBlock}, work, sendGroups,
                             {wantsFilters ? weightExtent.count : 0, weightExtent.granule}, work, sendFilters);
}

}  // namespace

bool Operations::Conv2DGradient(InputGradients& to, In grad, In images, const MatrixList& filters,
                                const Conv2DInfo& info, const Conv2DPadding& padding, Workspace& workspace) {
    return grad.IsEmpty() || SendConv2DGradient(to, grad, nullptr, images, filters, info, padding, workspace);
}

bool Operations::Conv2DPooledGradient(InputGradients& to, const PooledGradient& pooled, Out spread, In images,
                                      const MatrixList& filters, const Conv2DInfo& info, const Conv2DPadding& padding,
                                      Workspace& workspace) {
    if (pooled.grad.IsEmpty()) {
        return true;
    }
    const Convolution convolution(info, padding, images.Rows());
    const bool readsPooled = !to.IsWanted(0) && IsDirect(convolution) && pooled.size.width == convolution.Width() &&
                             pooled.size.height == convolution.Height() && pooled.size.channels == info.OutputChannels;
    if (!readsPooled) {
        return PoolGradient(spread, pooled.grad, pooled.codes, PoolType::Max, pooled.size, &pooled.maxima) &&
               Conv2DGradient(to, spread, images, filters, info, padding, workspace);
    }
    return SendConv2DGradient(to, spread, &pooled, images, filters, info, padding, workspace);
}

}  // namespace Brackenwold::Engine::Eigen
