// Each row of a matrix holds one image: the channel varies fastest, then x, then y.

uint ImageColumn(uvec2 pixel, uint channel, uint width, uint channels) {
    return (pixel.y * width + pixel.x) * channels + channel;
}

// The pixel and the channel of the invocation's own column. Past the image's last column, the pixel's y is at least
// the image's height.
uvec2 OwnPixel(uint width, uint channels) {
    uint pixel = OwnCell().x / channels;
    return uvec2(pixel % width, pixel / width);
}

uint OwnChannel(uint channels) {
    return OwnCell().x % channels;
}
