// The save directory per game and the mapped battery file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/mmu.h"
#include "core/rtc.h"
#include "foundation/clock.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "frontend/battery_file.h"
#include "snapshots/program_state.h"

namespace {

const GameTitle puzzle = "PUZZLE";

std::vector<std::string> messages;
void captureMessage(const char* text) { messages.push_back(text); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}
std::string currentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}

struct BatteryFixture : ::testing::Test {
    // Stacks are carved from the process block and never given back: one for
    // the whole suite (a stack per test ran the block dry after ten tests).
    static MemoryStack& suiteFileStack() {
        static MemoryStack stack;
        return stack;
    }
    static void SetUpTestSuite() {
        if (!generalStack()) {
            ASSERT_TRUE(reserveMemory(TotalMemorySize, GeneralStackSize));
        }
        if (!suiteFileStack().initialized) createMemoryStack(1 << 20, "fileMem", &suiteFileStack());
    }
    std::string home;
    std::unique_ptr<ProgramState> program{new ProgramState()};
    std::unique_ptr<MMU> mmu{new MMU()};
    std::vector<uint8_t> cartRAM;
    void* stackMark = nullptr;

    void SetUp() override {
        char pattern[] = "/tmp/kaveo-battery-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        home = realPath(pattern);
        snprintf(program->homeDirectory, sizeof(program->homeDirectory), "%s", home.c_str());
        stackMark = generalStack()->current;
        program->fileMem = suiteFileStack();
        program->fileMem.current = program->fileMem.base;
        messages.clear();
        setMessageCallback(captureMessage);
    }
    void TearDown() override {
        closeBatteryFile(mmu.get());
        popTo(generalStack(), stackMark);
        setMessageCallback(nullptr);
        chdir("/");
        std::string command = "rm -rf '" + home + "'";
        system(command.c_str());
    }
    void cartridge(int64_t ramSize, bool hasRTC) {
        cartRAM.assign((size_t)ramSize, 0xEE);  // the stack's leftovers
        mmu->hasBattery = true;
        mmu->hasRAM = ramSize > 0;
        mmu->hasRTC = hasRTC;
        mmu->cartRAMSize = ramSize;
        mmu->cartRAM = ramSize > 0 ? cartRAM.data() : nullptr;  // as the cartridge loader leaves it
    }
    std::string savePath() { return home + "/PUZZLE/PUZZLE.sav"; }
};

GameTitle* titleOf(const char* text, GameTitle* title) {
    memset(*title, 0, GameTitleSize);
    memcpy(*title, text, strnlen(text, GameTitleSize - 1));
    return title;
}

std::string saveNameOfTitle(const GameTitle title) {
    char name[SaveNameSize];
    makeSaveName(title, name);
    return name;
}

std::string saveNameOf(const char* text) {
    GameTitle title;
    return saveNameOfTitle(*titleOf(text, &title));
}

TEST(SaveName, SafeTitlesKeepTheirNamesAndOthersGetNamesNoSafeTitleHas) {
    const char* cases[][2] = {
        // Safe titles: the name is the title, byte for byte, as it always was.
        {"PUZZLE", "PUZZLE"},
        {"A_B", "A_B"},
        {"a.b..", "a.b.."},
        {"untitled", "untitled"},
        {"X~58~~~~~~~~~~~~", "X~58~~~~~~~~~~~~"},
        {"SIXTEEN CHARS OK", "SIXTEEN CHARS OK"},
        // The rest: readable form, '~', the bytes in hexadecimal, '~' up to 17 characters.
        {"", "untitled~~~~~~~~~"},
        {".", "_~2E~~~~~~~~~~~~~"},
        {"..", "__~2E2E~~~~~~~~~~"},
        {"A/B", "A_B~412F42~~~~~~~"},
        {"/", "_~2F~~~~~~~~~~~~~"},
        {".hidden", "_hidden~2E68696464656E"},
        {"../../etc", "___.._etc~2E2E2F2E2E2F657463"},
        {"...x", "___x~2E2E2E78~~~~"},
        {"/////SIXTEEN////", "_____SIXTEEN____~2F2F2F2F2F5349585445454E2F2F2F2F"},
        // Bytes below 0x20 (a text file's line breaks read as a header) never reach a name.
        {"A\nB", "A_B~410A42~~~~~~~"},
        {"\x01", "_~01~~~~~~~~~~~~~"},
        {"TAB\tX\r", "TAB_X_~54414209580D"},
        {"\x1F.x", "_.x~1F2E78~~~~~~~"},
    };
    for (auto& c : cases) EXPECT_EQ(saveNameOf(c[0]), c[1]) << c[0];

    // Bytes after a zero (a maker's code) never took part in the name.
    GameTitle withCode = {'Z', 'E', 'L', 'D', 'A', 0, 0, 0, 0, 0, 0, 'A', 'Z', 'L', 'E'};
    EXPECT_EQ(saveNameOfTitle(withCode), "ZELDA");
}

TEST(SaveName, NoTwoTitlesShareAName) {
    // Every title of up to three characters from an alphabet with each character
    // that matters ('/', '.', '_', '~', a digit, hexadecimal letters), plus every
    // case above: all names differ, and the unsafe ones are longer than any title.
    const char alphabet[] = {'/', '.', '_', '~', '2', 'E', 'F', 'a', '\n'};
    std::set<std::string> names;
    int64_t titles = 0;
    std::string title;
    std::function<void(size_t)> grow = [&](size_t length) {
        std::string name = saveNameOf(title.c_str());
        bool safe = !title.empty() && title[0] != '.' && title.find('/') == std::string::npos &&
                    title.find('\n') == std::string::npos;
        if (safe) {
            EXPECT_EQ(name, title);
        } else {
            EXPECT_GE(name.size(), (size_t)GameTitleSize) << title;
        }
        EXPECT_EQ(name.find('/'), std::string::npos) << title;
        EXPECT_NE(name[0], '.') << title;
        EXPECT_EQ(name.find('\n'), std::string::npos) << title;
        EXPECT_TRUE(names.insert(name).second) << "two titles share " << name;
        titles++;
        if (length == 3) return;
        for (char c : alphabet) {
            title.push_back(c);
            grow(length + 1);
            title.pop_back();
        }
    };
    grow(0);
    EXPECT_EQ(titles, 1 + 9 + 81 + 729);
}

TEST_F(BatteryFixture, HostileTitlesKeepTheSaveDirectoryInsideHome) {
    for (const char* text : {"..", ".", "", "../x", "/", "a/../../b", "./."}) {
        SCOPED_TRACE(text);
        GameTitle title;
        ASSERT_TRUE(prepareSaveDirectory(program.get(), *titleOf(text, &title)));
        std::string directory = realPath(program->saveDirectory);
        EXPECT_EQ(directory.rfind(home + "/", 0), 0u) << directory;
        EXPECT_EQ(directory.find('/', home.size() + 1), std::string::npos) << directory;
        EXPECT_EQ(currentDirectory(), directory);
        EXPECT_EQ(std::string(program->saveName).find('/'), std::string::npos);
        EXPECT_STREQ(program->gameTitle, text) << "the title itself is kept";
    }
    EXPECT_TRUE(messages.empty());
}

// A title with bytes below 0x20 once named its folder by itself: a folder made
// under that name keeps being used; without one the new name is made.
TEST_F(BatteryFixture, AFolderMadeUnderTheEarlierNameKeepsBeingUsed) {
    GameTitle title;
    titleOf("LINE\nBREAK", &title);
    ASSERT_TRUE(prepareSaveDirectory(program.get(), title));
    EXPECT_STREQ(program->saveName, "LINE_BREAK~4C494E450A425245414B");
    EXPECT_EQ(realPath(program->saveDirectory), realPath(home + "/LINE_BREAK~4C494E450A425245414B"));

    titleOf("OLD\rSAVE", &title);
    std::string earlier = home + "/OLD\rSAVE";
    ASSERT_EQ(mkdir(earlier.c_str(), 0755), 0);
    writeFile(earlier + "/OLD\rSAVE.sav", "kept");
    ASSERT_TRUE(prepareSaveDirectory(program.get(), title));
    EXPECT_STREQ(program->saveName, "OLD\rSAVE");
    EXPECT_EQ(currentDirectory(), realPath(earlier));
    EXPECT_NE(access((home + "/OLD_SAVE~4F4C440D53415645").c_str(), F_OK), 0);

    // The runner's save folder holds the battery file itself.
    char name[SaveNameSize];
    makeSaveName(title, name);
    keepEarlierSaveName(title, earlier.c_str(), ".sav", name);
    EXPECT_STREQ(name, "OLD\rSAVE");
    makeSaveName(title, name);
    keepEarlierSaveName(title, home.c_str(), ".sav", name);
    EXPECT_STREQ(name, "OLD_SAVE~4F4C440D53415645");
    EXPECT_TRUE(messages.empty());
}

TEST_F(BatteryFixture, SaveDirectoryFailuresAreReported) {
    writeFile(home + "/PUZZLE", "not a directory");
    EXPECT_FALSE(prepareSaveDirectory(program.get(), puzzle));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "A file already exists at " + home +
                               "/PUZZLE. Please move or delete this file so Kaveo can use this path for save "
                               "files. Exiting...");

    messages.clear();
    snprintf(program->homeDirectory, sizeof(program->homeDirectory), "%s/missing", home.c_str());
    EXPECT_FALSE(prepareSaveDirectory(program.get(), puzzle));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Cannot write to Kaveo home directory: " + home + "/missing. Permission Denied. Exiting...");
}

// Fresh RAM reads 0xFF, in the new file and in the machine alike.
TEST_F(BatteryFixture, FirstRunCreatesAFreshFileAndEveryWriteReachesIt) {
    cartridge(8192, false);
    ASSERT_TRUE(prepareSaveDirectory(program.get(), puzzle));
    ASSERT_TRUE(openBatteryFile(mmu.get(), program.get()));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(readFile(savePath()), std::string(8192, '\xFF'));
    // The machine starts from the same blank RAM as the file.
    EXPECT_EQ(cartRAM, std::vector<uint8_t>(8192, 0xFF));
    ASSERT_NE(mmu->cartRAMFile.view, nullptr);
    mmu->cartRAMFile.view[100] = 0x42;  // what the bus does on a cart-RAM write
    EXPECT_EQ((uint8_t)readFile(savePath())[100], 0x42);
    closeBatteryFile(mmu.get());
    EXPECT_EQ((uint8_t)readFile(savePath())[100], 0x42);

    // Next run: loaded into cart RAM.
    cartridge(8192, false);
    ASSERT_TRUE(openBatteryFile(mmu.get(), program.get()));
    EXPECT_EQ(cartRAM[100], 0x42);
    EXPECT_EQ(cartRAM[0], 0xFF);
    closeBatteryFile(mmu.get());

    // A file written before fresh RAM read 0xFF is the player's: it loads as it is.
    writeFile(savePath(), std::string(8192, '\0'));
    cartridge(8192, false);
    ASSERT_TRUE(openBatteryFile(mmu.get(), program.get()));
    EXPECT_EQ(cartRAM, std::vector<uint8_t>(8192, 0));
    EXPECT_EQ(readFile(savePath()), std::string(8192, '\0'));
}

// With a clock the RAM part is fresh and the tail is all zero, its time of
// last update included.
TEST_F(BatteryFixture, AFreshFileWithAClockHasAZeroTail) {
    cartridge(8192, true);
    ASSERT_TRUE(prepareSaveDirectory(program.get(), puzzle));
    ASSERT_TRUE(openBatteryFile(mmu.get(), program.get()));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(readFile(savePath()), std::string(8192, '\xFF') + std::string(RTCFileDataSize, '\0'));
}

// A clock cartridge without RAM (type 0x0F) has no RAM block: the file is the
// clock tail alone, created, mapped and read back without touching cart RAM.
TEST_F(BatteryFixture, AClockWithoutRAMGetsAFileOfItsTailAlone) {
    cartridge(0, true);
    ASSERT_TRUE(prepareSaveDirectory(program.get(), puzzle));
    ASSERT_TRUE(openBatteryFile(mmu.get(), program.get()));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(readFile(savePath()).size(), (size_t)RTCFileDataSize);
    ASSERT_EQ(mmu->rtcFileData, mmu->cartRAMFile.view);
    mmu->rtcFileData[4] = 42;  // minutes
    int64_t now = getUnixSeconds();
    memcpy(mmu->rtcFileData + RTCWallClockOffset, &now, 8);
    closeBatteryFile(mmu.get());

    cartridge(0, true);
    ASSERT_TRUE(openBatteryFile(mmu.get(), program.get()));
    EXPECT_EQ(mmu->rtc.minutes, 42);
}

TEST_F(BatteryFixture, TheClockTailIsLoadedAndAdvancedByTheTimeAway) {
    cartridge(8192, true);
    ASSERT_TRUE(prepareSaveDirectory(program.get(), puzzle));
    std::string bytes(8192 + RTCFileDataSize, '\0');
    bytes[7] = 7;
    uint8_t* tail = (uint8_t*)&bytes[8192];
    tail[0] = 10;       // seconds
    tail[4] = 3;        // minutes
    tail[8] = 5;        // hours
    tail[12] = 200;     // days
    tail[16] = 1;       // day bit 8
    tail[20] = 44;      // latched seconds
    tail[36] = 0x41;    // latched misc
    int64_t then = getUnixSeconds() - 125;
    memcpy(tail + RTCWallClockOffset, &then, 8);
    writeFile(savePath(), bytes);

    ASSERT_TRUE(openBatteryFile(mmu.get(), program.get()));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(cartRAM[7], 7);
    // 10 s + 125 s away = 2 min 15 s later (one second of slack for the clock ticking meanwhile).
    EXPECT_GE(mmu->rtc.seconds, 15);
    EXPECT_LE(mmu->rtc.seconds, 16);
    EXPECT_EQ(mmu->rtc.minutes, 5);
    EXPECT_EQ(mmu->rtc.hours, 5);
    EXPECT_EQ(mmu->rtc.days, 200);
    EXPECT_EQ(mmu->rtc.daysHigh, 1);
    EXPECT_EQ(mmu->rtc.latchedSeconds, 44);
    EXPECT_EQ(mmu->rtc.latchedMisc, 0x41);
    EXPECT_EQ(mmu->rtcFileData, mmu->cartRAMFile.view + 8192);
    int64_t stored;
    memcpy(&stored, mmu->rtcFileData + RTCWallClockOffset, 8);
    EXPECT_GE(stored, then + 125);
}

TEST_F(BatteryFixture, AWrongSizedFileIsBackedUpAndReplaced) {
    cartridge(8192, false);
    ASSERT_TRUE(prepareSaveDirectory(program.get(), puzzle));
    writeFile(savePath(), "old saves");
    ASSERT_TRUE(openBatteryFile(mmu.get(), program.get()));
    ASSERT_EQ(messages.size(), 1u);
    const std::string prefix = "Invalid cart RAM file: " + home + "/PUZZLE/PUZZLE.sav! This file will be copied to " +
                               home + "/PUZZLE/PUZZLE_";
    ASSERT_EQ(messages[0].rfind(prefix, 0), 0u) << messages[0];
    const std::string suffix = ".sav and a new file will be created.";
    ASSERT_EQ(messages[0].size(), prefix.size() + 15 + suffix.size());  // MMddyyyy_HHmmss
    std::string backupName = "PUZZLE_" + messages[0].substr(prefix.size(), 15) + ".sav";
    EXPECT_EQ(readFile(home + "/PUZZLE/" + backupName), "old saves");
    EXPECT_EQ(readFile(savePath()), std::string(8192, '\xFF'));
    EXPECT_EQ(cartRAM, std::vector<uint8_t>(8192, 0xFF));
}

TEST_F(BatteryFixture, AFileThatCannotBeBackedUpIsNotReplaced) {
    cartridge(8192, false);
    ASSERT_TRUE(prepareSaveDirectory(program.get(), puzzle));
    std::string saves(100000, 's');
    writeFile(savePath(), saves);
    // Too little room to copy it through.
    createMemoryStack(4096, "fileMem", &program->fileMem);
    EXPECT_FALSE(openBatteryFile(mmu.get(), program.get()));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Could not copy file. Unknown error.  Kaveo will now exit.");
    EXPECT_EQ(readFile(savePath()), saves);
}

TEST_F(BatteryFixture, ASaveThatCannotBeMappedIsLeftAlone) {
    cartridge(8192, false);
    ASSERT_TRUE(prepareSaveDirectory(program.get(), puzzle));
    ASSERT_EQ(mkdir(savePath().c_str(), 0755), 0);
    writeFile(savePath() + "/keep", "x");
    EXPECT_FALSE(openBatteryFile(mmu.get(), program.get()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Could not open cart RAM file: PUZZLE.sav!");
    EXPECT_EQ(readFile(savePath() + "/keep"), "x");
}

TEST_F(BatteryFixture, NothingToKeepMeansNoFile) {
    cartridge(0, false);
    ASSERT_TRUE(prepareSaveDirectory(program.get(), puzzle));
    EXPECT_TRUE(openBatteryFile(mmu.get(), program.get()));
    EXPECT_TRUE(messages.empty());
    struct stat info;
    EXPECT_NE(stat(savePath().c_str(), &info), 0);

    mmu->hasBattery = false;
    mmu->cartRAMSize = 8192;
    EXPECT_TRUE(openBatteryFile(mmu.get(), program.get()));
    EXPECT_NE(stat(savePath().c_str(), &info), 0);
}

}  // namespace
