// The command-line contract of kaveo-headless, run as a separate process the way
// scripts use it: arguments, exit statuses, the last key=value line, the test-ROM
// reports, pictures, sound and the battery file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/zip_archives.h"

namespace fs = std::filesystem;

namespace {

// The child process changes to its own folder before it opens a ROM, so these two folders must be
// absolute paths; a relative one would no longer lead anywhere from there.
const std::string romDir = KAVEO_ROM_DIR;
const std::string goldenDir = std::string(KAVEO_TEST_SOURCE_DIR) + "/golden";

// What one run of the program left behind: its exit status and the whole text of both output
// streams. The two methods parse `out` afresh on each call and keep nothing.
struct RunOutput {
    int status;
    std::string out;
    std::string err;

    // Strips the line ends at the tail first, since output normally ends with one and the search
    // for the last '\n' would otherwise find that one and return an empty line. Empty output gives
    // an empty string.
    std::string lastLine() const {
        std::string text = out;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        size_t start = text.rfind('\n');
        // No '\n' left means the output was a single line, which is then the last one.
        return start == std::string::npos ? text : text.substr(start + 1);
    }
    // Splits the last line at white space and each word at its first '='. Words without '=' are
    // skipped, and a key given twice keeps its later value. The map is a fresh copy, so indexing a
    // key that is absent yields an empty string and a failed comparison, not a crash.
    std::map<std::string, std::string> fields() const {
        std::map<std::string, std::string> result;
        std::istringstream words(lastLine());
        std::string word;
        while (words >> word) {
            size_t eq = word.find('=');
            if (eq != std::string::npos) result[word.substr(0, eq)] = word.substr(eq + 1);
        }
        return result;
    }
};

// Binary mode keeps bytes as they are, which matters because readBytes builds on this for battery
// files and sound. A file that cannot be opened reads as empty text, so callers check the size
// before they index.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::string text = readText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Replaces the file if it exists. An empty vector leaves an empty file, which the argument test
// uses as a picture that is no picture.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// A 32 KB cartridge image with the program at 0x150 and both checksums right.
std::vector<uint8_t> makeRom(std::vector<uint8_t> program, uint8_t type = 0x00) {
    // Zero is the opcode of NOP, so whatever the program does not fill runs as NOPs.
    std::vector<uint8_t> rom(32768, 0x00);
    // NOP, then JP 0x0150 with the address low byte first. There are only four bytes between the
    // entry point at 0x100 and the next header field, so the program itself has to start behind
    // the header.
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    memcpy(&rom[0x100], entry, sizeof(entry));
    memcpy(&rom[0x134], "HEADLESS", 8);
    rom[0x147] = type;
    // Copied without a bounds check: a program may be at most 32768 - 0x150 = 32432 bytes long.
    memcpy(&rom[0x150], program.data(), program.size());
    // The header checksum covers 0x134 to 0x14C, so the title and type must be in place by now.
    // Each of the 25 bytes subtracts itself and 1: the letters of HEADLESS add up to 585, so with
    // type 0x00 the result is -(585 + 25) modulo 256 = 0x9E, and with type 0x0B it is 0x93.
    uint8_t x = 0;
    for (int i = 0x134; i <= 0x14C; i++) x = (uint8_t)(x - rom[i] - 1);
    rom[0x14D] = x;
    // The global checksum adds up the whole image but for its own two bytes. It includes the
    // header checksum at 0x14D, so it has to be computed after that one. It is stored high byte
    // first.
    uint16_t sum = 0;
    for (size_t i = 0; i < rom.size(); i++) {
        if (i != 0x14E && i != 0x14F) sum = (uint16_t)(sum + rom[i]);
    }
    rom[0x14E] = (uint8_t)(sum >> 8);
    rom[0x14F] = (uint8_t)sum;
    return rom;
}

// Gives each test a new folder under /tmp and deletes it with all its contents afterwards, so
// battery files, pictures and ROMs of one test cannot reach another. Runs within one test do share
// the folder, which the battery tests depend on.
class HeadlessContract : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kaveo-headless-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs kaveo-headless in the test's own directory.
    RunOutput run(const std::vector<std::string>& args) {
        // Both paths are absolute because `dir` is, so the child can still open them after its
        // chdir and the parent can read them from where it stands.
        fs::path outPath = dir / "stdout.txt", errPath = dir / "stderr.txt";
        pid_t pid = fork();
        if (pid == 0) {
            // Relative names among the arguments, such as "on.png" or "saves", resolve against the
            // test's folder from here on. 127 is the status shells use for a command that could
            // not be run, and no test expects it.
            if (chdir(dir.c_str()) != 0) _exit(127);
            // O_TRUNC matters because every run in a test writes to the same two files; without it
            // a short output would keep the tail of a longer earlier one.
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            argv.push_back((char*)KAVEO_HEADLESS_PATH);
            for (const std::string& arg : args) argv.push_back((char*)arg.c_str());
            // execv finds the end of the arguments by this null pointer. The other pointers refer
            // to strings owned by `args`, which outlives the call.
            argv.push_back(nullptr);
            execv(KAVEO_HEADLESS_PATH, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stream buffers the
            // child inherited from the test process, which exit would run and flush a second time.
            _exit(127);
        }
        int status = 0;
        // The output files are complete only once the child has ended, so the wait must come
        // before they are read.
        waitpid(pid, &status, 0);
        RunOutput result;
        // A child killed by a signal is reported as shells do it: signal 11 becomes 139. That
        // cannot be mistaken for the statuses 0, 1 and 2 the tests expect.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = readText(outPath);
        result.err = readText(errPath);
        return result;
    }

    // Returns the absolute path. Writing the same name again replaces the file, so tests that loop
    // over cases can reuse one name as long as each run ends before the next write.
    std::string writeRom(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path path = dir / name;
        writeBytes(path, bytes);
        return path.string();
    }
};

std::string rom(const std::string& name) { return romDir + "/" + name + ".gb"; }

// Checks the parts of the contract that hold for passes, failures and refusals alike: the last
// line has to carry the result and all counters and registers, even when no ROM was loaded and
// nothing ran.
void expectResult(const RunOutput& run, int status, const std::string& result) {
    EXPECT_EQ(run.status, status) << run.out << run.err;
    auto fields = run.fields();
    EXPECT_EQ(fields["result"], result) << run.lastLine();
    for (const char* key : {"frames", "cycles", "pc", "a", "b", "c", "d", "e", "h", "l", "ldbb"}) {
        EXPECT_EQ(fields.count(key), 1u) << "missing " << key << " in: " << run.lastLine();
    }
}

TEST_F(HeadlessContract, BadArgumentsAreRefusedNamingTheArgument) {
    // Serves two cases: a picture file without a picture for --expect, and a plain file where
    // --save-dir needs a folder.
    writeBytes(dir / "small.png", {});
    int pixel = 0xFF;
    // A valid PNG of 1x1 pixel, so that the refusal is about the size and not the format.
    stbi_write_png((dir / "tiny.png").c_str(), 1, 1, 1, &pixel, 1);
    // `named` is text that must appear in the message on standard error, so that a script's author
    // learns which argument was wrong.
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    const std::string picture = rom("rom_picture");
    // Covers a value that is no number, a negative one, one of 20 digits that no 64-bit integer
    // holds, an option at the end with its value left out, an unknown button, a press of zero
    // frames and files that cannot be read or created.
    const Case cases[] = {
        {{}, "no ROM named"},
        {{"--frames", "abc", picture}, "--frames"},
        {{"--frames", "-5", picture}, "--frames"},
        {{"--frames", "99999999999999999999", picture}, "--frames"},
        {{picture, "--frames"}, "--frames needs a value"},
        {{"--press", "z@1", picture}, "--press"},
        {{"--press", "a@1+0", picture}, "--press"},
        {{"--press", "a@", picture}, "--press"},
        {{"--bogus", picture}, "unknown option --bogus"},
        {{"--until-ld-b-b=3", picture}, "--until-ld-b-b takes no value"},
        {{picture, picture}, "only one ROM"},
        {{"--expect", "missing.png", picture}, "--expect"},
        {{"--expect", "small.png", picture}, "--expect"},
        {{"--expect", "tiny.png", picture}, "not 160x144"},
        {{"--screenshot", "no/such/dir/shot.png", picture}, "--screenshot"},
        {{"--audio", "no/such/dir/sound.wav", picture}, "--audio"},
        {{"--save-dir", "small.png", picture}, "--save-dir"},
    };
    for (const Case& c : cases) {
        RunOutput r = run(c.args);
        // The joined arguments only label a failure, as all cases share the same checks.
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        expectResult(r, 2, "fail");
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

TEST_F(HeadlessContract, RefusedRomsGiveTheCartridgeMessageAndStatusTwo) {
    // 0x18 0xFE is JR -2, a jump to itself: the smallest program that runs forever without
    // touching anything.
    std::vector<uint8_t> good = makeRom({0x18, 0xFE});
    // The header ends at 0x14F, so 336 bytes is the least a cartridge can have; 335 is one byte
    // short of that.
    std::vector<uint8_t> small(good.begin(), good.begin() + 335);
    // An unknown controller is refused only on an image larger than 32 KB.
    std::vector<uint8_t> unsupported = makeRom({0x18, 0xFE}, 0x0B);
    // Growing the image after the checksums were set leaves the global one right, since the added
    // bytes are zeros. The type is therefore the reason for the refusal, not a checksum.
    unsupported.resize(65536, 0x00);
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {writeRom("small.gb", small), "This file is not a valid Game Boy ROM file. File is too small."},
        {writeRom("mbc.gb", unsupported), "This game is not yet supported."},
        {(dir / "absent.gb").string(), "Could not open ROM: " + (dir / "absent.gb").string() + ". File not found."},
        {writeRom("huge.gb", std::vector<uint8_t>(11 * 1024 * 1024, 0)),
         "Could not open ROM: " + (dir / "huge.gb").string() + ". File is too big!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RunOutput r = run({"--frames", "1", c.path});
        expectResult(r, 2, "fail");
        // The message is expected twice: as an ERROR line in the log on standard output, and on
        // standard error for callers that discard the log.
        EXPECT_NE(r.out.find(std::string("ERROR: ") + c.message), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The counterpart to the first case: the same image at full length is accepted.
    RunOutput accepted = run({"--frames", "1", writeRom("good.gb", good)});
    expectResult(accepted, 0, "done");
}

// Neither checksum refuses a ROM, nor does an unknown type on an image of up to
// 32 KB: they run as any other, and a header checksum that does not match is
// said once in the log.
TEST_F(HeadlessContract, RomsWithBadChecksumsOrAnUnknownSmallTypeRunNormally) {
    // ld b,3 c,5 d,8 e,13 h,21 l,34, then LD B,B
    const std::vector<uint8_t> fibonacci = {0x06, 3, 0x0E, 5, 0x16, 8, 0x1E, 13, 0x26, 21, 0x2E, 34, 0x40, 0x18, 0xFE};
    std::vector<uint8_t> header = makeRom(fibonacci);
    // The global checksum counts this byte too, so both are wrong in this image, yet the log is
    // expected to mention the header one alone.
    header[0x14D] ^= 0xFF;
    std::vector<uint8_t> global = makeRom(fibonacci);
    // 0x2000 lies outside the header, so this spoils the global checksum and leaves the header
    // checksum right. The program never gets there.
    global[0x2000] ^= 0x01;
    std::vector<uint8_t> unknown = makeRom(fibonacci, 0x0B);
    const std::string notice = "Header checksum does not match: a Game Boy would not start this cartridge\n";
    struct Case {
        std::string path;
        size_t notices;
        std::string log;
    } cases[] = {
        {writeRom("header.gb", header), 1, notice},
        {writeRom("global.gb", global), 0, ""},
        {writeRom("unknown.gb", unknown), 0, "Unknown cartridge type 0x0B: running it as a cartridge without a controller\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RunOutput r = run({"--until-ld-b-b", "--frames", "5", c.path});
        expectResult(r, 0, "pass");
        size_t count = 0;
        // Counts how often the notice occurs, because a search for its presence would not notice
        // it being logged twice.
        for (size_t at = r.out.find(notice); at != std::string::npos; at = r.out.find(notice, at + 1)) count++;
        EXPECT_EQ(count, c.notices) << r.out;
        if (!c.log.empty()) {
            // rfind with position 0 can match only at the start, so this tests that the output
            // begins with the log line.
            EXPECT_EQ(r.out.rfind(c.log, 0), 0u) << r.out;
        }
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    }
}

TEST_F(HeadlessContract, LdBBJudgesTheFibonacciRegisters) {
    // ld b,3 c,5 d,8 e,13 h,21 l,34, then LD B,B
    std::vector<uint8_t> fibonacci = {0x06, 3, 0x0E, 5, 0x16, 8, 0x1E, 13, 0x26, 21, 0x2E, 34, 0x40, 0x18, 0xFE};
    std::vector<uint8_t> wrong = fibonacci;
    // Index 7 is the operand of the fourth load: the bytes go in pairs of opcode and value, and
    // 0x1E at index 6 is LD E.
    wrong[7] = 14;  // e = 14
    RunOutput pass = run({"--until-ld-b-b", "--frames", "5", writeRom("pass.gb", makeRom(fibonacci))});
    expectResult(pass, 0, "pass");
    EXPECT_EQ(pass.fields()["ldbb"], "yes");
    // Six loads of two bytes each put LD B,B at 0x150 + 12 = 0x15C. The runner stops in front of
    // the instruction, so PC still points at it. It stops within the first frame, which is why the
    // frame count below is 0.
    EXPECT_EQ(pass.fields()["pc"], "015C");
    EXPECT_EQ(pass.fields()["e"], "0D");
    EXPECT_EQ(pass.fields()["frames"], "0");

    // The instruction is reached here as well, but E is 14 where 13 is due. The status is 1, for a
    // program that ran and failed, as opposed to 2 for a run that was refused.
    RunOutput fail = run({"--until-ld-b-b", "--frames", "5", writeRom("wrong.gb", makeRom(wrong))});
    expectResult(fail, 1, "fail");
    EXPECT_EQ(fail.fields()["ldbb"], "yes");
    EXPECT_EQ(fail.fields()["e"], "0E");

    // Without --until-ld-b-b the instruction is just run.
    RunOutput plain = run({"--frames", "2", writeRom("plain.gb", makeRom(fibonacci))});
    expectResult(plain, 0, "done");
    EXPECT_EQ(plain.fields()["ldbb"], "no");
    EXPECT_EQ(plain.fields()["frames"], "2");
}

// The runner stops only when LD B,B is really the next instruction: not while
// the processor is halted in front of it, nor when an interrupt is dispatched first.
TEST_F(HeadlessContract, LdBBIsSeenOnlyWhenItIsAboutToRun) {
    // The same register loads without the final LD B,B. With the registers right in every case,
    // the exit status depends solely on whether the runner saw the instruction.
    const std::vector<uint8_t> fibonacci = {0x06, 3, 0x0E, 5, 0x16, 8, 0x1E, 13, 0x26, 21, 0x2E, 34};
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        int status;
        // The least number of cycles the run may report. It catches a runner that stops at HALT
        // too early, which would otherwise pass with the right registers. 0 means no demand.
        long long minCycles;
    } cases[] = {
        // IE = timer, IF = 0, TIMA = 0xF0, timer on at 16 cycles, HALT, LD B,B: the
        // HALT lasts 16 timer steps (256 cycles) before LD B,B runs.
        {"halt",
         {0x3E, 0x04, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0x3E, 0xF0, 0xE0, 0x05, 0x3E, 0x05, 0xE0, 0x07, 0x76, 0x40, 0x18,
          0xFE},
         0, 256},
        // IE = IF = 0xE0, EI: bits without a vector divert nothing, LD B,B runs next.
        {"upper bits", {0x3E, 0xE0, 0xE0, 0xFF, 0xE0, 0x0F, 0xFB, 0x40, 0x18, 0xFD}, 0, 0},
        // IE = IF = VBlank, EI: the dispatch comes first and the program restarts
        // from 0x0040, so LD B,B never runs.
        {"dispatch", {0x3E, 0x01, 0xE0, 0xFF, 0xE0, 0x0F, 0xFB, 0x40, 0x18, 0xFE}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> program = fibonacci;
        program.insert(program.end(), c.tail.begin(), c.tail.end());
        RunOutput r = run({"--until-ld-b-b", "--frames", "3", writeRom("case.gb", makeRom(program))});
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_GE(std::stoll(r.fields()["cycles"]), c.minCycles);
    }
}

TEST_F(HeadlessContract, LdBBNeverReachedFails) {
    RunOutput r = run({"--until-ld-b-b", "--frames", "5", writeRom("loop.gb", makeRom({0x18, 0xFE}))});
    expectResult(r, 1, "fail");
    EXPECT_EQ(r.fields()["ldbb"], "no");
    EXPECT_EQ(r.fields()["frames"], "5");
    // A frame is 70224 cycles, and the run can end only between instructions. The loop's jump
    // takes 12 cycles, so the total lies between 351120 and 351131.
    long long cycles = std::stoll(r.fields()["cycles"]);
    EXPECT_GE(cycles, 5LL * 70224);
    EXPECT_LT(cycles, 5LL * 70224 + 12);
    EXPECT_NE(r.out.find("LD B,B was not reached in 5 frames."), std::string::npos);
}

TEST_F(HeadlessContract, FramesAreWholeAndCyclesAddUp) {
    RunOutput none = run({"--frames", "0", writeRom("loop.gb", makeRom({0x18, 0xFE}))});
    expectResult(none, 0, "done");
    // Zero frames is a valid request and runs nothing, not even one instruction.
    EXPECT_EQ(none.fields()["cycles"], "0");
    // JR takes 12 cycles: a frame overshoots and the next one is shortened, so
    // 100 frames end within one instruction of 100 x 70224 cycles.
    RunOutput hundred = run({"--frames", "100", writeRom("loop.gb", makeRom({0x18, 0xFE}))});
    long long cycles = std::stoll(hundred.fields()["cycles"]);
    // If the overshoot were not taken off the next frame, it could add up over 100 frames; the
    // range allowed is as narrow as for a single one, 7022400 to 7022411.
    EXPECT_GE(cycles, 100LL * 70224);
    EXPECT_LT(cycles, 100LL * 70224 + 12);
}

TEST_F(HeadlessContract, IllegalOpcodeStopsTheRunAsAFailure) {
    RunOutput r = run({"--frames", "10", rom("rom_illegal")});
    expectResult(r, 1, "fail");
    EXPECT_NE(r.out.find("Illegal opcode 0xD3 hit at 0x0152"), std::string::npos) << r.out;
    // The registers at the moment of the stop are still reported, so a script can see how far the
    // program came.
    EXPECT_EQ(r.fields()["a"], "5A");
}

TEST_F(HeadlessContract, SerialBytesArePrintedBeforeTheLastLine) {
    RunOutput r = run({"--serial", "--until-ld-b-b", "--frames", "10", rom("rom_serial")});
    expectResult(r, 0, "pass");
    // The serial text is exactly 18 characters with its line end, and has to be the very first
    // output.
    EXPECT_EQ(r.out.substr(0, 18), "Kaveo serial line\n");
    RunOutput quiet = run({"--until-ld-b-b", "--frames", "10", rom("rom_serial")});
    EXPECT_EQ(quiet.out.find("Kaveo serial"), std::string::npos);
}

TEST_F(HeadlessContract, SerialTextWithoutLineEndStillLeavesTheLastLineAlone) {
    // ld a,'x'; ldh (01),a; ld a,0x81; ldh (02),a; jr -2
    std::vector<uint8_t> program = {0x3E, 'x', 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02, 0x18, 0xFE};
    RunOutput r = run({"--serial", "--frames", "1", writeRom("x.gb", makeRom(program))});
    expectResult(r, 0, "done");
    // The program sends a single 'x' and no line end, so the runner has to add one; otherwise the
    // last line would begin with "xframes=" and scripts would not find the key.
    EXPECT_EQ(r.out.substr(0, 2), "x\n");
    EXPECT_EQ(r.lastLine().substr(0, 7), "frames=");
}

TEST_F(HeadlessContract, DebugMessagesArePrintedAsLinesBeforeTheLastLine) {
    RunOutput r = run({"--serial", "--messages", "--frames", "2", rom("debug_hooks")});
    expectResult(r, 0, "done");
    // The serial "x" has no line end; the message still starts a line of its own.
    EXPECT_EQ(r.out.substr(0, r.out.find("frames=")), "x\nmessage: Hello %r1% from Kaveo\nmessage: .tab\n");
    EXPECT_EQ(r.lastLine().substr(0, 7), "frames=");
    RunOutput quiet = run({"--frames", "2", rom("debug_hooks")});
    EXPECT_EQ(quiet.out.find("message:"), std::string::npos);
    RunOutput help = run({"--help"});
    EXPECT_NE(help.out.find("--messages"), std::string::npos);
}

TEST_F(HeadlessContract, CartridgeRamReport) {
    // There is no --until-ld-b-b here: the verdict comes from the report the program leaves in
    // cartridge RAM, and it alone turns the result from "done" into "pass" or "fail".
    RunOutput pass = run({"--frames", "12", rom("rom_cart_report")});
    expectResult(pass, 0, "pass");
    EXPECT_NE(pass.out.find("cart report: all checks passed\n"), std::string::npos) << pass.out;

    // "a@2+8" holds A from frame 2 for 8 frames. The program reports that as a failure, which
    // shows that presses reach it and that its text and code are passed on.
    RunOutput failed = run({"--frames", "12", "--press", "a@2+8", rom("rom_cart_report")});
    expectResult(failed, 1, "fail");
    EXPECT_NE(failed.out.find("cart report: A was held"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("0x03"), std::string::npos) << failed.out;

    // A press that ends before the program looks does not count.
    RunOutput released = run({"--frames", "12", "--press", "a@0+2", rom("rom_cart_report")});
    expectResult(released, 0, "pass");

    // Two frames are too few for the program to finish. An unfinished report has to count as a
    // failure, or a hanging test ROM would go unnoticed.
    RunOutput running = run({"--frames", "2", rom("rom_cart_report")});
    expectResult(running, 1, "fail");
    EXPECT_NE(running.out.find("still running"), std::string::npos) << running.out;
}

TEST_F(HeadlessContract, ExpectComparesWithTheNearestGreys) {
    std::string golden = goldenDir + "/rom_picture.png";
    RunOutput same = run({"--frames", "5", "--expect", golden, rom("rom_picture")});
    expectResult(same, 0, "pass");

    int w = 0, h = 0, n = 0;
    // Asking for 4 channels fixes the layout at 4 bytes per pixel, whatever the file itself holds.
    uint8_t* pixels = stbi_load(golden.c_str(), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 144);
    // Off-grey colours still read as their nearest grey; alpha is ignored.
    std::vector<uint8_t> near(pixels, pixels + w * h * 4);
    for (size_t i = 0; i < near.size(); i += 4) {
        // The greys are 85 apart, so a value may stray up to 42 and still be nearest to its own.
        // Moving each by 30 towards the middle stays within that: 0xFF becomes 225, 0xAA 140, 0x55
        // 115 and 0x00 30.
        for (int c = 0; c < 3; c++) near[i + c] = (uint8_t)(near[i + c] > 0x80 ? near[i + c] - 30 : near[i + c] + 30);
        near[i + 3] = 0x40;
    }
    stbi_write_png((dir / "near.png").c_str(), w, h, 4, near.data(), w * 4);
    RunOutput nearest = run({"--frames", "5", "--expect", "near.png", rom("rom_picture")});
    expectResult(nearest, 0, "pass");

    std::vector<uint8_t> changed(pixels, pixels + w * h * 4);
    // The first pixel, one at row 80 and column 5, and the last one, so a comparison that leaves
    // out either end of the picture gives a wrong count.
    for (int p : {0, 80 * 160 + 5, 143 * 160 + 159}) {
        // Inverting always lands on another of the four greys: 0xFF and 0x00 change places, as do
        // 0xAA and 0x55. Each of the three pixels therefore differs for certain.
        for (int c = 0; c < 3; c++) changed[p * 4 + c] = (uint8_t)(changed[p * 4 + c] ^ 0xFF);
    }
    stbi_image_free(pixels);
    stbi_write_png((dir / "changed.png").c_str(), w, h, 4, changed.data(), w * 4);
    RunOutput differs = run({"--frames", "5", "--expect", "changed.png", rom("rom_picture")});
    expectResult(differs, 1, "fail");
    EXPECT_NE(differs.out.find("differs from changed.png in 3 pixels"), std::string::npos) << differs.out;
}

TEST_F(HeadlessContract, ScreenshotHoldsTheFourGreysAndWhiteWhileTheLcdIsOff) {
    RunOutput on = run({"--frames", "5", "--screenshot", "on.png", rom("rom_picture")});
    expectResult(on, 0, "done");
    int w = 0, h = 0, n = 0;
    uint8_t* pixels = stbi_load((dir / "on.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 144);
    // Four stripes of 40 columns: shades 0..3.
    const uint8_t greys[4] = {0xFF, 0xAA, 0x55, 0x00};
    for (int stripe = 0; stripe < 4; stripe++) {
        // Row 10, in the middle of the stripe: columns 20, 60, 100 and 140, at 3 bytes per pixel.
        const uint8_t* rgb = pixels + 3 * (10 * 160 + stripe * 40 + 20);
        EXPECT_EQ(rgb[0], greys[stripe]);
        EXPECT_EQ(rgb[1], greys[stripe]);
        EXPECT_EQ(rgb[2], greys[stripe]);
    }
    stbi_image_free(pixels);

    // Start is held through all five frames, which makes this ROM switch the LCD off.
    RunOutput off = run({"--frames", "5", "--press", "start@0+5", "--screenshot", "off.png", rom("rom_picture")});
    expectResult(off, 0, "done");
    pixels = stbi_load((dir / "off.png").c_str(), &w, &h, &n, 1);
    ASSERT_NE(pixels, nullptr);
    int white = 0;
    // Counts instead of checking each pixel, so a wrong picture gives one failure and not up to
    // 23040.
    for (int i = 0; i < w * h; i++) white += pixels[i] == 0xFF;
    EXPECT_EQ(white, 160 * 144);
    stbi_image_free(pixels);
}

// Reads a little-endian number whatever the byte order of the host. The top byte is widened to
// unsigned first, since shifting it by 24 as an int could run into the sign bit. The caller makes
// sure that at + 3 is inside the vector.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return (uint16_t)(b[at] | (b[at + 1] << 8)); }

TEST_F(HeadlessContract, AudioIsA16BitStereoWaveOfEverySoundFrame) {
    RunOutput r = run({"--frames", "10", "--audio", "sound.wav", rom("bench_sound_cpu")});
    expectResult(r, 0, "done");
    std::vector<uint8_t> wav = readBytes(dir / "sound.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    // The RIFF size counts what follows the first 8 bytes. A writer that does not know the length
    // in advance has to come back and fill in this field and the one at 40.
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1);  // PCM
    EXPECT_EQ(le16(wav, 22), 2);
    EXPECT_EQ(le32(wav, 24), 44100u);
    // Bytes per second: 44100 frames of 2 channels with 2 bytes each, 176400.
    EXPECT_EQ(le32(wav, 28), 44100u * 4);
    EXPECT_EQ(le16(wav, 32), 4);
    EXPECT_EQ(le16(wav, 34), 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    uint32_t dataBytes = le32(wav, 40);
    EXPECT_EQ(dataBytes, wav.size() - 44);
    // One stereo frame per 95 cycles of the 10 frames run.
    long long cycles = std::stoll(r.fields()["cycles"]);
    // Ten frames are about 702240 cycles, hence about 7392 stereo frames of 4 bytes. The tolerance
    // of 2 covers the partial steps at either end.
    EXPECT_NEAR((double)(dataBytes / 4), (double)cycles / 95.0, 2.0);
    int loud = 0;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) loud += (int16_t)le16(wav, i) != 0;
    // dataBytes / 2 is the number of samples, so more than a quarter of them must be non-zero:
    // proof of real sound, without tying the test to a waveform.
    EXPECT_GT(loud, (int)(dataBytes / 2 / 4));

    RunOutput silent = run({"--frames", "3", "--audio", "quiet.wav", rom("rom_picture")});
    std::vector<uint8_t> quiet = readBytes(dir / "quiet.wav");
    ASSERT_GE(quiet.size(), 44u);
    // ASSERT stops at the first byte that is not zero, where EXPECT could print thousands of
    // failures.
    for (size_t i = 44; i < quiet.size(); i++) ASSERT_EQ(quiet[i], 0) << "at " << i;
}

TEST_F(HeadlessContract, BenchAddsFramesPerSecondAndRealtime) {
    RunOutput r = run({"--bench", "--frames", "30", rom("bench_sound_cpu")});
    expectResult(r, 0, "done");
    auto fields = r.fields();
    ASSERT_EQ(fields.count("fps"), 1u) << r.lastLine();
    ASSERT_EQ(fields.count("realtime"), 1u) << r.lastLine();
    double fps = std::stod(fields["fps"]);
    double realtime = std::stod(fields["realtime"]);
    EXPECT_GT(fps, 0);
    // 59.7275 is the Game Boy's frame rate, 4194304 / 70224. The speed of the host cancels out, so
    // just the ratio of the two figures is tested; the tolerance leaves room for the rounding of
    // the printed values.
    EXPECT_NEAR(realtime, fps / 59.7275, 0.1 + realtime * 0.001);
    RunOutput plain = run({"--frames", "1", rom("bench_sound_cpu")});
    EXPECT_EQ(plain.fields().count("fps"), 0u);
}

TEST_F(HeadlessContract, SaveDirKeepsTheBatteryFileAcrossRuns) {
    // The ROM counts its starts in battery RAM and leaves the count in A, so the runs must report
    // 01, 02 and 03. They do so only if each one finds what the one before it saved.
    for (int start = 1; start <= 3; start++) {
        RunOutput r = run({"--until-ld-b-b", "--frames", "5", "--save-dir", "saves", rom("rom_battery")});
        expectResult(r, 0, "pass");
        char expected[8];
        snprintf(expected, sizeof(expected), "%02X", start);
        EXPECT_EQ(r.fields()["a"], expected);
    }
    // The file takes its name from the title in the header, not from the ROM's file name.
    std::vector<uint8_t> sav = readBytes(dir / "saves" / "ROM_BATTERY.sav");
    ASSERT_EQ(sav.size(), 8192u);
    EXPECT_EQ(sav[0x100], 3);
    EXPECT_EQ(sav[0x101], 'K');

    // Without a save directory the battery RAM lives in memory only.
    for (int i = 0; i < 2; i++) {
        // Both runs report 01: without a file there is nothing for the second to go on from.
        RunOutput r = run({"--until-ld-b-b", "--frames", "5", rom("rom_battery")});
        EXPECT_EQ(r.fields()["a"], "01");
    }
    EXPECT_FALSE(fs::exists(dir / "ROM_BATTERY.sav"));
}

// MBC2's built-in RAM in the battery file: 512 bytes, one per 4-bit cell.
TEST_F(HeadlessContract, SaveDirKeepsMBC2CellsAcrossRuns) {
    for (int start = 1; start <= 3; start++) {
        RunOutput r = run({"--until-ld-b-b", "--frames", "30", "--save-dir", "saves", rom("mbc_mbc2")});
        expectResult(r, 0, "pass");
        char expected[8];
        snprintf(expected, sizeof(expected), "%02X", start);
        EXPECT_EQ(r.fields()["a"], expected);
    }
    std::vector<uint8_t> sav = readBytes(dir / "saves" / "MBC_MBC2.sav");
    ASSERT_EQ(sav.size(), 512u);
    const std::pair<size_t, uint8_t> cells[] = {{0x000, 0x5}, {0x1FF, 0xC}, {0x1A5, 0x9}, {0x100, 0x3}, {0x001, 0xF}};
    // An MBC2 cell has 4 bits, so the upper half of each byte carries no data and is masked out.
    // The cells include the first and the last of the 512.
    for (const auto& [cell, value] : cells) EXPECT_EQ(sav[cell] & 0x0F, value) << cell;
}

// A Zip archive runs as the ROM it holds, its save folder and battery file named
// by the header as for the plain ROM; an archive without a usable ROM is refused
// as any ROM is, and nothing is written.
TEST_F(HeadlessContract, ZippedROMsRunAndRefusedArchivesWriteNothing) {
    std::vector<uint8_t> battery = readBytes(rom("rom_battery"));
    ASSERT_FALSE(battery.empty());
    std::string zipped = writeRom("battery.zip", zip_archives::makeArchive({{"rom_battery.gb", battery, true}}));
    // An archive under a .gb name has to be recognised by its contents. This entry is stored while
    // the one above is deflated, so both ways of packing are run.
    std::string misnamed = writeRom("zipped.gb", zip_archives::makeArchive({{"game.gb", battery}}));
    // The three runs share one save folder. The count of 3 checked below therefore also proves
    // that both archives lead to the same battery file.
    for (const std::string& path : {zipped, misnamed, zipped}) {
        RunOutput r = run({"--until-ld-b-b", "--frames", "5", "--save-dir", "saves", path});
        expectResult(r, 0, "pass");
    }
    std::vector<uint8_t> sav = readBytes(dir / "saves" / "ROM_BATTERY.sav");
    ASSERT_EQ(sav.size(), 8192u);
    EXPECT_EQ(sav[0x100], 3);

    std::vector<uint8_t> truncated = zip_archives::makeArchive({{"game.gb", battery, true}});
    // A Zip archive ends with a directory of its entries and a closing record of at least 22
    // bytes. Cutting 30 bytes removes that record, without which the entries cannot be located.
    truncated.resize(truncated.size() - 30);
    // One byte above the limit of 8 MB. It starts with a valid cartridge so that nothing but the
    // size can be the reason, and its zeros deflate to a small archive.
    std::vector<uint8_t> oversized(8 * 1024 * 1024 + 1, 0);
    std::copy(battery.begin(), battery.end(), oversized.begin());
    // The first case packs a good cartridge under names that are not those of a ROM, so it shows
    // that an entry is chosen by its name.
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {writeRom("none.zip", zip_archives::makeArchive({{"readme.txt", battery}, {"b.bin", battery}})),
         "The archive holds no Game Boy ROM."},
        {writeRom("truncated.gb", truncated), "The archive is damaged."},
        {writeRom("big.zip", zip_archives::makeArchive({{"big.gb", oversized, true}})),
         "The ROM inside the archive is larger than 8 MB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RunOutput r = run({"--frames", "1", "--save-dir", "refused", c.path});
        expectResult(r, 2, "fail");
        std::string message = "Could not open ROM: " + c.path + ". " + c.reason;
        EXPECT_NE(r.out.find("ERROR: " + message), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    // Either outcome is accepted: the folder was never made, or it was made and nothing was put in
    // it.
    EXPECT_TRUE(!fs::exists(dir / "refused") || fs::is_empty(dir / "refused"));
}

TEST_F(HeadlessContract, SaveDirKeepsTheClockTail) {
    RunOutput r = run({"--frames", "3", "--save-dir", "saves", rom("demo")});
    expectResult(r, 0, "done");
    std::vector<uint8_t> sav = readBytes(dir / "saves" / "DEMO.sav");
    // 8192 bytes of cartridge RAM, then 48 bytes of clock data. This has to be an ASSERT, because
    // the memcpy below reads up to the last of these bytes.
    ASSERT_EQ(sav.size(), 8192u + 48u);
    // The clock's last-update time is now, in seconds since 1970.
    int64_t stored = 0;
    // The time is the last 8 bytes of the tail. memcpy is used since the offset in a byte vector
    // guarantees no alignment.
    memcpy(&stored, &sav[8192 + 40], sizeof(stored));
    EXPECT_NEAR((double)stored, (double)time(nullptr), 5.0);
    // The RAM still begins at offset 0, with what the program wrote there; the clock data follows
    // it and does not shift it.
    EXPECT_EQ(std::string(sav.begin(), sav.begin() + 3), "KAV");
    EXPECT_EQ(sav[3], 1);
}

}  // namespace

TEST_F(HeadlessContract, DisassembleListsTheWholeAddressSpaceAtPowerOn) {
    // Five instructions, each of two bytes. The last two stand behind a jump to itself and never
    // run, so finding them shows that the listing follows addresses and not the flow of the
    // program.
    std::vector<uint8_t> program = {0x3E, 0x05, 0xCB, 0x7C, 0x18, 0xFE, 0xF8, 0xFE, 0xE0, 0x40};
    RunOutput r = run({"--disassemble", writeRom("listing.gb", makeRom(program))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::istringstream stream(r.out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 1000u);
    // Only listing lines, "%X: %s", at rising addresses from 0 to the top of memory.
    long previous = -1;
    for (const std::string& line : lines) {
        size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        long address = std::stol(line.substr(0, colon), nullptr, 16);
        // Formatting the parsed address again and comparing the text fixes its form: upper-case
        // hex without leading zeros, "100" and not "0100".
        ASSERT_EQ(line.substr(0, colon), (std::ostringstream() << std::uppercase << std::hex << address).str());
        ASSERT_GT(address, previous) << line;
        ASSERT_LE(address, 0xFFFF) << line;
        previous = address;
    }
    EXPECT_EQ(lines.front().substr(0, 3), "0: ");
    // Instructions are up to 3 bytes long, so the last line may start at 0xFFFD at the earliest
    // and still reach 0xFFFF.
    EXPECT_GE(previous, 0xFFFD);
    const char* expected[] = {"100: NOP", "101: JP $150", "150: LD A, $5", "152: BIT 7, H", "154: JR -2",
                              "156: LD HL, SP+-2", "158: LD ($FF00+$40), A"};
    for (const char* line : expected) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

TEST_F(HeadlessContract, DisassembleRunsNothingAndSaysSo) {
    std::string path = writeRom("listing.gb", makeRom({0x18, 0xFE}));
    // A listing runs no frames, so asking for both is refused as a contradiction, with the status
    // of a bad argument.
    RunOutput r = run({"--disassemble", "--frames", "3", path});
    expectResult(r, 2, "fail");
    EXPECT_NE(r.err.find("--disassemble"), std::string::npos) << r.err;
    RunOutput help = run({"--help"});
    EXPECT_NE(help.out.find("--disassemble"), std::string::npos) << help.out;
    // The cartridge checks apply to a listing too, and a refusal ends with the usual result line,
    // which a successful listing does not print.
    RunOutput refused = run({"--disassemble", writeRom("short.gb", std::vector<uint8_t>(100, 0))});
    expectResult(refused, 2, "fail");
}

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST_F(HeadlessContract, DisassembleWithSymbolsNamesEachLabelledLine) {
    std::vector<uint8_t> program = {0x3E, 0x05, 0xCB, 0x7C, 0x18, 0xFE};
    std::string romPath = writeRom("listing.gb", makeRom(program));
    // Beside the labels, the file has a comment line, a section heading, a comment behind a label
    // and a line that is no label. None of them may spoil the labels around them.
    std::string symbols = "; File generated by rgblink\n[labels]\n00:0100 Entry\n00:0150 Main\n"
                          "00:0151 InsideAnInstruction\n00:0154 Loop ; forever\n01:4000 BankOne\n"
                          "02:4000 BankTwo\n00:C000 wVariable\nnot a label\n";
    // The stream is a temporary, so it is closed and its text written out at the end of this
    // statement, before the program is started.
    std::ofstream(dir / "listing.sym") << symbols;
    RunOutput plain = run({"--disassemble", romPath});
    RunOutput named = run({"--disassemble", "--sym", (dir / "listing.sym").string(), romPath});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, "");

    // Every labelled line has its name on the line before; the rest is the plain
    // listing, but for LD A, $5, cut short at the label inside it: its first
    // byte as data, then a line from the label on.
    std::vector<std::string> lines = linesOf(named.out);
    std::vector<std::string> withoutNames;
    std::vector<std::string> names;
    for (size_t i = 0; i < lines.size(); i++) {
        // A name stands alone on its line and ends with ':', whereas in a listing line the colon
        // is followed by the instruction.
        if (lines[i].back() == ':') {
            ASSERT_LT(i + 1, lines.size());
            // Pairs the name with the line it belongs to but does not skip that line: the next
            // round adds it to `withoutNames`, which must hold the complete listing.
            names.push_back(lines[i] + " " + lines[i + 1]);
        } else {
            withoutNames.push_back(lines[i]);
        }
    }
    std::vector<std::string> expectedLines = linesOf(plain.out);
    auto whole = std::find(expectedLines.begin(), expectedLines.end(), "150: LD A, $5");
    ASSERT_NE(whole, expectedLines.end());
    *whole = "151: DEC B";
    // 0x3E is the opcode of LD A and 0x05, its operand, reads as DEC B when taken as an opcode.
    // The old line has just become the one for 151, and inserting in front of it keeps the
    // addresses rising.
    expectedLines.insert(whole, "150: DB $3E");
    EXPECT_EQ(withoutNames, expectedLines);
    // Bank 2 is not mapped.
    std::vector<std::string> expected = {"Entry: 100: NOP",   "Main: 150: DB $3E",  "InsideAnInstruction: 151: DEC B",
                                         "Loop: 154: JR -2", "BankOne: 4000: NOP", "wVariable: C000: NOP"};
    EXPECT_EQ(names, expected);
}

TEST_F(HeadlessContract, AnUnusableSymbolFileIsLoggedAndTheListingStaysPlain) {
    std::string romPath = writeRom("listing.gb", makeRom({0x18, 0xFE}));
    RunOutput plain = run({"--disassemble", romPath});
    // A zero byte within the name marks this file as damaged; the rest of the line has the form of
    // a valid label.
    writeBytes(dir / "damaged.sym", {'0', '0', ':', '0', '1', '5', '0', ' ', 'M', 0x00, '\n'});
    struct Case {
        std::string symPath;
        std::string message;
    } cases[] = {
        {(dir / "damaged.sym").string(), "ERROR: Symbol file " + (dir / "damaged.sym").string() + " is damaged"},
        {(dir / "missing.sym").string(), "ERROR: Cannot read the symbol file " + (dir / "missing.sym").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symPath);
        RunOutput r = run({"--disassemble", "--sym", c.symPath, romPath});
        // Labels are an aid, so a symbol file that cannot be used leaves the exit status at 0 and
        // is mentioned in the log alone.
        EXPECT_EQ(r.status, 0) << r.err;
        size_t at = r.out.find(c.message);
        ASSERT_NE(at, std::string::npos) << r.out.substr(0, 300);
        // The log lines come first; the listing after them is the plain one.
        size_t listing = r.out.find("0: ");
        ASSERT_NE(listing, std::string::npos);
        // Comparing everything from the first address on also shows that no label of the damaged
        // file was taken over.
        EXPECT_EQ(r.out.substr(listing), plain.out);
    }
    // A run (not a listing) goes on without labels too.
    RunOutput ran = run({"--frames", "2", "--sym", (dir / "damaged.sym").string(), romPath});
    expectResult(ran, 0, "done");
    RunOutput help = run({"--help"});
    EXPECT_NE(help.out.find("--sym FILE"), std::string::npos) << help.out;
}
