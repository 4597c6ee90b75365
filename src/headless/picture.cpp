/*
 * Converts the LCD's screen to shades 0 to 3, writes shades as a one-channel PNG, reads a picture
 * file back into shades and counts the pixels that differ. The shade arrays hold one byte per
 * pixel, ScreenPixels in all, and belong to the caller.
 */
#include "headless/picture.h"

#include <stb_image.h>
#include <stb_image_write.h>

static const uint8_t shadeGreys[4] = {0xFF, 0xAA, 0x55, 0x00};

void visibleShades(const LCD* lcd, uint8_t* shades) {
    for (int i = 0; i < ScreenPixels; i++) {
        shades[i] = lcd->isEnabled ? (uint8_t)(lcd->screen[i] & 3) : 0;
    }
}

struct PNGSink {
    FILE* file;
    bool failed;
};

// stb has no error path of its own: the sink remembers a short write.
static void writeToSink(void* context, void* data, int size) {
    PNGSink* sink = (PNGSink*)context;
    if (fwrite(data, 1, (size_t)size, sink->file) != (size_t)size) sink->failed = true;
}

bool writePicturePNG(FILE* file, const uint8_t* shades) {
    uint8_t greys[ScreenPixels];
    for (int i = 0; i < ScreenPixels; i++) greys[i] = shadeGreys[shades[i] & 3];
    PNGSink sink = {file, false};
    // The encoder's result says nothing of a short write, so the sink's flag counts too. One byte
    // per pixel makes the row stride ScreenWidth.
    bool encoded = stbi_write_png_to_func(writeToSink, &sink, ScreenWidth, ScreenHeight, 1, greys, ScreenWidth) != 0;
    return encoded && !sink.failed;
}

// Nearest of 255, 170, 85, 0 to the pixel's mean level.
static uint8_t nearestShade(int level) {
    // Adding 42, about half a step of 85, rounds to the nearest grey: level 213 gives 84 / 85 = 0,
    // level 212 gives 85 / 85 = 1.
    int shade = (255 - level + 42) / 85;
    return (uint8_t)(shade < 0 ? 0 : shade > 3 ? 3 : shade);
}

PictureLoadResult loadPictureShades(const char* path, uint8_t* shades, int32_t* width, int32_t* height) {
    int w = 0, h = 0, channels = 0;
    uint8_t* pixels = stbi_load(path, &w, &h, &channels, 3);
    *width = w;
    *height = h;
    if (!pixels) return PictureUnreadable;
    if (w != ScreenWidth || h != ScreenHeight) {
        stbi_image_free(pixels);
        return PictureWrongSize;
    }
    for (int i = 0; i < ScreenPixels; i++) {
        const uint8_t* rgb = pixels + 3 * i;
        shades[i] = nearestShade((rgb[0] + rgb[1] + rgb[2]) / 3);
    }
    stbi_image_free(pixels);
    return PictureLoaded;
}

int64_t countDifferingPixels(const uint8_t* a, const uint8_t* b) {
    int64_t count = 0;
    for (int i = 0; i < ScreenPixels; i++) count += a[i] != b[i];
    return count;
}
