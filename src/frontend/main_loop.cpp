/*
 * Drives a running game from the host side: loads the ROM and its save data, then repeats a pass
 * until the player quits, a signal asks for an end or the pass hook returns false. Within a pass,
 * input is read first, then the capped host time since the previous pass is handed to the
 * emulation, whose sound frames and finished shades go to SDL. Both ways out of the loop go
 * through closeGame. State that must outlive a pass (timestamps, audio queue state, title display,
 * labels) lives in runMainLoop's locals, and the helpers receive pointers to it.
 */
#include "frontend/main_loop.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <thread>

#include "config/bindings.h"
#include "core/cartridge.h"
#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/hardware_timing.h"
#include "core/mmu.h"
#include "core/sound.h"
#include "debugger/debugger_interface.h"
#include "debugger/debugger_window.h"
#include "debugger/labels.h"
#include "foundation/clock.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "frontend/audio_queue.h"
#include "frontend/battery_file.h"
#include "frontend/input.h"
#include "frontend/signals.h"
#include "frontend/window_title.h"
#include "snapshots/frame.h"
#include "snapshots/program_state.h"
#include "snapshots/rewind.h"

// Red, green and blue are equal in each entry, so only the place of the alpha byte depends on the
// texture's pixel format.
const uint32_t shadeColours[4] = {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000};

constexpr int32_t StartVolume = 50;
// Stands in when SDL reports no refresh rate; it gives a refresh of 1000000 / 60 = 16666
// microseconds.
constexpr int64_t AssumedRefreshRate = 60;

// The width and height set only where the picture goes in the window; the texture itself stays at
// the LCD's size and SDL scales it when copying.
ScreenTexture* createScreenTexture(SDL_Renderer* renderer, int32_t width, int32_t height) {
    ScreenTexture* screen = (ScreenTexture*)heapAllocOrExit(sizeof(ScreenTexture));
    screen->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                        ScreenWidth, ScreenHeight);
    screen->destination = {0, 0, width, height};
    if (!screen->texture) {
        reportError("Could not create screen. Reason %s", SDL_GetError());
        return nullptr;
    }
    return screen;
}

int presentScreen(SDL_Renderer* renderer, ScreenTexture* screen, const uint32_t* shades) {
    void* pixels = nullptr;
    int pitch = 0;
    // If the lock fails, the texture keeps its earlier picture and that is copied again.
    if (SDL_LockTexture(screen->texture, nullptr, &pixels, &pitch) == 0) {
        // Locked pixels are write-only, so every pixel is written; shades are 0..3.
        for (int y = 0; y < ScreenHeight; y++) {
            // The pitch is in bytes and may exceed four times the width, so the row's address is
            // computed in bytes before the cast.
            uint32_t* row = (uint32_t*)((uint8_t*)pixels + (int64_t)y * pitch);
            const uint32_t* source = shades + y * ScreenWidth;
            for (int x = 0; x < ScreenWidth; x++) row[x] = shadeColours[source[x] & 3];
        }
        SDL_UnlockTexture(screen->texture);
    }
    return SDL_RenderCopy(renderer, screen->texture, nullptr, &screen->destination);
}

// A 500 by 400 window allows scales 3 and 2; the smaller wins, giving a 320 by 288 picture at (90,
// 56). A window smaller than the LCD in either direction gets scale 0 and so an empty rectangle.
void fitScreenToWindow(int32_t width, int32_t height, ScreenTexture* screen) {
    int32_t scaleX = width / ScreenWidth;
    int32_t scaleY = height / ScreenHeight;
    int32_t scale = scaleX < scaleY ? scaleX : scaleY;
    if (scale < 0) scale = 0;
    screen->destination = {(width - ScreenWidth * scale) / 2, (height - ScreenHeight * scale) / 2,
                           ScreenWidth * scale, ScreenHeight * scale};
}

// Callers change isFullScreen only when this returns true, so the flag keeps matching the window
// after a failure.
bool setFullScreen(SDL_Window* window, bool on) {
    if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN : 0) != 0) {
        logError("ERROR: Could not set full screen to! Reason: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

void closeGame(MMU* mmu, DebuggerWindow* debugger) {
    closeBatteryFile(mmu);
    // Joins the render thread; does nothing when the window was closed already.
    destroyDebuggerWindow(debugger);
}

// A clock that went backwards gives 0, since the caller casts the result to unsigned and a
// negative value would become enormous. A pass of 16700 microseconds is handed on unchanged; one
// of five seconds becomes 250000.
int64_t passElapsedMicroseconds(int64_t previousPass, int64_t now) {
    int64_t elapsed = now - previousPass;
    if (elapsed < 0) return 0;
    return elapsed < MaxPassElapsedMicroseconds ? elapsed : MaxPassElapsedMicroseconds;
}

// With a refresh of 16666, a pass of 2000 sleeps 14666, while one of 9000 is past the half (8333)
// and does not sleep. A negative duration gives 0 too, so a clock step cannot cause an overlong
// sleep.
int64_t unpacedSleepMicroseconds(int64_t passMicroseconds, int64_t refreshMicroseconds) {
    if (passMicroseconds < 0 || passMicroseconds >= refreshMicroseconds / 2) return 0;
    return refreshMicroseconds - passMicroseconds;
}

// The rate must be above zero before it is used as the divisor.
static int64_t refreshMicroseconds(SDL_Window* window) {
    SDL_DisplayMode mode;
    int64_t rate = AssumedRefreshRate;
    if (SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0) rate = mode.refresh_rate;
    return 1000000 / rate;
}

// Moves the sound frames of this pass from the emulator to the SDL queue. A frame is one 32-bit
// value, hence the factor 4 between frames and bytes. The frames are taken out even when muted, so
// they do not pile up in the emulator's buffer.
static void queueSound(SDL_AudioDeviceID device, MMU* mmu, ProgramState* program, AudioQueueState* queue) {
    int64_t produced = mmu->soundFramesBuffer.numItemsQueued;
    if (produced <= 0) return;
    MemoryStack* stack = generalStack();
    // The copy is needed only until the end of this function: SDL_QueueAudio copies the data
    // before the scope gives the memory back.
    TempMemory scope = beginTempMemory(stack, stack->current);
    uint32_t* frames = (uint32_t*)pushSize(stack, produced * 4, false);
    int64_t taken = takeSoundFrames(produced, mmu, frames);
    // Without a sound device the frames are dropped as when muted; the clock paces the game either way.
    if (program->isMuted || device == 0) {
        // Clearing the queue silences sound already handed to SDL and keeps it from being heard on
        // unmuting. The status test limits this to the first muted pass that has frames.
        if (device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING) {
            SDL_ClearQueuedAudio(device);
            SDL_PauseAudioDevice(device, 1);
        }
        resetAudioQueueState(queue);
    } else {
        if (SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_PLAYING) SDL_PauseAudioDevice(device, 0);
        int64_t queuedFrames = SDL_GetQueuedAudioSize(device) / 4;
        SoundQueuePlan plan = planSoundQueue(queue, frames, taken, queuedFrames);
        // Clearing has to precede queueing, because SDL_QueueAudio appends and the new frames
        // would be thrown away with the old ones.
        if (plan.clearQueue) SDL_ClearQueuedAudio(device);
        if (plan.count > 0) SDL_QueueAudio(device, frames + plan.first, (Uint32)(plan.count * 4));
    }
    endTempMemory(scope);
}

static void handleFrontEndActions(SDL_Window* window, ProgramState* program, DebugState* debug,
                                  DebuggerWindow** debugger, SDL_Window** debuggerWindow, DebuggerLabels* labels) {
    Input* input = &program->input;
    // The debugger is not opened over a full-screen game, nor while one is already shown.
    if (wasPressed(input, ShowDebugger) && !debug->debuggerShown && !program->isFullScreen) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        // A failure was reported; the game goes on without the debugger.
        DebuggerWindow* opened = createDebuggerWindow(debug, program, debuggerWindow, x, y);
        if (opened) {
            setInterfaceLabels(program, labels);
            *debugger = opened;
            opened->holder = debugger;
            debug->debuggerShown = true;
        }
    }
    if (wasPressed(input, ShowControls)) {
        // The box stops the loop, which then cannot notice a signal's request to quit; between
        // these two calls a signal ends the process directly.
        beginBlockingWait();
        showControlsHelp(window, &input->keyBindings, &input->ctrlKeyBindings, &input->gamepadBindings);
        endBlockingWait();
    }
    if (wasPressed(input, FullScreen) && setFullScreen(window, !program->isFullScreen)) {
        // isFullScreen still holds the old state here: true means the window has just left full
        // screen, so the cursor comes back.
        SDL_ShowCursor(program->isFullScreen ? SDL_ENABLE : SDL_DISABLE);
        program->isFullScreen = !program->isFullScreen;
    }
    // Compares two passes so that a held Escape acts once; unlike the FullScreen action it only
    // ever leaves full screen.
    if (input->thisFrame.escapePressed && !input->lastFrame.escapePressed && program->isFullScreen &&
        setFullScreen(window, false)) {
        program->isFullScreen = false;
        SDL_ShowCursor(SDL_ENABLE);
    }
}

// Null until setPassHook is called, in which case passes run without a client.
static PassHook passHook;

void setPassHook(PassHook hook) { passHook = hook; }

bool runMainLoop(SDL_Window* window, SDL_Renderer* renderer, ScreenTexture* screen, SDL_AudioDeviceID audioDevice,
                 SDL_GameController** controller, const char* romPath, bool startWithDebugger,
                 DebuggerWindow** debugger, SDL_Window** debuggerWindow, DebugState* debug, ProgramState* program) {
    SDL_PauseAudioDevice(audioDevice, 0);

    CPU* cpu = (CPU*)generalAlloc(sizeof(CPU), true);
    MMU* mmu = (MMU*)generalAlloc(sizeof(MMU), true);
    // The loop presents whatever screen points to, so both pointers need storage before the first
    // frame.
    mmu->lcd.screen = mmu->lcd.screenStorage;
    mmu->lcd.backBuffer = mmu->lcd.backBufferStorage;

    // Without a debugger window only the pause of "-d" is possible.
    debug->debuggerShown = startWithDebugger && *debugger != nullptr;
    cpu->isPaused = startWithDebugger;
    // Makes the first updateWindowTitle compose a title even without a notice.
    program->needsTitleUpdate = true;

    GameTitle gameTitle = {};
    if (!loadCartridge(romPath, mmu, &program->fileMem, gameTitle)) return false;
    // A wrong checksum only posts a notice; the game still starts.
    if (!headerChecksumMatches(mmu->romData)) {
        postNotificationFormat(&program->notifications, "%s", HeaderChecksumNotice);
    }
    // Before the save directory becomes the current one: a relative ROM path
    // names its symbol file from where the program was started.
    char romFullPath[PATH_MAX];
    if (!realpath(romPath, romFullPath)) snprintf(romFullPath, sizeof romFullPath, "%s", romPath);
    if (!prepareSaveDirectory(program, gameTitle)) return false;
    if (!openBatteryFile(mmu, program)) return false;
    SDL_SetWindowTitle(window, gameTitle);

    TitleDisplay titleDisplay;
    beginTitleDisplay(&titleDisplay, getMicroseconds());

    SDL_JoystickID controllerInstanceId = 0;
    openFirstController(controller, &controllerInstanceId, &program->notifications);

    program->volume = StartVolume;
    mmu->soundFramesBuffer.len = SoundFramesBufferLength;
    mmu->soundFramesBuffer.data = (uint32_t*)generalAlloc(SoundFramesBufferLength * 4, false);
    allocateRewindBuffers(mmu, debug);
    setTimingModel(mmu, (TimingModel)program->timingModel);
    resetMachine(cpu, mmu, debug);
    // Labels for the debugger from the assembler's symbol file beside the ROM,
    // kept for the whole run; after the run's other records, so a large file
    // takes only what they leave.
    DebuggerLabels labels = {};
    loadRomLabels(&labels, romFullPath, generalStack());
    if (*debugger) setInterfaceLabels(program, &labels);
    // Points into the local labels record, which outlives the loop and so every hook call.
    const SymbolTable* symbols = hasDebuggerLabels(&labels) ? &labels.table : nullptr;

    EventContext events = {};
    events.window = window;
    events.debuggerWindow = debuggerWindow;
    events.screen = screen;
    events.controller = controller;
    events.controllerInstanceId = &controllerInstanceId;
    events.debug = debug;
    events.program = program;
    events.mainWindowResized = fitScreenToWindow;
    events.debuggerInput = collectDebuggerInput;
    events.isDebuggerWindow = isDebuggerWindowEvent;

    AudioQueueState audioQueue;
    resetAudioQueueState(&audioQueue);
    // Read once, so a later move to a display with another rate does not change the sleep.
    int64_t refresh = refreshMicroseconds(window);
    // Taken after the set-up, so loading time is not handed to the game as elapsed time.
    int64_t previousPass = getMicroseconds();
    int64_t previousFrameTimeMeasure = previousPass;

    for (;;) {
        int64_t passStart = getMicroseconds();
        if (!processEvents(&events) || endingSignal() != 0) {
            closeGame(mmu, *debugger);
            return true;
        }
        handleFrontEndActions(window, program, debug, debugger, debuggerWindow, &labels);

        // Read after events and actions, so time spent in the controls box counts towards this
        // pass, up to the cap.
        int64_t now = getMicroseconds();
        int64_t elapsed = passElapsedMicroseconds(previousPass, now);
        previousPass = now;
        // Copied once so that the begin and end calls stay paired even if debuggerShown changes
        // during the frame.
        bool withDebugger = debug->debuggerShown;
        if (withDebugger) {
            readDebuggerMouse(*debuggerWindow, debug, &program->input);
            beginDebuggerFrame(*debugger, (uint64_t)elapsed);
        }
        // A false before the frame skips both the emulation and the second hook call.
        // endDebuggerFrame still runs before the exit, so closeGame does not join the render
        // thread from inside the debugger's locked section.
        bool keepRunning = !passHook || passHook(cpu, mmu, debug, program, symbols, false);
        if (keepRunning) runFrame(cpu, mmu, debug, program, (uint64_t)elapsed);
        if (keepRunning && passHook) keepRunning = passHook(cpu, mmu, debug, program, symbols, true);
        if (withDebugger) endDebuggerFrame(*debugger);
        if (!keepRunning) {
            closeGame(mmu, *debugger);
            return true;
        }

        queueSound(audioDevice, mmu, program, &audioQueue);

        // White fills the borders, and the whole window while the LCD is off and presentScreen is
        // skipped.
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        SDL_RenderClear(renderer);
        if (mmu->lcd.isEnabled) presentScreen(renderer, screen, mmu->lcd.screen);
        SDL_RenderPresent(renderer);

        int64_t presented = getMicroseconds();
        updateWindowTitle(window, gameTitle, cpu, program, &titleDisplay, presented);
        if (debug->debuggerShown) {
            // The previous time advances only while the debugger is shown, so the first value
            // after opening it may cover a long gap, capped at 250 milliseconds.
            debug->frameTimeMilliseconds = (double)passElapsedMicroseconds(previousFrameTimeMeasure, presented) / 1000.0;
            previousFrameTimeMeasure = presented;
        }
        // Comes after everything in the pass that compares the two frames; copying earlier would
        // hide new presses.
        program->input.lastFrame = program->input.thisFrame;

        int64_t sleep = unpacedSleepMicroseconds(getMicroseconds() - passStart, refresh);
        if (sleep > 0) std::this_thread::sleep_for(std::chrono::microseconds(sleep));
    }
}
