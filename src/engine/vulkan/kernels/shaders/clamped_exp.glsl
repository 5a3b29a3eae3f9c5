// An exponential that is neither 0 nor infinite.
float ClampedExp(float x) {
    const float kLimit = 85.0;
    return exp(max(-kLimit, min(kLimit, x)));
}
