#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "image.glsl"

// The adjusted image is the image with a border of zeros around it and zeros between its pixels. Each dispatch of the
// convolution and of its gradients serves one pair of an input channel and an output channel.

struct Adjustment {
    uvec2 border;
    uvec2 spacing;
};

// Whether an adjusted pixel shows a pixel of the image, and which.
bool FindSource(uvec2 adjusted, Adjustment adjustment, uvec2 imageSize, out uvec2 pixel) {
    uvec2 offset = adjusted - adjustment.border;
    pixel = offset / (adjustment.spacing + 1);
    return all(greaterThanEqual(adjusted, adjustment.border)) && pixel * (adjustment.spacing + 1) == offset &&
           Contains(imageSize, pixel);
}

#ifdef Conv2DCreateAdjustedInputKernel
OUTPUT(0, result);
INPUT(1, images);
PARAMETERS(2) {
    uvec2 resultShape;
    uvec2 imagesShape;
    uvec2 imageSize;
    uint channels;
    layout(offset = 32) uvec2 adjustedSize;
    Adjustment adjustment;
};

void main() {
    uvec2 pixel;
    bool found = FindSource(OwnPixel(adjustedSize.x, channels), adjustment, imageSize, pixel);
    uint column = ImageColumn(pixel, OwnChannel(channels), imageSize.x, channels);
    result[OwnIndex(resultShape)] = found ? images[ColumnIndex(imagesShape, column)] : 0.0;
}
#endif

#ifdef Conv2DKernel
IN_PLACE(0, result);
INPUT(1, adjusted);
INPUT(2, weights);
PARAMETERS(3) {
    uvec2 resultShape;
    uvec2 adjustedShape;
    uvec2 weightsShape;
    layout(offset = 32) uvec2 adjustedSize;
    uint inputChannels;
    uint inputChannel;
    uint outputChannel;
    uint outputChannels;
    uvec2 outputSize;
    uvec2 stride;
};
#include "filter_tile.glsl"

// The dispatch has one column per output pixel.
uvec2 OutputPixel() {
    return OwnPixel(outputSize.x, 1);
}

float AddTap(float sum, uvec2 tap, float weight) {
    uint column = ImageColumn(OutputPixel() * stride + tap, inputChannel, adjustedSize.x, inputChannels);
    precise float total = fma(adjusted[ColumnIndex(adjustedShape, column)], weight, sum);
    return total;
}

void main() {
    bool inside = Contains(outputSize, OutputPixel());
    float sum = SumOverTaps(inside);
    if (inside) result[ColumnIndex(resultShape, OwnCell().x * outputChannels + outputChannel)] += sum;
}
#endif

#ifdef Conv2DShuffleKernel
OUTPUT(0, result);
INPUT(1, a);
PARAMETERS(2) {
    uvec2 resultShape;
    uint groupCount;
    uint groupLength;
};

// Interleaves groups of consecutive columns.
void main() {
    uint x = OwnCell().x;
    if (x >= resultShape.x) return;
    result[OwnIndex(resultShape)] = a[ColumnIndex(resultShape, x % groupCount * groupLength + x / groupCount)];
}
#endif

#if defined(Conv2DInputGradKernel) || defined(Conv2DFilterGradKernel)
PARAMETERS(3) {
    uvec2 resultShape;
    uvec2 gradientShape;
    uvec2 operandShape;  // of the other operand: the filter for the images' gradient, and the reverse
    layout(offset = 32) uvec2 imageSize;
    uint inputChannels;
    uint inputChannel;
    uint outputChannel;
    uint outputChannels;
    uvec2 outputSize;
    uvec2 stride;
    Adjustment adjustment;
};
INPUT(1, gradient);

uint GradientColumn(uvec2 outputPixel) {
    return ImageColumn(outputPixel, outputChannel, outputSize.x, outputChannels);
}
#endif

#ifdef Conv2DInputGradKernel
IN_PLACE(0, result);
INPUT(2, weights);
#define weightsShape operandShape
#include "filter_tile.glsl"

float AddTap(float sum, uvec2 tap, float weight) {
    uvec2 adjusted = adjustment.border + OwnPixel(imageSize.x, inputChannels) * (adjustment.spacing + 1);
    if (any(lessThan(adjusted, tap))) return sum;
    uvec2 outputPixel = (adjusted - tap) / stride;
    if (outputPixel * stride + tap != adjusted || !Contains(outputSize, outputPixel)) return sum;
    precise float total = fma(weight, gradient[ColumnIndex(gradientShape, GradientColumn(outputPixel))], sum);
    return total;
}

void main() {
    // Columns past the image took no part in the convolution.
    bool inside = Contains(imageSize, OwnPixel(imageSize.x, inputChannels));
    result[OwnIndex(resultShape)] += SumOverTaps(inside && OwnChannel(inputChannels) == inputChannel);
}
#endif

#ifdef Conv2DFilterGradKernel
OUTPUT(0, result);
INPUT(2, images);

void main() {
    uvec2 tap = OwnCell();
    if (!Contains(resultShape, tap)) return;
    precise float sum = 0.0;
    for (uint x = 0; x < LoopBound(outputSize.x); ++x) {
        for (uint y = 0; y < LoopBound(outputSize.y); ++y) {
            uvec2 pixel;
            if (!FindSource(uvec2(x, y) * stride + tap, adjustment, imageSize, pixel)) continue;
            uint gradients = Index(gradientShape, uvec2(GradientColumn(uvec2(x, y)), 0));
            uint samples = Index(operandShape, uvec2(ImageColumn(pixel, inputChannel, imageSize.x, inputChannels), 0));
            for (uint row = 0; row < LoopBound(gradientShape.y); ++row) {
                sum = fma(gradient[gradients + row], images[samples + row], sum);
            }
        }
    }
    result[OwnIndex(resultShape)] = sum;
}
#endif
