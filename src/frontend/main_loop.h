// The host loop: builds the machine for the chosen ROM, then one pass per
// displayed frame (events, actions, emulation, sound, picture, title).
#pragma once
#include <SDL.h>

#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;
struct ProgramState;
struct SymbolTable;
struct DebuggerWindow;  // the debugger's window record

struct ScreenTexture {
    SDL_Rect destination;  // where the picture goes in the window
    SDL_Texture* texture;  // 160 by 144, ABGR8888, streaming
};

// Texture pixels for the four shades: white, light grey, dark grey, black.
extern const uint32_t shadeColours[4];

// Reports its failure and returns null.
ScreenTexture* createScreenTexture(SDL_Renderer* renderer, int32_t width, int32_t height);

// True when the player quit; false after a reported failure of the set-up
// (cartridge, save directory, battery file).
bool runMainLoop(SDL_Window* window, SDL_Renderer* renderer, ScreenTexture* screen, SDL_AudioDeviceID audioDevice,
                 SDL_GameController** controller, const char* romPath, bool startWithDebugger,
                 DebuggerWindow** debugger, SDL_Window** debuggerWindow, DebugState* debug, ProgramState* program);

// Work an outside debugging client does each pass (kaveo --dap), on the main
// thread inside the debugger's locked section: before the frame (requests)
// and after it (stops). False ends the program as a quit does.
// labels: the game's symbol table, null without one.
using PassHook = bool (*)(CPU* cpu, MMU* mmu, DebugState* debug, ProgramState* program, const SymbolTable* labels,
                          bool afterFrame);
void setPassHook(PassHook hook);

// Converts the LCD's finished shades (160 x 144) into the texture and copies it
// to the renderer; returns SDL_RenderCopy's result.
int presentScreen(SDL_Renderer* renderer, ScreenTexture* screen, const uint32_t* shades);
// The largest integer scale that fits, centred (white borders).
void fitScreenToWindow(int32_t width, int32_t height, ScreenTexture* screen);
bool setFullScreen(SDL_Window* window, bool on);
void closeGame(MMU* mmu, DebuggerWindow* debugger);

// The host time one pass hands on (to the cycle budget, the snapshot timer and
// the debugger's frame time): a pass held up for long (a box left open, the
// machine suspended) hands on at most a quarter of a second, so the game goes on
// where it was instead of running all that time at once, unseen and unheard.
constexpr int64_t MaxPassElapsedMicroseconds = 250000;
int64_t passElapsedMicroseconds(int64_t previousPass, int64_t now);

// How long to sleep after a pass that took passMicroseconds when one display
// refresh lasts refreshMicroseconds: a pass that vertical synchronisation did
// not pace (it ended in under half a refresh) sleeps the rest of the refresh.
int64_t unpacedSleepMicroseconds(int64_t passMicroseconds, int64_t refreshMicroseconds);
