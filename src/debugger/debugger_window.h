// The debugger's own SDL window with an OpenGL context, drawn by a render
// thread of its own; the main thread builds each interface frame inside the
// window's lock and hands it over.
#pragma once
#include <SDL.h>

#include <cstdint>

struct DebugState;
struct ProgramState;
struct Thread;
struct Mutex;
struct ConditionVariable;

struct DebuggerWindow {
    SDL_Window* window;
    SDL_GLContext glContext;
    uint32_t shaderProgram, vertexShader, fragmentShader;
    int32_t projMtxLocation, positionLocation, uvLocation, colorLocation, textureLocation;
    uint32_t vertexBuffer, vertexArray, elementBuffer;
    uint32_t fontTexture;
    DebugState* debugState;
    Thread* renderThread;
    bool running;
    Mutex* lock;
    bool frameReady;
    ConditionVariable* frameReadyCondition;
    // Not part of the drawing: the Dear ImGui context's owner, where the
    // caller keeps the SDL window handle, and where it keeps this record (both
    // emptied when the window goes; the record is then freed).
    ProgramState* program;
    SDL_Window** windowOut;
    DebuggerWindow** holder;
};

// Null on failure (reported); the main loop then runs without a debugger.
DebuggerWindow* createDebuggerWindow(DebugState* debug, ProgramState* program, SDL_Window** outWindow,
                                     int32_t mainWindowX, int32_t mainWindowY);
void beginDebuggerFrame(DebuggerWindow* debugger, uint64_t elapsedMicroseconds);
void endDebuggerFrame(DebuggerWindow* debugger);
// Frees the record and empties its holder, so a second call (through the
// holder) finds null and returns.
void destroyDebuggerWindow(DebuggerWindow* debugger);
// Every event while the debugger is shown, whichever window it belongs to:
// keys and text reach the interface only from the debugger window, window
// events only for it, the mouse always (the frame start gates it by focus).
void collectDebuggerInput(DebugState* debug, ProgramState* program, const SDL_Event* event);
