// The 2 x 2 windows of pooling and unpooling. A position in a window is dx + 2 dy; max pooling records that of each
// window's winner as a float.

#include "image.glsl"

const float kNoWinner = 4294967296.0;

// Windows are visited down their first column, then down their second.
uvec2 VisitedOffset(uint visit) {
    return uvec2(visit / 2, visit % 2);
}

float WindowPosition(uvec2 pixel) {
    return float(pixel.x % 2 + 2 * (pixel.y % 2));
}
