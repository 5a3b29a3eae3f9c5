// The exponential of a value less its line's maximum. The floor keeps the result a normal, positive float.
float ShiftedExp(float shifted) {
    return exp(max(-85.0, shifted));
}
