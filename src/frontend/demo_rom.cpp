#include "frontend/demo_rom.h"

#include <unistd.h>

#include <cstdio>

#include "foundation/files.h"
#include "foundation/report.h"

bool placeDemoROM(const char* romFolder) {
    char path[PATH_CAPACITY + 16];
    int length = snprintf(path, sizeof(path), "%s%s", romFolder, DemoROMFileName);
    if (length < 0 || length >= (int)sizeof(path)) return false;
    // Without the demo the dialog just starts empty; the write failure is logged.
    if (writeEntireFile(DemoROMBytes, DemoROMSize, path) == FileResult_OK) return true;
    unlink(path);
    return false;
}
