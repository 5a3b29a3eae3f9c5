// A span is (first column, column count); a count of 0 reaches to the last column of the matrix.

uint SpanEnd(uvec2 span, uvec2 shape) {
    return span.y == 0 ? shape.x : span.x + span.y;
}

bool SpanHoldsOwnCell(uvec2 span, uvec2 shape) {
    return span.x <= OwnCell().x && OwnCell().x < SpanEnd(span, shape);
}
