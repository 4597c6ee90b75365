/*
 * Keeps the window title current: each call takes a waiting notice, ages the shown one and
 * rebuilds the text only when needsTitleUpdate is set. Code that changes the paused or muted state
 * must therefore set that flag for the suffix to follow.
 */
#include "frontend/window_title.h"

#include <SDL.h>

#include <cstdio>

#include "core/cpu.h"

void beginTitleDisplay(TitleDisplay* display, int64_t now) {
    display->currentNotice[0] = 0;
    display->displayTime = 0;
    display->start = now;
}

// When this returns false, title is left unwritten and must not be used.
bool composeWindowTitle(TitleDisplay* display, const char* gameTitle, bool isPaused, ProgramState* program,
                        int64_t t, char* title) {
    // A new notice replaces the current one at once and restarts its time.
    if (takeNotification(&program->notifications, display->currentNotice, NotificationTextSize - 1)) {
        display->currentNotice[NotificationTextSize - 1] = 0;
        program->needsTitleUpdate = true;
        display->displayTime = 0;
        display->start = t;
    }
    // Tested before this call's time is added, so a notice disappears on the call after it reaches
    // the limit.
    if (display->displayTime >= NoticeDisplayMicroseconds) {
        program->needsTitleUpdate = true;
        display->currentNotice[0] = 0;
        display->displayTime = 0;
    }
    if (display->currentNotice[0]) {
        display->displayTime += t - display->start;
        display->start = t;
    }
    if (!program->needsTitleUpdate) return false;

    const char* suffix = isPaused ? " -- Paused" : program->isMuted ? " -- Muted" : "";
    // A composed title longer than 127 characters is cut.
    int length = display->currentNotice[0]
                     ? snprintf(title, WindowTitleSize, "%s %s -- %s", gameTitle, suffix, display->currentNotice)
                     : snprintf(title, WindowTitleSize, "%s %s", gameTitle, suffix);
    if (length < 0) title[0] = 0;
    program->needsTitleUpdate = false;
    return true;
}

void updateWindowTitle(SDL_Window* window, const char* gameTitle, const CPU* cpu, ProgramState* program,
                       TitleDisplay* display, int64_t t) {
    char title[WindowTitleSize];
    if (composeWindowTitle(display, gameTitle, cpu->isPaused, program, t, title)) {
        SDL_SetWindowTitle(window, title);
    }
}
