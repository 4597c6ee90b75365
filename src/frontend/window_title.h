// Notices in the main window's title: the game title, the paused or muted
// suffix and the current notice for two seconds.
#pragma once
#include <cstdint>

#include "snapshots/program_state.h"

struct SDL_Window;
struct CPU;

constexpr int64_t NoticeDisplayMicroseconds = 2000000;
constexpr int WindowTitleSize = 128;

struct TitleDisplay {
    char currentNotice[NotificationTextSize];
    int64_t displayTime;
    int64_t start;
};

void beginTitleDisplay(TitleDisplay* display, int64_t now);
// Takes the next notice, expires the current one and composes the title into
// title (WindowTitleSize bytes). Returns true when the title must be set.
bool composeWindowTitle(TitleDisplay* display, const char* gameTitle, bool isPaused, ProgramState* program,
                        int64_t t, char* title);
void updateWindowTitle(SDL_Window* window, const char* gameTitle, const CPU* cpu, ProgramState* program,
                       TitleDisplay* display, int64_t t);
