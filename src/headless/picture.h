// The final picture as a PNG: shades 0..3 as #FFFFFF, #AAAAAA, #555555, #000000.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/lcd.h"

// The shades the player sees: all white while the LCD is off.
void visibleShades(const LCD* lcd, uint8_t* shades);
bool writePicturePNG(FILE* file, const uint8_t* shades);

enum PictureLoadResult : int32_t {
    PictureLoaded = 0,
    PictureUnreadable = 1,
    PictureWrongSize = 2,
};
// Reads each pixel as the nearest of the four greys.
PictureLoadResult loadPictureShades(const char* path, uint8_t* shades, int32_t* width, int32_t* height);
int64_t countDifferingPixels(const uint8_t* a, const uint8_t* b);
