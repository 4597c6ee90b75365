// kaveo-headless: runs a ROM without a window or pacing, for test ROMs, scripts
// and benchmarks. The last line of output is one line of key=value pairs, except
// with --disassemble, whose output is the listing alone.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/lcd.h"
#include "core/serial.h"
#include "foundation/clock.h"
#include "foundation/files.h"
#include "foundation/report.h"
#include "foundation/text.h"
#include "debugger/disassembler.h"
#include "debugger/symbols.h"
#include "headless/dap_host.h"
#include "headless/jobs.h"
#include "headless/junit.h"
#include "headless/machine.h"
#include "headless/picture.h"
#include "headless/run_output.h"
#include "headless/wav.h"

// The values rise with severity and that order matters: --jobs reports the highest status among
// its ROMs, and runHeadless raises a lower status to ExitRefused when the JUnit report cannot be
// finished. ExitPass also covers a run that nothing judged, whose result is "done".
constexpr int ExitPass = 0;
constexpr int ExitFail = 1;
constexpr int ExitRefused = 2;
// At 59.7275 frames a second, 3600 frames are about 60 seconds of emulated time.
constexpr int64_t DefaultFrames = 3600;
// At 70224 cycles a frame this bound is about 7.0e16 cycles, well inside int64_t, so frame and
// cycle totals cannot overflow in a run of the largest accepted length. parseCount applies it to
// the numbers of --press, --dap-port and --jobs as well.
constexpr int64_t MaxFrames = 1000000000000ll;
// The handheld's clock of 4194304 Hz divided by 70224 cycles a frame. It turns a measured fps into
// a multiple of real time.
constexpr double FramesPerSecond = 59.7275;
constexpr int64_t MaxJobs = 64;

// A button held from firstFrame for frameCount frames, so the first frame after the hold is
// firstFrame + frameCount. parsePress ensures that frameCount is at least 1. Spans may overlap,
// even for one button, because isHeldInFrame asks whether at least one of them covers the frame.
struct PressSpan {
    HeadlessButton button;
    int64_t firstFrame;
    int64_t frameCount;
};

// The parsed command line. The strings point into argv and are not copied; in a --jobs run some
// paths point into runJob's local buffers instead. A null path means the option was not given. The
// two growable arrays belong to main, which frees them, so the copies made by runJob must not free
// or extend them.
struct Options {
    const char* romPath;
    const char** romPaths;  // growable array in the heap: every ROM named, in order
    int32_t jobs;           // 0: --jobs not given
    const char* junitPath;
    int64_t frames;
    bool untilLdBB;
    bool serial;
    bool messages;
    bool bench;
    bool disassemble;
    // Tells an explicit "--frames 3600" from the default, which frames alone cannot do. The checks
    // for options that exclude each other need the difference.
    bool framesGiven;
    const char* screenshotPath;
    const char* expectPath;
    const char* audioPath;
    const char* saveDirectory;
    const char* symbolPath;
    const char* timingName;
    bool dap;
    int32_t dapPort;  // 0: none
    PressSpan* presses;  // growable array in the heap
};

static const char* const usageText =
    "Usage: kaveo-headless [options] ROM\n"
    "       kaveo-headless --jobs N [options] ROM ROM...\n"
    "  --frames N                  run N frames of 70224 cycles (default 3600)\n"
    "  --until-ld-b-b              stop before LD B,B; pass when B,C,D,E,H,L = 3,5,8,13,21,34\n"
    "  --screenshot FILE.png       write the final picture\n"
    "  --expect FILE.png           fail unless the final picture matches\n"
    "  --audio FILE.wav            write the sound (16-bit stereo, 44100 Hz)\n"
    "  --serial                    print each byte sent through the serial port\n"
    "  --messages                  print each LD D,D debug message as a line \"message: TEXT\"\n"
    "  --press BUTTON@FRAME[+N]    hold a, b, start, select, up, down, left or right\n"
    "                              from frame FRAME (counted from 0) for N frames (default 1)\n"
    "  --save-dir DIR              keep the battery file (TITLE.sav) in DIR, created if missing\n"
    "  --timing specified|hardware the timing model: whole instructions and lines (the default),\n"
    "                              or every memory access at its machine cycle as the handheld\n"
    "  --bench                     add fps= and realtime= to the last line\n"
    "  --disassemble               print the listing of the whole address space at power-on,\n"
    "                              one ADDRESS: INSTRUCTION line each, and run nothing\n"
    "  --sym FILE.sym              load the labels of an assembler's symbol file (BB:AAAA name);\n"
    "                              --disassemble prints NAME: before each labelled line and\n"
    "                              starts a line at it even inside an instruction\n"
    "  --dap                       be a debug adapter: the Debug Adapter Protocol on standard\n"
    "                              input and output, the ROM named by the client's launch request;\n"
    "                              name no ROM; logs go to standard error\n"
    "  --dap-port N                run ROM and let debug adapter clients attach on 127.0.0.1\n"
    "                              port N (1-65535), one at a time (attach only, no launch)\n"
    "  --jobs N                    run every ROM named with the same options, N machines at a\n"
    "                              time (1-64), and print each ROM's lines with its path and a\n"
    "                              tab in front, in the order the ROMs were named; the exit\n"
    "                              status is the highest of theirs. --screenshot, --audio and\n"
    "                              --expect then name folders of NAME.png or NAME.wav (NAME: the\n"
    "                              ROM's file name without its extension) and --save-dir gets a\n"
    "                              folder NAME for each ROM; not with --dap, --dap-port or\n"
    "                              --disassemble\n"
    "  --junit FILE.xml            also write a JUnit XML report: one test case per ROM\n";

// The order must match HeadlessButton, because parsePress casts the index of the matching name
// straight to that enum.
static const char* const buttonNames[HeadlessButtonCount] = {"start", "select", "b",    "a",
                                                              "down",  "up",     "left", "right"};

// Goes to standard error so that messages from the core do not mix with the result lines on
// standard output.
static void printMessage(const char* text) { fprintf(stderr, "%s\n", text); }

// The context is the RunOutput given to setSerialObserver. The byte is passed on as it is, with no
// line ending added, so text that a ROM sends piece by piece reads as continuous text.
static void printSerialByte(uint8_t byte, void* context) {
    writeOutput((RunOutput*)context, OutputStandard, (const char*)&byte, 1);
}

// A line of standard output; it starts a line of its own after serial bytes.
static void printLine(RunOutput* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void printLine(RunOutput* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeOutputLineV(out, OutputStandard, format, args);
    va_end(args);
}

// The messages added since the last call (the newest 1000 if more came).
static void printNewMessages(RunOutput* out, const DebugState* debug, int64_t* printed) {
    const MessageLog* log = &debug->messages;
    // The log is a ring, so messages beyond its count have been overwritten. With total 1500, 200
    // already printed and 1000 kept, fresh is 1300 and is cut to 1000; the 300 oldest are skipped.
    int64_t fresh = log->total - *printed;
    if (fresh > log->count) fresh = log->count;
    for (int64_t i = fresh; i > 0; --i) {
        // Counts back from the write position, oldest first. Adding MaxMessages keeps the left
        // side of % from going negative: with writeIndex 2, i 5 and a ring of 1000, the index is
        // 997.
        int32_t index = (int32_t)((log->writeIndex - i + MaxMessages) % MaxMessages);
        printLine(out, "message: %s", log->text[index]);
    }
    *printed = log->total;
}

static void printResultLine(RunOutput* out, const HeadlessMachine* machine, bool reachedLdBB, const char* result,
                            bool bench, double fps) {
    CPU none = {};
    const CPU* cpu = machine->cpu ? machine->cpu : &none;
    char benchText[64] = "";
    // For example, an fps of 119.455 gives realtime=2.0. When --bench is absent benchText stays
    // empty and the line ends at result=.
    if (bench) snprintf(benchText, sizeof(benchText), " fps=%.1f realtime=%.1f", fps, fps / FramesPerSecond);
    printLine(out, "frames=%lld cycles=%lld pc=%04X a=%02X b=%02X c=%02X d=%02X e=%02X h=%02X l=%02X ldbb=%s result=%s%s",
              (long long)machine->framesRun, (long long)cpu->totalCycles, cpu->PC, cpu->A, cpu->B, cpu->C, cpu->D,
              cpu->E, cpu->H, cpu->L, reachedLdBB ? "yes" : "no", result, benchText);
    // Flushed here because this is the closing line of a ROM's output.
    flushOutput(out);
}

// With --dap standard output carries protocol messages only.
static bool dapRequested;

static int refuse(RunOutput* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reports why the arguments or files cannot be used and returns the status to exit with, so
// callers write "return refuse(...)". Outside debug adapter mode it also prints the closing result
// line, so a caller must not print another one.
static int refuse(RunOutput* out, const char* format, ...) {
    // The prefix and the formatted text are joined first, so the output gets them in one call as a
    // single line. The text may be long, since some refusals include the whole usage text, hence a
    // growing string instead of a fixed buffer.
    char* text = stringAppend(heapAllocOrExit, heapReallocOrExit, nullptr, "kaveo-headless: ");
    va_list args;
    va_start(args, format);
    text = stringAppendFormatV(heapAllocOrExit, heapReallocOrExit, text, format, args);
    va_end(args);
    // Passed through "%s" because the text can contain file names, and a percent sign in one of
    // them must not be taken for a format.
    writeOutputLine(out, OutputError, "%s", text);
    free(arrayHeaderOf(text));
    flushOutput(out);
    // A result line on standard output would break the protocol stream, so the refusal stays on
    // standard error and the status is ExitFail instead of ExitRefused.
    if (dapRequested) return ExitFail;
    HeadlessMachine none = {};
    printResultLine(out, &none, false, "fail", false, 0);
    return ExitRefused;
}

// Reads a whole decimal number from 0 to MaxFrames that fills the entire string. On failure it
// returns false and leaves *out untouched.
static bool parseCount(const char* text, int64_t* out) {
    // strtoll would accept leading spaces and a sign, so " 5", "+5" and "-5" are turned away here.
    // This also means the value below cannot be negative.
    if (!text || *text < '0' || *text > '9') return false;
    // strtoll reports overflow through errno and does not clear it on success, so an old error
    // would otherwise look like an overflow.
    errno = 0;
    char* end = nullptr;
    long long value = strtoll(text, &end, 10);
    if (errno != 0 || *end != 0 || value > MaxFrames) return false;
    *out = value;
    return true;
}

// Splits BUTTON@FRAME[+N] at the '@' and the first '+' after it. For "left@120+30" the name is the
// 4 characters before '@', firstFrame is 120 and frameCount is 30. On failure the press may be
// partly filled, so the caller must discard it.
static bool parsePress(const char* text, PressSpan* press) {
    const char* at = strchr(text, '@');
    if (!at) return false;
    int button = -1;
    for (int i = 0; i < HeadlessButtonCount; i++) {
        size_t length = strlen(buttonNames[i]);
        // The lengths must be equal as well, or "s" would match both "start" and "select". Case is
        // ignored, so "A@5" and "a@5" mean the same.
        if ((size_t)(at - text) == length && strncasecmp(text, buttonNames[i], length) == 0) button = i;
    }
    if (button < 0) return false;
    // parseCount insists that the number ends the string, so the frame is copied out from between
    // '@' and '+'. A number that does not fit with its NUL is refused, not cut short.
    char frameText[32];
    const char* plus = strchr(at + 1, '+');
    size_t frameLength = plus ? (size_t)(plus - at - 1) : strlen(at + 1);
    if (frameLength == 0 || frameLength >= sizeof(frameText)) return false;
    memcpy(frameText, at + 1, frameLength);
    frameText[frameLength] = 0;
    press->button = (HeadlessButton)button;
    press->frameCount = 1;
    if (!parseCount(frameText, &press->firstFrame)) return false;
    // A hold of 0 frames would do nothing, so it is refused as a mistake. Without a '+' the length
    // stays 1.
    if (plus && (!parseCount(plus + 1, &press->frameCount) || press->frameCount == 0)) return false;
    return true;
}

enum OptionKind : int32_t {
    OptionPath,    // a file or directory name
    OptionFlag,    // no value
    OptionFrames,
    OptionPress,
    OptionPort,
    OptionJobs,
    OptionHelp,
};

// One row of the option table. OptionPath rows set path and OptionFlag rows set flag, both
// pointing at the Options field to fill; the other kinds leave both null and are handled by their
// own case in parseArguments.
struct OptionSpec {
    const char* name;
    OptionKind kind;
    const char** path;
    bool* flag;
};

// Returns 0 when the arguments are usable, else the exit status (usage: 0).
static int parseArguments(int argc, char** argv, Options* options, bool* showedUsage, RunOutput* out) {
    *options = {};
    options->frames = DefaultFrames;
    // Built on each call because the rows hold addresses inside the caller's Options. Supporting
    // another path or flag option takes one row here, plus the checks below for combinations that
    // are not allowed.
    const OptionSpec specs[] = {
        {"--frames", OptionFrames, nullptr, nullptr},
        {"--press", OptionPress, nullptr, nullptr},
        {"--screenshot", OptionPath, &options->screenshotPath, nullptr},
        {"--expect", OptionPath, &options->expectPath, nullptr},
        {"--audio", OptionPath, &options->audioPath, nullptr},
        {"--save-dir", OptionPath, &options->saveDirectory, nullptr},
        {"--sym", OptionPath, &options->symbolPath, nullptr},
        {"--junit", OptionPath, &options->junitPath, nullptr},
        {"--jobs", OptionJobs, nullptr, nullptr},
        {"--timing", OptionPath, &options->timingName, nullptr},
        {"--until-ld-b-b", OptionFlag, nullptr, &options->untilLdBB},
        {"--serial", OptionFlag, nullptr, &options->serial},
        {"--messages", OptionFlag, nullptr, &options->messages},
        {"--bench", OptionFlag, nullptr, &options->bench},
        {"--disassemble", OptionFlag, nullptr, &options->disassemble},
        {"--dap", OptionFlag, nullptr, &options->dap},
        {"--dap-port", OptionPort, nullptr, nullptr},
        {"--help", OptionHelp, nullptr, nullptr},
        {"-h", OptionHelp, nullptr, nullptr},
    };
    // With --jobs the debug adapter options are only refused, so standard output
    // keeps its usual lines.
    bool jobsNamed = false;
    // A first pass over the arguments, because refuse depends on dapRequested and the second pass
    // may refuse the very first argument, before it would have reached --dap.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--dap") == 0 || strncmp(argv[i], "--dap-port", 10) == 0) dapRequested = true;
        if (strncmp(argv[i], "--jobs", 6) == 0 && (argv[i][6] == 0 || argv[i][6] == '=')) jobsNamed = true;
    }
    if (jobsNamed) dapRequested = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // A lone "-" counts as a ROM name, not as an option. ROMs and options may come in any
        // order.
        if (arg[0] != '-' || arg[1] == 0) {
            if (!options->romPath) options->romPath = arg;
            options->romPaths = arrayPush(heapAllocOrExit, heapReallocOrExit, options->romPaths, arg);
            continue;
        }
        // "--name=value" and "--name value" are both accepted.
        const char* inlineValue = strchr(arg, '=');
        // For "--frames=60" the name is the 8 characters before '=' and the value is "60". The
        // match below compares the full length, so "--dap" is not mistaken for "--dap-port" and
        // abbreviations are unknown options.
        size_t nameLength = inlineValue ? (size_t)(inlineValue - arg) : strlen(arg);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : specs) {
            if (strlen(candidate.name) == nameLength && strncmp(candidate.name, arg, nameLength) == 0) spec = &candidate;
        }
        if (!spec) return refuse(out, "unknown option %s", arg);
        bool takesValue = spec->kind == OptionPath || spec->kind == OptionFrames || spec->kind == OptionPress ||
                          spec->kind == OptionPort || spec->kind == OptionJobs;
        if (!takesValue && inlineValue) return refuse(out, "%s takes no value", spec->name);
        const char* value = inlineValue ? inlineValue + 1 : nullptr;
        if (takesValue && !value) {
            if (i + 1 >= argc) return refuse(out, "%s needs a value", spec->name);
            // Advancing i here keeps the loop from reading the value again as an option or ROM.
            // The argument is taken whatever it starts with.
            value = argv[++i];
        }
        // Catches both "--audio=" and an empty argument after the name. The path checks further on
        // test for null and would take an empty string as given.
        if (takesValue && *value == 0) return refuse(out, "%s needs a value", spec->name);

        switch (spec->kind) {
        // A path option given twice keeps the last value, whereas each --press adds a span.
        case OptionPath: *spec->path = value; break;
        case OptionFlag: *spec->flag = true; break;
        case OptionFrames:
            options->framesGiven = true;
            if (!parseCount(value, &options->frames)) {
                return refuse(out, "--frames: '%s' is not a whole number of frames (0 to %lld)", value,
                              (long long)MaxFrames);
            }
            break;
        case OptionPress: {
            PressSpan press;
            if (!parsePress(value, &press)) {
                return refuse(out, "--press: '%s' is not BUTTON@FRAME[+FRAMES] with BUTTON one of a, b, start, "
                              "select, up, down, left, right and FRAMES at least 1",
                              value);
            }
            options->presses = arrayPush(heapAllocOrExit, heapReallocOrExit, options->presses, press);
            break;
        }
        case OptionPort: {
            int64_t port = 0;
            if (!parseCount(value, &port) || port < 1 || port > 65535) {
                return refuse(out, "--dap-port: '%s' is not a port number from 1 to 65535", value);
            }
            options->dapPort = (int32_t)port;
            break;
        }
        case OptionJobs: {
            int64_t jobs = 0;
            if (!parseCount(value, &jobs) || jobs < 1 || jobs > MaxJobs) {
                return refuse(out, "--jobs: '%s' is not a number of machines from 1 to %lld", value,
                              (long long)MaxJobs);
            }
            options->jobs = (int32_t)jobs;
            break;
        }
        case OptionHelp:
            fputs(usageText, dapRequested ? stderr : stdout);
            *showedUsage = true;
            // Help ends parsing at once, so later arguments are not checked. showedUsage is what
            // tells the caller to stop, since the status of 0 also means usable arguments.
            return 0;
        }
    }
    // Zero means --jobs was not given, which is unambiguous because an accepted value is at least
    // 1. This branch comes before the check for a single ROM, since several are allowed here.
    if (options->jobs) {
        if (options->dap || options->dapPort || options->disassemble) {
            return refuse(out, "--jobs runs each ROM to its result line: --dap, --dap-port and --disassemble "
                               "cannot be given with it");
        }
        if (!options->romPath) return refuse(out, "no ROM named\n%s", usageText);
        return 0;
    }
    if (arrayCount(options->romPaths) > 1) {
        return refuse(out, "only one ROM may be named, got %s and %s (--jobs runs several)", options->romPaths[0],
                      options->romPaths[1]);
    }
    // The adapter modes have their own rules and leave before the checks for ordinary runs. In
    // particular --dap must have no ROM, while the later checks demand one.
    if (options->dap || options->dapPort) {
        if (options->dap && options->dapPort) return refuse(out, "--dap and --dap-port are two ways in: choose one");
        if (options->serial || options->messages) {
            return refuse(out, "--serial and --messages print to standard output, which the debug adapter's "
                          "messages own; messages reach the client as output events instead");
        }
        if (options->framesGiven || options->presses || options->screenshotPath || options->expectPath ||
            options->audioPath || options->untilLdBB || options->bench || options->disassemble || options->junitPath) {
            return refuse(out, "with --dap or --dap-port only --sym%s may be given", options->dap ? "" : " and --save-dir");
        }
        if (options->dap && (options->romPath || options->symbolPath || options->saveDirectory)) {
            return refuse(out, "with --dap the client's launch request names the ROM and its symbol file");
        }
        if (options->dapPort && !options->romPath) return refuse(out, "--dap-port needs the ROM to run");
        return 0;
    }
    if (options->timingName && strcmp(options->timingName, "specified") != 0 &&
        strcmp(options->timingName, "hardware") != 0) {
        return refuse(out, "--timing: '%s' is not specified or hardware", options->timingName);
    }
    if (!options->romPath) return refuse(out, "no ROM named\n%s", usageText);
    bool runOptionsGiven = options->framesGiven || options->presses || options->screenshotPath ||
                           options->expectPath || options->audioPath || options->untilLdBB || options->serial || options->messages ||
                           options->bench;
    if (options->disassemble && (runOptionsGiven || options->junitPath)) {
        return refuse(out, "--disassemble runs nothing; of the other options it takes only --save-dir and --sym");
    }
    return 0;
}

// True when at least one span covers the frame. "start@60+2" covers frames 60 and 61: at 61 the
// difference is 1, which is below 2, and at 62 it is 2, which is not.
static bool isHeldInFrame(const Options* options, HeadlessButton button, int64_t frame) {
    int64_t count = arrayCount(options->presses);
    for (int64_t i = 0; i < count; i++) {
        const PressSpan* press = &options->presses[i];
        if (press->button == button && frame >= press->firstFrame && frame - press->firstFrame < press->frameCount) {
            return true;
        }
    }
    return false;
}

// Accepts an existing directory or creates a missing one. A path that exists but is something
// else, such as a plain file, gives false. Also used for the output folders of --jobs.
static bool prepareSaveDirectory(const char* path) {
    struct stat info;
    if (stat(path, &info) == 0) return S_ISDIR(info.st_mode);
    return createDirectory(path) == FileResult_OK;
}

constexpr uint8_t CartReportSignature[3] = {0xDE, 0xB0, 0x61};
constexpr uint8_t CartReportRunning = 0x80;

// When present is false, status is 0 and means nothing, so callers must test present before they
// read a pass from status 0.
struct CartReport {
    bool present;
    uint8_t status;
};

// The report a test ROM leaves at 0xA000: status, DE B0 61, then a NUL-ended text.
// Read from the RAM block itself, so it is seen whether or not the RAM is enabled.
static CartReport readCartReport(RunOutput* out, const MMU* mmu) {
    CartReport report = {};
    if (!mmu->hasRAM || !mmu->cartRAM) return report;
    // The block is taken to hold at least 8192 bytes even when cartRAMSize is smaller. The bound
    // limits the text scan below, as the ROM may have left no NUL: with 8192 bytes the text ends
    // after 8188 at the latest.
    int64_t blockSize = mmu->cartRAMSize > 8192 ? mmu->cartRAMSize : 8192;
    const uint8_t* ram = mmu->cartRAM;
    // The signature sits at offsets 1 to 3, after the status byte. Ordinary save RAM without it
    // gives an absent report, which neither passes nor fails the ROM.
    if (memcmp(ram + 1, CartReportSignature, sizeof(CartReportSignature)) != 0) return report;
    report.present = true;
    report.status = ram[0];
    int64_t length = 0;
    while (4 + length < blockSize && ram[4 + length]) length++;
    if (length > 0) {
        // The length is given explicitly because text that fills the block has no NUL to stop at.
        printLine(out, "%.*s", (int)length, (const char*)ram + 4);
    }
    // A ROM that ran out of frames before it finished leaves 0x80. That is nonzero, so runRom
    // counts it as a failure like the other codes; just the wording differs.
    if (report.status == CartReportRunning) {
        printLine(out, "Cartridge RAM report: still running (status 0x80).");
    } else if (report.status != 0) {
        printLine(out, "Cartridge RAM report: failure code 0x%02X.", report.status);
    }
    return report;
}

// The registers by which a test ROM signals success when it reaches LD B,B: the Fibonacci numbers
// 3, 5, 8, 13, 21 and 34 in B, C, D, E, H and L.
static bool hasFibonacciRegisters(const CPU* cpu) {
    return cpu->B == 3 && cpu->C == 5 && cpu->D == 8 && cpu->E == 13 && cpu->H == 21 && cpu->L == 34;
}

// The same listing as the debugger's Disassembler window, over the machine as
// it stands (power-on), in the DebugState's own arrays: restarting at each
// label the bus shows, which stands on its own line before its line.
static void printListing(HeadlessMachine* machine, const SymbolTable* symbols) {
    DebugState* debug = machine->debug;
    // The two arrays are indexed differently: line addresses by line number, texts by the address
    // where the line starts. The loop therefore goes through the address to find each text.
    int64_t lineCount =
        buildDisassemblyListing(machine->mmu, symbols, debug->disassemblyLineAddresses, debug->disassemblyText);
    for (int64_t line = 0; line < lineCount; line++) {
        uint16_t address = debug->disassemblyLineAddresses[line];
        const Symbol* symbol = findSymbol(symbols, address, machine->mmu);
        if (symbol) printf("%s:\n", symbol->name);
        printf("%X: %s\n", address, debug->disassemblyText[address]);
    }
    fflush(stdout);
}

// A refused ROM's files stay empty; with many ROMs in one process their handles
// must not pile up.
static void closeOutputFiles(FILE* screenshotFile, FILE* audioFile) {
    if (screenshotFile) fclose(screenshotFile);
    if (audioFile) fclose(audioFile);
}

// Runs one ROM to its result line; every line goes to the output. Returns the
// exit status of this ROM alone.
static int runRom(const Options* options, RunOutput* out) {
    // Every file named is checked before the run, so a typo costs no emulation time.
    uint8_t expectedShades[ScreenPixels];
    // expectedShades stays unset without --expect, and the comparison after the run is guarded by
    // the same option.
    if (options->expectPath) {
        int32_t width = 0, height = 0;
        PictureLoadResult loaded = loadPictureShades(options->expectPath, expectedShades, &width, &height);
        if (loaded == PictureUnreadable) return refuse(out, "--expect: cannot read %s as a PNG picture", options->expectPath);
        if (loaded == PictureWrongSize) {
            return refuse(out, "--expect: %s is %dx%d, not 160x144", options->expectPath, width, height);
        }
    }
    FILE* screenshotFile = nullptr;
    // Opened before the machine is loaded, which also matters for relative names: loading with a
    // save directory makes that the current directory. The open empties an existing file even if
    // the ROM is refused later.
    if (options->screenshotPath && !(screenshotFile = fopen(options->screenshotPath, "wb"))) {
        return refuse(out, "--screenshot: cannot write %s: %s", options->screenshotPath, strerror(errno));
    }
    FILE* audioFile = nullptr;
    if (options->audioPath && !(audioFile = fopen(options->audioPath, "wb"))) {
        closeOutputFiles(screenshotFile, nullptr);
        return refuse(out, "--audio: cannot write %s: %s", options->audioPath, strerror(errno));
    }
    if (options->saveDirectory && !prepareSaveDirectory(options->saveDirectory)) {
        closeOutputFiles(screenshotFile, audioFile);
        return refuse(out, "--save-dir: %s is not a directory that can be used", options->saveDirectory);
    }

    HeadlessMachine machine;
    if (!loadHeadlessMachine(&machine, options->romPath, options->saveDirectory)) {
        closeOutputFiles(screenshotFile, audioFile);
        HeadlessMachine none = {};
        // loadCartridge has already told what went wrong, so this prints the result line alone
        // instead of going through refuse, which would add a second message.
        printResultLine(out, &none, false, "fail", false, 0);
        return ExitRefused;
    }
    // Must come before the run and before anything is read from the machine, since setting the
    // model starts it again from power-on. Without this call the machine keeps the model it was
    // loaded with.
    if (options->timingName && strcmp(options->timingName, "hardware") == 0) setHeadlessTiming(&machine, TimingHardware);
    // A symbol file that cannot be used is logged and the run goes on without labels.
    SymbolTable symbols = {};
    if (options->symbolPath) loadSymbolFile(options->symbolPath, generalStack(), &symbols);
    if (options->disassemble) {
        printListing(&machine, &symbols);
        releaseHeadlessMachine(&machine);
        return ExitPass;
    }
    if (options->serial) setSerialObserver(machine.debug, printSerialByte, out);
    WavWriter wav = {};
    if (audioFile) beginWav(&wav, audioFile);

    machine.debug->messagesWanted = options->messages;
    int64_t messagesPrinted = 0;
    bool reachedLdBB = false;
    bool hitIllegalOpcode = false;
    int64_t startMicroseconds = getMicroseconds();
    // With --frames 0 nothing runs, and the checks below judge the machine as it stands at
    // power-on.
    for (int64_t frame = 0; frame < options->frames; frame++) {
        for (int b = 0; b < HeadlessButtonCount; b++) {
            // All eight lines are set before each frame, so a button is released by itself once
            // its span has passed, with no separate release event.
            setHeadlessButton(&machine, (HeadlessButton)b, isHeldInFrame(options, (HeadlessButton)b, frame));
        }
        FrameOutcome outcome = runHeadlessFrame(&machine, options->untilLdBB);
        // The machine keeps the sound of the last frame alone, so it has to be written before the
        // next one runs. This comes before the outcome is looked at, so a frame that stopped early
        // still gives its sound.
        if (audioFile) writeWavFrames(&wav, machine.soundFrames, machine.soundFrameCount);
        if (options->messages) printNewMessages(out, machine.debug, &messagesPrinted);
        if (outcome == FrameStoppedAtLdBB) {
            reachedLdBB = true;
            break;
        }
        if (outcome == FrameStoppedIllegal) {
            hitIllegalOpcode = true;
            break;
        }
    }
    // Taken before the checks and the picture, so they do not lower the fps. Sound and message
    // output happens inside the loop and is counted.
    int64_t elapsedMicroseconds = getMicroseconds() - startMicroseconds;
    // The observer holds a pointer to this run's output, which must not be called once the run is
    // over.
    if (options->serial) setSerialObserver(machine.debug, nullptr, nullptr);

    // Two separate facts: failed records that something went wrong, judged that some check could
    // decide the result. Later checks set them but do not clear them, so one failure outweighs the
    // passes, and all the failures are printed.
    bool failed = false;
    bool judged = false;
    if (hitIllegalOpcode) {
        printLine(out, "Illegal opcode 0x%02X hit at 0x%04X. Emulation stopped.", readByte(machine.cpu->PC, machine.mmu),
                  machine.cpu->PC);
        failed = true;
    }
    if (options->untilLdBB) {
        judged = true;
        if (!reachedLdBB) {
            printLine(out, "LD B,B was not reached in %lld frames.", (long long)options->frames);
            failed = true;
        } else if (!hasFibonacciRegisters(machine.cpu)) {
            // Reaching LD B,B with other registers is the ROM's own report of a failure. No line
            // is printed because the result line shows both the registers and ldbb=yes.
            failed = true;
        }
    }
    uint8_t shades[ScreenPixels];
    visibleShades(&machine.mmu->lcd, shades);
    if (options->expectPath) {
        judged = true;
        int64_t differing = countDifferingPixels(shades, expectedShades);
        if (differing > 0) {
            printLine(out, "The picture differs from %s in %lld pixels.", options->expectPath, (long long)differing);
            failed = true;
        }
    }
    CartReport report = readCartReport(out, machine.mmu);
    if (report.present) {
        judged = true;
        if (report.status != 0) failed = true;
    }
    if (screenshotFile) {
        bool written = writePicturePNG(screenshotFile, shades);
        // fclose comes first in the condition so the file is closed even when writing failed. Its
        // result counts because buffered data may reach the disk only then, and a full disk shows
        // up here.
        if (fclose(screenshotFile) != 0 || !written) {
            printLine(out, "Could not write the picture to %s.", options->screenshotPath);
            failed = true;
        }
    }
    if (audioFile) {
        // finishWav has to run before the file is closed, since it still works on it.
        bool written = finishWav(&wav);
        if (fclose(audioFile) != 0 || !written) {
            printLine(out, "Could not write the sound to %s.", options->audioPath);
            failed = true;
        }
        // Dropped sound is a failure even though the file was written, because the recording is
        // not the whole run.
        if (wav.framesDropped > 0) {
            printLine(out, "The last %lld sound frames did not fit into %s (a WAV file holds at most 4 GB).",
                      (long long)wav.framesDropped, options->audioPath);
            failed = true;
        }
    }

    double seconds = (double)elapsedMicroseconds / 1000000.0;
    // framesRun is used and not options->frames, as the run may have stopped early. The guard
    // avoids dividing by zero when the run took no measurable time.
    double fps = seconds > 0 ? (double)machine.framesRun / seconds : 0;
    // A failure wins over everything. "pass" needs at least one check that applied, and a run
    // without any is "done", which still exits with ExitPass.
    const char* result = failed ? "fail" : judged ? "pass" : "done";
    // Reads the CPU, so it must come before the machine is released.
    printResultLine(out, &machine, reachedLdBB, result, options->bench, fps);
    releaseHeadlessMachine(&machine);
    return failed ? ExitFail : ExitPass;
}

// The per-ROM file names of --jobs: each folder option names a folder, and the
// ROM's file name without its extension names what it holds there.
struct RomFileNames {
    char screenshot[PATH_CAPACITY];
    char audio[PATH_CAPACITY];
    char expect[PATH_CAPACITY];
    char saveDirectory[PATH_CAPACITY];
};

// The ROM's file name without its folder and its extension ("roms/cpu.gb": "cpu").
static void romOutputName(const char* romPath, char* name, size_t capacity) {
    // Only the last extension goes: "roms/cpu.v1.gb" gives "cpu.v1". A dot at the start is part of
    // the name, so ".gb" stays ".gb", and a path that ends in '/' gives an empty name, which
    // checkJobNames refuses.
    const char* slash = strrchr(romPath, '/');
    const char* start = slash ? slash + 1 : romPath;
    const char* dot = strrchr(start, '.');
    size_t length = dot && dot != start ? (size_t)(dot - start) : strlen(start);
    snprintf(name, capacity, "%.*s", (int)length, start);
}

static bool joinPath(char* path, const char* folder, const char* name, const char* extension) {
    // snprintf returns the length the full path would have had, so a result of PATH_CAPACITY or
    // more means it was cut. Returning false then keeps a run from using a file with a shortened
    // name.
    int length = snprintf(path, PATH_CAPACITY, "%s/%s%s", folder, name, extension);
    return length >= 0 && length < PATH_CAPACITY;
}

struct JobContext {
    const Options* options;
};

// Machines do not yet run side by side: the core keeps scheduler, serial and
// renderer state at file scope, the memory stacks are shared, and a save
// directory is made the current directory. Until a machine owns all of that,
// one ROM's run (and every relative path it opens) holds this lock.
static pthread_mutex_t machineGuard = PTHREAD_MUTEX_INITIALIZER;
// A descriptor of the directory the process started in, opened before the jobs begin. At -1 there
// is none, and runJob skips the return to it.
static int startingDirectory = -1;

// Runs one ROM of a --jobs run, as the callback of runJobs. It copies the shared options, replaces
// the ROM and the folder options with this ROM's own paths, and calls runRom as for a single ROM.
// With "--audio out" and "roms/cpu.gb" the sound goes to "out/cpu.wav".
static int runJob(const char* romPath, RunOutput* out, void* context, int64_t* runMicroseconds) {
    const Options* shared = ((const JobContext*)context)->options;
    Options options = *shared;
    options.romPath = romPath;
    RomFileNames names;
    char name[PATH_CAPACITY];
    romOutputName(romPath, name, sizeof(name));
    bool fits = true;
    if (shared->screenshotPath) fits &= joinPath(names.screenshot, shared->screenshotPath, name, ".png");
    if (shared->audioPath) fits &= joinPath(names.audio, shared->audioPath, name, ".wav");
    if (shared->expectPath) fits &= joinPath(names.expect, shared->expectPath, name, ".png");
    if (shared->saveDirectory) fits &= joinPath(names.saveDirectory, shared->saveDirectory, name, "");
    if (!fits) return refuse(out, "the file names made from %s are too long", romPath);
    if (shared->screenshotPath) options.screenshotPath = names.screenshot;
    if (shared->audioPath) options.audioPath = names.audio;
    if (shared->expectPath) options.expectPath = names.expect;
    if (shared->saveDirectory) options.saveDirectory = names.saveDirectory;

    pthread_mutex_lock(&machineGuard);
    // Started after the lock is held, so the time spent waiting for other ROMs is not charged to
    // this one.
    int64_t start = getMicroseconds();
    int status = runRom(&options, out);
    *runMicroseconds = getMicroseconds() - start;
    // A save directory became the current one: the next ROM's paths are
    // relative to where the runner started.
    if (startingDirectory >= 0 && fchdir(startingDirectory) != 0) {
        printLine(out, "Could not return to the starting directory: %s.", strerror(errno));
        // Later ROMs would resolve their relative paths in the wrong place, so this outweighs
        // whatever result the ROM itself had.
        status = ExitRefused;
    }
    pthread_mutex_unlock(&machineGuard);
    return status;
}

struct NamedRom {
    char name[PATH_CAPACITY];
    int64_t index;
};

static int compareNamedRoms(const void* a, const void* b) {
    const NamedRom* left = (const NamedRom*)a;
    const NamedRom* right = (const NamedRom*)b;
    int order = strcmp(left->name, right->name);
    // Equal names are ordered by their place on the command line. qsort does not keep the order of
    // equal elements, and this makes the message about a clash name the ROMs in the order given.
    if (order != 0) return order;
    return left->index < right->index ? -1 : left->index > right->index;
}

// Every ROM's outputs in a folder must have names of their own, or two
// machines would write one file.
static int checkJobNames(const Options* options, RunOutput* out) {
    bool namesFiles = options->screenshotPath || options->audioPath || options->expectPath || options->saveDirectory;
    // Without a folder option no files are named after the ROMs, so the same name may occur twice.
    if (!namesFiles) return 0;
    int64_t count = arrayCount(options->romPaths);
    NamedRom* named = (NamedRom*)heapAllocOrExit(sizeof(NamedRom) * (size_t)count);
    for (int64_t i = 0; i < count; i++) {
        romOutputName(options->romPaths[i], named[i].name, sizeof(named[i].name));
        named[i].index = i;
    }
    // Sorting puts equal names next to each other, so comparing neighbours finds every clash.
    // "a/cpu.gb" and "b/cpu.gb" both become "cpu" and are refused. The loop stops at the first
    // problem, so one refusal and one result line are printed.
    qsort(named, (size_t)count, sizeof(NamedRom), compareNamedRoms);
    int status = 0;
    for (int64_t i = 0; i < count && status == 0; i++) {
        if (named[i].name[0] == 0) {
            status = refuse(out, "--jobs: %s has no file name to name its files after", options->romPaths[named[i].index]);
        } else if (i > 0 && strcmp(named[i - 1].name, named[i].name) == 0) {
            status = refuse(out, "--jobs: %s and %s would both write files named %s; rename one",
                            options->romPaths[named[i - 1].index], options->romPaths[named[i].index], named[i].name);
        }
    }
    free(named);
    return status;
}

static int prepareJobFolders(const Options* options, RunOutput* out) {
    struct stat info;
    // The expected pictures are input, so their folder must already exist; creating an empty one
    // would merely hide a mistyped name. The output folders below are created when missing.
    if (options->expectPath && (stat(options->expectPath, &info) != 0 || !S_ISDIR(info.st_mode))) {
        return refuse(out, "--expect: %s is not a folder of pictures", options->expectPath);
    }
    const char* created[][2] = {{"--screenshot", options->screenshotPath},
                                {"--audio", options->audioPath},
                                {"--save-dir", options->saveDirectory}};
    for (const auto& folder : created) {
        if (folder[1] && !prepareSaveDirectory(folder[1])) {
            return refuse(out, "%s: %s is not a folder that can be used", folder[0], folder[1]);
        }
    }
    return 0;
}

// Parses the arguments, then goes to one of the debug adapter modes, a --jobs run or a single ROM,
// and returns the exit status. The Options belong to main, so the many early returns here need not
// free the arrays.
static int runHeadless(int argc, char** argv, Options* parsed) {
    RunOutput direct = {};
    direct.direct = true;
    Options& options = *parsed;
    bool showedUsage = false;
    int status = parseArguments(argc, argv, &options, &showedUsage, &direct);
    if (status != 0 || showedUsage) return status;
    RunOutput* out = &direct;
    if (options.dap) return runDapOverStandardStreams();
    if (options.dapPort) {
        if (options.saveDirectory && !prepareSaveDirectory(options.saveDirectory)) {
            return refuse(out, "--save-dir: %s is not a directory that can be used", options.saveDirectory);
        }
        return runDapOnPort(options.dapPort, options.romPath, options.symbolPath, options.saveDirectory);
    }
    if (options.jobs) {
        // Both checks come before the JUnit file is opened and before memory is reserved, so a
        // refusal at this point has nothing to undo.
        if ((status = checkJobNames(&options, out)) != 0) return status;
        if ((status = prepareJobFolders(&options, out)) != 0) return status;
    }
    // Checked before any ROM runs, so a typo costs no emulation time.
    JunitReport junit = {};
    if (options.junitPath && !beginJunitReport(&junit, options.junitPath)) {
        return refuse(out, "--junit: cannot write %s: %s", options.junitPath, strerror(errno));
    }
    setMessageCallback(printMessage);
    if (!initHeadlessMemory()) {
        showMessageDirect("Not enough memory to run the emulator!");
        // The report was already begun, and this path leaves without finishJunitReport.
        if (options.junitPath) abandonJunitReport(&junit);
        return refuse(out, "cannot reserve the emulator's memory");
    }

    if (options.jobs) {
        // Opened before the first ROM runs, while the current directory is still the one the paths
        // on the command line refer to.
        startingDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        JobContext context = {&options};
        status = runJobs(options.romPaths, arrayCount(options.romPaths), options.jobs, runJob, &context,
                         options.junitPath ? &junit : nullptr);
    } else {
        // The JUnit case is built from the output after the run, so it has to be kept as well as
        // printed.
        direct.keep = options.junitPath != nullptr;
        ReportSink sink;
        // Reports are captured around the run alone. They must be released before the output they
        // point at is cleared.
        captureReports(&direct, &sink);
        int64_t start = getMicroseconds();
        status = runRom(&options, &direct);
        releaseReports();
        if (options.junitPath) addJunitCase(&junit, options.romPath, status, &direct, getMicroseconds() - start);
        clearOutput(&direct);
    }
    if (options.junitPath && !finishJunitReport(&junit)) {
        // Written straight to standard error instead of through refuse, which would add a second
        // result line after the one already printed.
        fprintf(stderr, "kaveo-headless: --junit: cannot write %s: %s\n", options.junitPath, strerror(errno));
        if (status < ExitRefused) status = ExitRefused;
    }
    return status;
}

int main(int argc, char** argv) {
    // Zeroed before parsing so that both array pointers are valid to test below, whichever way
    // runHeadless returns.
    Options options = {};
    int status = runHeadless(argc, argv, &options);
    // A growable array's pointer is to its first element, while the heap block begins at the
    // header in front of it, so the header is what must be freed.
    if (options.romPaths) free(arrayHeaderOf(options.romPaths));
    if (options.presses) free(arrayHeaderOf(options.presses));
    return status;
}
