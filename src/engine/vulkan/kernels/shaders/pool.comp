#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "pooling_window.glsl"

#if defined(MaxPoolKernel)
OUTPUT(0, result);
OUTPUT(1, winners);
INPUT(2, source);
#define PARAMETERS_SLOT 3
#elif defined(MaxPoolGradKernel)
OUTPUT(0, result);
INPUT(1, source);
INPUT(2, winners);
#define PARAMETERS_SLOT 3
#else
OUTPUT(0, result);
INPUT(1, source);
#define PARAMETERS_SLOT 2
#endif

PARAMETERS(PARAMETERS_SLOT) {
    uvec2 resultShape;
    uvec2 sourceShape;
    uvec2 imageSize;
    uint channels;
    uint reserved;
    uvec2 pooledSize;
};

// Forward, an invocation is a window: the image pixels that it visits, and their values.
uvec2 VisitedPixel(uint visit) {
    return 2 * OwnPixel(pooledSize.x, channels) + VisitedOffset(visit);
}

float ImageValue(uvec2 pixel) {
    return source[ColumnIndex(sourceShape, ImageColumn(pixel, OwnChannel(channels), imageSize.x, channels))];
}

// Backward, an invocation is an image pixel: where its window lies in the pooled matrices.
uint WindowIndex(uvec2 pixel) {
    return ColumnIndex(sourceShape, ImageColumn(pixel / 2, OwnChannel(channels), pooledSize.x, channels));
}

#ifdef MaxPoolKernel
const float kLowestFloat = -3.402823466e38;

void main() {
    float best = kLowestFloat;
    float winner = kNoWinner;
    for (uint visit = 0; visit < 4; ++visit) {
        uvec2 pixel = VisitedPixel(visit);
        if (Contains(imageSize, pixel) && ImageValue(pixel) > best) {
            best = ImageValue(pixel);
            winner = WindowPosition(pixel);
        }
    }
    result[OwnIndex(resultShape)] = best;
    winners[OwnIndex(resultShape)] = winner;
}
#endif

#ifdef AveragePoolKernel
// A window that reaches past the edge is divided by 4 as well.
void main() {
    precise float sum = 0.0;
    for (uint visit = 0; visit < 4; ++visit) {
        uvec2 pixel = VisitedPixel(visit);
        if (Contains(imageSize, pixel)) sum += ImageValue(pixel);
    }
    result[OwnIndex(resultShape)] = sum * 0.25;
}
#endif

#ifdef MaxPoolGradKernel
void main() {
    uvec2 pixel = OwnPixel(imageSize.x, channels);
    bool won = Contains(imageSize, pixel) && winners[WindowIndex(pixel)] == WindowPosition(pixel);
    result[OwnIndex(resultShape)] = won ? source[WindowIndex(pixel)] : 0.0;
}
#endif

#ifdef AveragePoolGradKernel
void main() {
    uvec2 pixel = OwnPixel(imageSize.x, channels);
    result[OwnIndex(resultShape)] = Contains(imageSize, pixel) ? source[WindowIndex(pixel)] * 0.25 : 0.0;
}
#endif
