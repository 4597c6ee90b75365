// The host loop: builds the machine for the chosen ROM, then one pass per
// displayed frame (events, actions, emulation, sound, picture, title).
#pragma once
#include <SDL.h>

#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;
struct ProgramState;
struct DebuggerWindow;  // the debugger's window record

struct ScreenTexture {
    SDL_Rect destination;  // where the picture goes in the window
    SDL_Texture* texture;  // 160 by 144, ABGR8888, streaming
};

// Texture pixels for the four shades: white, light grey, dark grey, black.
extern const uint32_t shadeColours[4];

// Reports its failure and returns null.
ScreenTexture* createScreenTexture(SDL_Renderer* renderer, int32_t width, int32_t height);

void runMainLoop(SDL_Window* window, SDL_Renderer* renderer, ScreenTexture* screen, SDL_AudioDeviceID audioDevice,
                 SDL_GameController** controller, const char* romPath, bool startWithDebugger,
                 DebuggerWindow* debugger, SDL_Window** debuggerWindow, DebugState* debug, ProgramState* program);

// Converts the LCD's finished shades (160 x 144) into the texture and copies it
// to the renderer; returns SDL_RenderCopy's result.
int presentScreen(SDL_Renderer* renderer, ScreenTexture* screen, const uint32_t* shades);
// The largest integer scale that fits, centred (white borders).
void fitScreenToWindow(int32_t width, int32_t height, ScreenTexture* screen);
bool setFullScreen(SDL_Window* window, bool on);
void closeGame(MMU* mmu, DebuggerWindow* debugger);

// How long to sleep after a pass that took passMicroseconds when one display
// refresh lasts refreshMicroseconds: a pass that vertical synchronisation did
// not pace (it ended in under half a refresh) sleeps the rest of the refresh.
int64_t unpacedSleepMicroseconds(int64_t passMicroseconds, int64_t refreshMicroseconds);
