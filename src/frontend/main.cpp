// kaveo: the desktop program's entry point, command line and start-up.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "core/debug_state.h"
#include "debugger/debugger_interface.h"
#include "debugger/debugger_window.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "foundation/version.h"
#include "frontend/dap_link.h"
#include "frontend/demo_rom.h"
#include "frontend/dialogs.h"
#include "frontend/home_directory.h"
#include "frontend/main_loop.h"
#include "frontend/message_box.h"
#include "frontend/signals.h"
#include "snapshots/program_state.h"

static const char* const Version = KaveoVersion;

static void printUsage() {
    printf("Kaveo -- Version %s\n", Version);
    printf("Usage :kaveo -d path_to_ROM\n");
    printf("\t-d -- Start with the debugger screen up and emulator paused\n");
    printf("\t--dap -- Be a debug adapter: the Debug Adapter Protocol on standard input and output,\n"
           "\t         the ROM named by the client's launch request\n");
    printf("\t--dap-port N -- Let debug adapter clients attach on 127.0.0.1 port N (1-65535), one at a time\n");
    fflush(stdout);
}

struct Display {
    SDL_Window* window;
    SDL_Renderer* renderer;
};

// A normal quit ends with status 0; every failure that ends the run, after its
// message, with 1, so that scripts and launchers can tell the two apart. A
// SIGTERM, SIGINT or SIGHUP ends it with 128 plus the signal's number.
constexpr int ExitQuit = 0;
constexpr int ExitFailure = 1;

// The title's notice when the game plays on without a sound device.
constexpr const char* NoSoundDeviceNotice = "Could not open sound device -- playing without sound";

static int shutDown(SDL_GameController* controller, Display* display, int exitStatus) {
    if (controller) SDL_GameControllerClose(controller);
    if (display->renderer) SDL_DestroyRenderer(display->renderer);
    if (display->window) SDL_DestroyWindow(display->window);
    SDL_Quit();
    return exitStatus;
}

static bool createRenderer(Display* display, const char* failureFormat) {
    display->renderer = SDL_CreateRenderer(display->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!display->renderer) {
        reportError(failureFormat, SDL_GetError());
        return false;
    }
    return true;
}

// Lowers the scale until the window fits the display it is on, recreating it
// centred on that display; the message names the scale config.txt asked for.
static bool fitWindowToDisplay(Display* display, ProgramState* program, int32_t requestedScale) {
    int displayIndex = SDL_GetWindowDisplayIndex(display->window);
    if (displayIndex < 0) {
        reportError("Could not get display index. Reason %s Exiting...", SDL_GetError());
        return false;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(displayIndex, &mode) != 0) {
        reportError("Could not get display mode. Reason %s Exiting...", SDL_GetError());
        return false;
    }
    int width, height;
    SDL_GetWindowSize(display->window, &width, &height);
    if (width <= mode.w && height <= mode.h) return true;

    SDL_DestroyRenderer(display->renderer);
    SDL_DestroyWindow(display->window);
    display->renderer = nullptr;
    display->window = nullptr;
    // A display smaller than one Game Boy screen still gets a window of scale 1.
    do {
        program->screenScale--;
    } while (program->screenScale > 1 &&
             (ScreenWidth * program->screenScale > mode.w || ScreenHeight * program->screenScale > mode.h));
    if (program->screenScale < 1) program->screenScale = 1;
    reportError("The Kaveo window is too big for your display.  We have shrank the window size from %d times to %d "
                "times the scale of the GameBoy screen.",
                requestedScale, program->screenScale);
    // The old position kept a window of the old size on screen, not this one: a
    // window placed for scale 100 sits far off to the top left.
    width = ScreenWidth * program->screenScale;
    height = ScreenHeight * program->screenScale;
    SDL_Rect bounds = {0, 0, mode.w, mode.h};
    SDL_GetDisplayBounds(displayIndex, &bounds);
    int x = bounds.x + (bounds.w - width) / 2;
    int y = bounds.y + (bounds.h - height) / 2;
    display->window = SDL_CreateWindow("Kaveo", x > bounds.x ? x : bounds.x, y > bounds.y ? y : bounds.y, width,
                                       height, SDL_WINDOW_SHOWN);
    if (!display->window) {
        reportError("Could not create window. Reason %s", SDL_GetError());
        return false;
    }
    return createRenderer(display, "Could not init renderer. Reason %s");
}

// With no display that answers, SDL falls back to a driver that draws
// nowhere: the game would run on unseen, with no way to quit it. Those drivers
// count only when asked for by name.
static bool hasAScreen() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0)) return true;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked && strstr(asked, driver);
}

static bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) return true;
    }
    return false;
}

int main(int argc, char** argv) {
    // Asked for, the usage is an answer rather than a failure: before anything else, status 0.
    if (asksForHelp(argc, argv)) {
        printUsage();
        return ExitQuit;
    }
    // SDL would turn SIGTERM and SIGINT into a quit event that a waiting box never
    // reads; Kaveo's own handlers end it in every state.
    installSignalEnding();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    char romPath[PATH_CAPACITY] = {};
    bool startWithDebugger = false;
    bool dapMode = false;
    const char* dapPortText = nullptr;
    // --dap-port takes its value as one more argument.
    int maxArguments = 4;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--dap-port") == 0) maxArguments = 5;
    }
    if (argc >= 2 && argc <= maxArguments) {
        for (int i = 1; i < argc; i++) {
            if (argv[i][0] == '-') {
                if (strcmp(argv[i], "-d") == 0) {
                    startWithDebugger = true;
                } else if (strcmp(argv[i], "--dap") == 0) {
                    dapMode = true;
                } else if (strcmp(argv[i], "--dap-port") == 0) {
                    dapPortText = i + 1 < argc ? argv[++i] : "";
                } else {
                    fprintf(stderr, "Unknown option %s\n", argv[i]);
                }
            } else {
                // A path too long for the buffer is cut but stays terminated; opening it then fails.
                strncpy(romPath, argv[i], PATH_CAPACITY - 1);
                romPath[PATH_CAPACITY - 1] = 0;
            }
        }
    } else if (argc != 1) {
        printUsage();
        return ExitFailure;
    }

    if (dapPortText) {
        char* end = nullptr;
        long port = strtol(dapPortText, &end, 10);
        if (dapMode || *dapPortText < '0' || *dapPortText > '9' || *end != 0 || port < 1 || port > 65535) {
            if (dapMode) {
                fprintf(stderr, "kaveo: --dap and --dap-port are two ways in: choose one\n");
            } else {
                fprintf(stderr, "kaveo: --dap-port: '%s' is not a port number from 1 to 65535\n", dapPortText);
            }
            return ExitFailure;
        }
        if (!beginDapPortLink((int)port)) return ExitFailure;
        setPassHook(dapPass);
    }
    if (dapMode) {
        if (romPath[0]) {
            fprintf(stderr, "kaveo: with --dap the client's launch request names the ROM\n");
            return ExitFailure;
        }
        // No box may wait for a person: they go to standard error (and the client).
        setenv("KAVEO_UNATTENDED", "1", 1);
        static char versionLine[64];
        snprintf(versionLine, sizeof(versionLine), "Kaveo -- Version %s\n", Version);
        if (!beginDapLink(romPath, PATH_CAPACITY, versionLine)) return ExitQuit;
        setPassHook(dapPass);
    }
    printf("Kaveo -- Version %s\n", Version);
    fflush(stdout);
    if (!dapMode) setMessageCallback(showErrorMessageBox);

    Display display = {};
    SDL_GameController* controller = nullptr;
    if (!reserveMemory(TotalMemorySize, GeneralStackSize)) {
        showMessageDirect("Not enough memory to run the emulator!");
        return shutDown(controller, &display, ExitFailure);
    }
    ProgramState* program = (ProgramState*)generalAlloc(sizeof(ProgramState), true);
    createMemoryStack(FileMemStackSize, "fileMem", &program->fileMem);

    if (!settleHomeDirectory(program)) return ExitFailure;

    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC |
                 SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        reportError("Error initing the emulator!  Reason: %s", SDL_GetError());
        return shutDown(controller, &display, ExitFailure);
    }
    if (!hasAScreen()) {
        reportError("Error initing the emulator!  Reason: %s",
                    "no display to show the window on (DISPLAY or WAYLAND_DISPLAY names none that answers)");
        return shutDown(controller, &display, ExitFailure);
    }

    char configPath[PATH_CAPACITY + 16];
    snprintf(configPath, sizeof(configPath), "%s/config.txt", program->homeDirectory);
    if (!loadConfiguration(configPath, program)) return ExitFailure;

    char romFolder[PATH_CAPACITY + 16];
    snprintf(romFolder, sizeof(romFolder), "%s/ROMs/", program->homeDirectory);
    const char* dialogDirectory = program->homeDirectory;
    if (isWritable(romFolder)) {
        dialogDirectory = romFolder;
    } else if (createDirectory(romFolder) == FileResult_OK) {
        dialogDirectory = romFolder;
        // A new home: the first dialog shows something to play.
        placeDemoROM(romFolder);
    }

    if (romPath[0] == 0 && !openROMDialog(dialogDirectory, romPath)) return ExitFailure;

    // config.txt accepts any 32-bit scale; no display is 64 Game Boy screens wide, so a
    // larger one is capped here, keeping the window sizes inside int. The display fit
    // below then shrinks it with its usual message, which names the scale asked for.
    constexpr int32_t MaxScreenScale = 64;
    int32_t requestedScale = program->screenScale;
    if (program->screenScale > MaxScreenScale) program->screenScale = MaxScreenScale;
    display.window = SDL_CreateWindow("Kaveo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      ScreenWidth * program->screenScale, ScreenHeight * program->screenScale,
                                      SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!display.window) {
        reportError("Could not create window. Reason %s", SDL_GetError());
        return shutDown(controller, &display, ExitFailure);
    }
    if (!createRenderer(&display, "Could not init renderer. Reason %s Exiting...") ||
        !fitWindowToDisplay(&display, program, requestedScale)) {
        return shutDown(controller, &display, ExitFailure);
    }

    int width, height;
    SDL_GetWindowSize(display.window, &width, &height);
    ScreenTexture* screen = createScreenTexture(display.renderer, width, height);
    if (!screen) {
        return shutDown(controller, &display, ExitFailure);
    }

    SDL_AudioSpec audio = {};
    audio.freq = 44100;
    audio.format = AUDIO_S16LSB;
    audio.channels = 2;
    audio.samples = 4096;
    audio.callback = nullptr;
    SDL_AudioDeviceID audioDevice = SDL_OpenAudioDevice(nullptr, 0, &audio, &audio, 0);
    if (audioDevice == 0) {
        // A remote desktop, a container or a headless box has none: the game plays on, silent.
        logError("ERROR: Could not open sound device. Reason: %s\n", SDL_GetError());
        program->hasNoSoundDevice = true;
        postNotificationFormat(&program->notifications, "%s", NoSoundDeviceNotice);
    }

    DebugState* debug = (DebugState*)generalAlloc(sizeof(DebugState), true);
    TempMemory debugScope = beginTempMemory(generalStack(), debug);
    DebuggerWindow* debugger = nullptr;
    SDL_Window* debuggerWindow = nullptr;
    installDebuggerInterface(program);
    if (startWithDebugger) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(display.window, &x, &y);
        debugger = createDebuggerWindow(debug, program, &debuggerWindow, x, y);
        if (!debugger) {
            reportError("Could not init debugger!");
            return shutDown(controller, &display, ExitFailure);
        }
        debugger->holder = &debugger;
    }

    setLoopQuitsOnSignal(true);
    bool quit = runMainLoop(display.window, display.renderer, screen, audioDevice, &controller, romPath,
                            startWithDebugger, &debugger, &debuggerWindow, debug, program);
    setLoopQuitsOnSignal(false);
    // The main loop closes the window it ends with; this covers its early returns.
    destroyDebuggerWindow(debugger);

    endTempMemory(debugScope);
    int exitStatus = quit ? ExitQuit : ExitFailure;
    if (endingSignal() != 0) exitStatus = SignalExitBase + endingSignal();
    return shutDown(controller, &display, exitStatus);
}
