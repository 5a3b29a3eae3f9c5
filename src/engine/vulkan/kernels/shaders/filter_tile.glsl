// Walks a filter one shared tile at a time. The including file declares `weights` and `weightsShape` and defines AddTap.

shared float filterTile[kTile * kTile];

// Returns the sum with what the filter's element at `tap` contributes to the invocation's cell.
float AddTap(float sum, uvec2 tap, float weight);

// The whole work group must make the call. Invocations that take no part only help to load the tiles, and get 0.
float SumOverTaps(bool takesPart) {
    precise float sum = 0.0;
    for (uint left = 0; left < LoopBound(weightsShape.x); left += kTile) {
        for (uint top = 0; top < LoopBound(weightsShape.y); top += kTile) {
            uvec2 corner = uvec2(left, top);
            uvec2 loaded = corner + gl_LocalInvocationID.xy;
            filterTile[TileIndex(gl_LocalInvocationID.xy)] =
                Contains(weightsShape, loaded) ? weights[Index(weightsShape, loaded)] : 0.0;
            barrier();
            uvec2 extent = takesPart ? min(weightsShape - corner, kTile) : uvec2(0);
            for (uint u = 0; u < extent.x; ++u) {
                for (uint v = 0; v < extent.y; ++v) {
                    sum = AddTap(sum, corner + uvec2(u, v), filterTile[TileIndex(uvec2(u, v))]);
                }
            }
            barrier();
        }
    }
    return sum;
}
