#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "pooling_window.glsl"

OUTPUT(0, result);
INPUT(1, source);
#if defined(MaxUnpoolKernel) || defined(MaxUnpoolGradKernel)
INPUT(2, winners);
#define PARAMETERS_SLOT 3
#else
#define PARAMETERS_SLOT 2
#endif

PARAMETERS(PARAMETERS_SLOT) {
    uvec2 resultShape;
    uvec2 sourceShape;
    uvec2 pooledSize;
    uint channels;
    uint reserved;
    uvec2 imageSize;
};

// Forward, an invocation is a pixel of the unpooled image: where its window lies in the pooled matrices.
uint WindowIndex(uvec2 pixel) {
    return ColumnIndex(sourceShape, ImageColumn(pixel / 2, OwnChannel(channels), pooledSize.x, channels));
}

// Backward, an invocation is a window: the gradient at one of its pixels.
float GradientAt(uvec2 offset) {
    uvec2 pixel = 2 * OwnPixel(pooledSize.x, channels) + offset;
    if (!Contains(imageSize, pixel)) return 0.0;
    return source[ColumnIndex(sourceShape, ImageColumn(pixel, OwnChannel(channels), imageSize.x, channels))];
}

#ifdef MaxUnpoolKernel
void main() {
    uvec2 pixel = OwnPixel(imageSize.x, channels);
    bool won = Contains(imageSize, pixel) && winners[WindowIndex(pixel)] == WindowPosition(pixel);
    result[OwnIndex(resultShape)] = won ? source[WindowIndex(pixel)] : 0.0;
}
#endif

#ifdef AverageUnpoolKernel
void main() {
    uvec2 pixel = OwnPixel(imageSize.x, channels);
    result[OwnIndex(resultShape)] = Contains(imageSize, pixel) ? source[WindowIndex(pixel)] : 0.0;
}
#endif

#ifdef MaxUnpoolGradKernel
void main() {
    uint i = OwnIndex(resultShape);
    float winner = Contains(pooledSize, OwnPixel(pooledSize.x, channels)) ? winners[i] : kNoWinner;
    float passed = 0.0;
    for (uint visit = 0; visit < 4; ++visit) {
        if (winner == WindowPosition(VisitedOffset(visit))) passed = GradientAt(VisitedOffset(visit));
    }
    result[i] = passed;
}
#endif

#ifdef AverageUnpoolGradKernel
void main() {
    precise float sum = 0.0;
    for (uint visit = 0; visit < 4; ++visit) sum += GradientAt(VisitedOffset(visit));
    result[OwnIndex(resultShape)] = sum;
}
#endif
