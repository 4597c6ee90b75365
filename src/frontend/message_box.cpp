#include "frontend/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/signals.h"

bool isUnattended() {
    const char* value = getenv("KAVEO_UNATTENDED");
    return value && strcmp(value, "1") == 0;
}

void showErrorMessageBox(const char* text) {
    if (isUnattended()) {
        fprintf(stderr, "Error: %s\n", text);
        fflush(stderr);
        return;
    }
    // A box that cannot be shown has nowhere better to go; the log already has the line.
    beginBlockingWait();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", text, nullptr);
    endBlockingWait();
}
