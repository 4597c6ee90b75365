// Cartridge header checks on small images built here with their checksums.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/mbc.h"
#include "core/mmu.h"
#include "core/rom_file.h"
#include "core_test_support.h"
#include "foundation/report.h"
#include "support/zip_archives.h"

namespace {

// Builds small cartridge images in memory, writes them to a temporary file and checks what
// loadCartridge makes of them: the MMU fields, the title, the reported messages and the room taken
// in file memory. makeImage stamps both checksums last, so a test that wants a mismatch changes
// bytes afterwards. The fixture's load and loadAs carry an image through the file into the loader.
// Messages arrive through a callback into one shared list, which has to be cleared between loads
// because onlyMessage expects exactly one entry. The controller table is also checked directly,
// without a fixture or a file.
std::vector<std::string> reportedMessages;

void captureMessage(const char* text) { reportedMessages.push_back(text); }

// Subtracts each byte from 0x134 to 0x14C and a further 1, wrapping at 8 bits. Over 25 zero bytes
// that gives -25, stored as 0xE7. Title, colour flag, type and RAM code lie in this range, so they
// must be final before the call.
void setHeaderChecksum(std::vector<uint8_t>& rom) {
    uint8_t x = 0;
    for (int i = 0x134; i <= 0x14C; i++) x = (uint8_t)(x - rom[i] - 1);
    rom[0x14D] = x;
}

// Leaves out the two bytes that hold the sum itself, so storing it does not change the result. The
// total stays 32 bits wide so that a test can see it pass 0xFFFF.
uint32_t fullSum(const std::vector<uint8_t>& rom) {
    uint32_t sum = 0;
    for (size_t i = 0; i < rom.size(); i++) {
        if (i != 0x14E && i != 0x14F) sum += rom[i];
    }
    return sum;
}

// Keeps the low 16 bits, high byte first: a sum of 0x12345 is stored as 0x23, 0x45.
void setGlobalChecksum(std::vector<uint8_t>& rom) {
    uint16_t sum = (uint16_t)fullSum(rom);
    rom[0x14E] = (uint8_t)(sum >> 8);
    rom[0x14F] = (uint8_t)sum;
}

// A valid image: title, type and RAM code in the header, a fill pattern elsewhere.
std::vector<uint8_t> makeImage(size_t size, uint8_t type, uint8_t ramCode = 0, const char* title = "KAVEO TEST",
                               uint8_t colourFlag = 0x00) {
    std::vector<uint8_t> rom(size);
    // The value is cut to a byte: offsets 0, 1 and 2 hold 3, 10 and 17, and the run repeats every
    // 256 bytes.
    for (size_t i = 0; i < size; i++) rom[i] = (uint8_t)(i * 7 + 3);
    // Below 0x150 bytes the header does not fit, so writing its fields could run past the end;
    // such an image stays pure pattern.
    if (size < 0x150) return rom;
    memset(&rom[0x134], 0, 16);
    // Copies at most 16 bytes and no terminator. The zeros set above end a shorter title, while a
    // full one reaches 0x143.
    memcpy(&rom[0x134], title, strnlen(title, 16));
    // The flag shares the last title byte, so it goes in after the title and replaces its 16th
    // character. Zero leaves that character alone.
    if (colourFlag) rom[0x143] = colourFlag;
    rom[0x147] = type;
    rom[0x149] = ramCode;
    // The header checksum comes first because its byte at 0x14D is itself part of the global sum.
    setHeaderChecksum(rom);
    setGlobalChecksum(rom);
    return rom;
}

// Members initialise in declaration order: the scope opens before mmu is pushed, and fileMark is
// noted before a test loads anything into file memory.
class CartridgeTest : public ::testing::Test {
protected:
    GeneralStackScope scope;
    MemoryStack* fileMem = testFileMemStack();
    void* fileMark = fileMem->current;
    MMU* mmu = pushZeroed<MMU>();
    GameTitle title = {};
    std::string directory;
    std::string path;

    void SetUp() override {
        reportedMessages.clear();
        setMessageCallback(captureMessage);
        // mkdtemp writes the unique name over the X characters, so this must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/kaveo_cart_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        path = directory + "/game.gb";
    }

    void TearDown() override {
        setMessageCallback(nullptr);
        // rmdir works only on an empty directory, so the file goes first. path names the last file
        // loadAs wrote.
        unlink(path.c_str());
        rmdir(directory.c_str());
        popTo(fileMem, fileMark);
    }

    bool load(const std::vector<uint8_t>& rom) { return loadAs("game.gb", rom); }

    // Removes the previous file before path changes, so the directory never holds more than the
    // one file TearDown knows about. On a first call there is nothing to remove and unlink simply
    // fails.
    bool loadAs(const std::string& name, const std::vector<uint8_t>& rom) {
        unlink(path.c_str());
        path = directory + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (!rom.empty()) fwrite(rom.data(), 1, rom.size(), file);
        // Closing flushes the buffered bytes, so the loader sees the whole file.
        fclose(file);
        return loadCartridge(path.c_str(), mmu, fileMem, title);
    }

    // Uses EXPECT because gtest's fatal ASSERT macros need a function returning void. The check
    // does not stop the function, so an empty list has to be handled before back() is called.
    std::string onlyMessage() {
        EXPECT_EQ(reportedMessages.size(), 1u);
        return reportedMessages.empty() ? "" : reportedMessages.back();
    }
};

const char* const TooSmall = "This file is not a valid Game Boy ROM file. File is too small.";
const char* const Unsupported = "This game is not yet supported.";

TEST_F(CartridgeTest, SizeLimitIsTheWholeHeader) {
    // 335 is 0x14F, one byte short of the header's end; 336 below is the smallest image that
    // loads.
    EXPECT_FALSE(load(makeImage(335, 0x00)));
    EXPECT_EQ(onlyMessage(), TooSmall);
    reportedMessages.clear();
    EXPECT_FALSE(load({}));
    EXPECT_EQ(onlyMessage(), TooSmall);

    reportedMessages.clear();
    std::vector<uint8_t> rom = makeImage(336, 0x00);
    ASSERT_TRUE(load(rom));
    EXPECT_TRUE(reportedMessages.empty());
    EXPECT_EQ(mmu->romSize, 336);
    EXPECT_EQ(memcmp(mmu->romData, rom.data(), rom.size()), 0);
    EXPECT_EQ(mmu->mbcType, MBC0);
    EXPECT_FALSE(mmu->hasRAM);
    EXPECT_EQ(mmu->cartRAM, nullptr);
}

// Neither checksum refuses a cartridge; a header checksum that does not match
// is logged once. An unknown type runs without a controller on an image of up
// to 32 KB and is refused on a larger one.
TEST_F(CartridgeTest, ChecksumsDoNotRefuseAndSmallUnknownTypesRunWithoutController) {
    struct Change {
        int offset;
        uint8_t flip;  // XORed into the byte
    };
    struct Row {
        const char* name;
        size_t size;
        uint8_t type;
        std::vector<Change> changes;
        bool loads;
        int32_t mbc;
        const char* message;  // the one message box of a refusal, or none
        std::string log;      // the log lines it writes
    };
    const std::string UnknownLog = "Unknown cartridge type 0x0B: running it as a cartridge without a controller\n";
    const std::string HeaderLog = std::string(HeaderChecksumNotice) + "\n";
    // A change at 0x134 or 0x14D breaks the header checksum and expects its log line. Changes at
    // 0x7FFF and 0x14F upset just the global sum, which logs nothing. Sizes 0x8000 and 0x8001 sit
    // on either side of the limit for unknown types.
    const Row rows[] = {
        {"header checksum byte", 0x8000, 0x01, {{0x14D, 0x01}}, true, MBC1, nullptr, HeaderLog},
        {"title byte", 0x10000, 0x19, {{0x134, 0x20}}, true, MBC5, nullptr, HeaderLog},
        {"byte outside the header", 0x8000, 0x01, {{0x7FFF, 0x40}}, true, MBC1, nullptr, ""},
        {"stored global sum", 0x8000, 0x01, {{0x14F, 0x01}}, true, MBC1, nullptr, ""},
        {"unknown type on 32 KB", 0x8000, 0x0B, {}, true, MBC0, nullptr, UnknownLog},
        {"unknown type on 336 bytes", 336, 0xFF, {}, true, MBC0, nullptr,
         "Unknown cartridge type 0xFF: running it as a cartridge without a controller\n"},
        {"unknown type and header checksum", 0x8000, 0x0B, {{0x14D, 0x80}}, true, MBC0, nullptr,
         HeaderLog + UnknownLog},
        {"unknown type on 32 KB and one byte", 0x8001, 0x0B, {}, false, MBC0, Unsupported, ""},
        {"unknown type on 64 KB", 0x10000, 0x0B, {{0x14E, 0x01}}, false, MBC0, Unsupported, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reportedMessages.clear();
        *mmu = {};
        std::vector<uint8_t> rom = makeImage(row.size, row.type);
        // Applied after makeImage has stored the checksums, which makes them stale. XOR with a
        // nonzero value is certain to alter the byte: 'K' 0x4B with 0x20 becomes 0x6B.
        for (const Change& change : row.changes) rom[(size_t)change.offset] ^= change.flip;
        // The capture spans just the load, so the text compared below is what loading printed.
        testing::internal::CaptureStdout();
        bool loaded = load(rom);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, row.loads);
        if (row.message) {
            EXPECT_EQ(onlyMessage(), row.message);
        } else {
            EXPECT_TRUE(reportedMessages.empty());
            EXPECT_EQ(log, row.log);
            EXPECT_EQ(mmu->mbcType, row.mbc);
            // Ties the log to the checksum function: the notice must appear exactly when the
            // loaded header does not match.
            EXPECT_EQ(headerChecksumMatches(mmu->romData), log.find(HeaderChecksumNotice) == std::string::npos);
        }
    }
}

TEST_F(CartridgeTest, GlobalSumWrapsAtSixteenBits) {
    std::vector<uint8_t> rom = makeImage(0x8000, 0x00);
    // Without a sum above 16 bits the next check would prove nothing about wrapping. This 32 KB
    // pattern averages about 127 a byte, which comes to some four million.
    ASSERT_GT(fullSum(rom), 0xFFFFu);
    EXPECT_EQ(rom[0x14E] << 8 | rom[0x14F], (int)(fullSum(rom) & 0xFFFF));
    EXPECT_TRUE(load(rom));
    EXPECT_TRUE(reportedMessages.empty());
}

TEST_F(CartridgeTest, OpenFailuresNameThePath) {
    std::string missing = directory + "/missing.gb";
    EXPECT_FALSE(loadCartridge(missing.c_str(), mmu, fileMem, title));
    EXPECT_EQ(onlyMessage(), "Could not open ROM: " + missing + ". File not found.");

    // Root can open a file whatever its permission bits say, so the refusal cannot be provoked
    // when running as root.
    if (geteuid() != 0) {
        reportedMessages.clear();
        // Loaded to get the file written; a valid image reports nothing, so the one message
        // expected below belongs to the second attempt.
        load(makeImage(336, 0x00));
        chmod(path.c_str(), 0);
        EXPECT_FALSE(loadCartridge(path.c_str(), mmu, fileMem, title));
        EXPECT_EQ(onlyMessage(), "Could not open ROM: " + path + ". Permission denied.");
    }
}

// Walks all 256 type bytes, so a type missing from the table must come back unsupported, and a
// newly emulated type needs a row here.
TEST(CartridgeTypes, TableAcceptsExactlyTheEmulatedControllers) {
    struct Row {
        uint8_t type;
        int32_t mbc;
        bool ram, battery, rtc;
    };
    const Row accepted[] = {
        {0x00, MBC0, false, false, false}, {0x01, MBC1, false, false, false}, {0x02, MBC1, true, false, false},
        {0x03, MBC1, true, true, false},   {0x05, MBC2, true, false, false},  {0x06, MBC2, true, true, false},
        {0x08, MBC0, true, false, false},  {0x09, MBC0, true, false, false},
        {0x0F, MBC3, false, true, true},   {0x10, MBC3, true, true, true},    {0x11, MBC3, false, false, false},
        {0x12, MBC3, true, false, false},  {0x13, MBC3, true, true, false},   {0x19, MBC5, false, false, false},
        {0x1A, MBC5, true, false, false},  {0x1B, MBC5, true, true, false},   {0x1C, MBC5, false, false, false},
        {0x1D, MBC5, true, false, false},  {0x1E, MBC5, true, true, false},
    };
    // An int counter can reach 256 and end the loop; a uint8_t would wrap from 255 to 0.
    for (int type = 0; type < 256; type++) {
        const Row* row = nullptr;
        for (const Row& r : accepted) {
            if (r.type == type) row = &r;
        }
        CartridgeTypeInfo info = cartridgeTypeInfo((uint8_t)type);
        SCOPED_TRACE(type);
        EXPECT_EQ(info.supported, row != nullptr);
        if (!row) continue;
        EXPECT_EQ(info.mbcType, row->mbc);
        EXPECT_EQ(info.hasRAM, row->ram);
        EXPECT_EQ(info.hasBattery, row->battery);
        EXPECT_EQ(info.hasRTC, row->rtc);
    }
}

TEST_F(CartridgeTest, RAMSizeCodesAndTheAlwaysPresentBank) {
    struct Row {
        uint8_t code;
        int64_t size;
        uint32_t mask;
    };
    // The mask is the number of 8 KB banks less one: 32768 bytes are 4 banks, mask 3, and 131072
    // are 16, mask 15. A single bank or less gives 0, as do the codes without a size.
    const Row rows[] = {{0, 0, 0},         {1, 2048, 0},       {2, 8192, 0}, {3, 32768, 3},
                        {4, 131072, 15},   {5, 65536, 7},      {6, 0, 0},    {0xFF, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // Clears what the previous row loaded, so a field the loader fails to set cannot pass on
        // an old value.
        memset(mmu, 0, sizeof(MMU));
        // Marks the stack top before the load; the RAM block must lie between here and the top
        // afterwards.
        uint8_t* before = testGeneralStack()->current;
        ASSERT_TRUE(load(makeImage(0x8000, 0x1B, row.code)));
        EXPECT_EQ(cartRAMSizeForCode(row.code), row.size);
        EXPECT_EQ(mmu->cartRAMSize, row.size);
        EXPECT_EQ(mmu->ramBankMask, row.mask);
        ASSERT_NE(mmu->cartRAM, nullptr);
        // The block is never smaller than one 8 KB bank: every bank-0 offset is backed.
        int64_t block = row.size > 8192 ? row.size : 8192;
        EXPECT_GE(testGeneralStack()->current - before, block);
        EXPECT_GE(mmu->cartRAM, before);
        EXPECT_LE(mmu->cartRAM + block, testGeneralStack()->current);
    }
}

TEST_F(CartridgeTest, ClockWithoutRAMAndRAMWithoutBattery) {
    // RAM code 3 would mean 32 KB, but type 0x0F has no RAM and the type decides.
    ASSERT_TRUE(load(makeImage(0x8000, 0x0F, 3)));
    EXPECT_EQ(mmu->mbcType, MBC3);
    EXPECT_TRUE(mmu->hasRTC);
    EXPECT_TRUE(mmu->hasBattery);
    EXPECT_FALSE(mmu->hasRAM);
    EXPECT_EQ(mmu->cartRAMSize, 0);
    EXPECT_EQ(mmu->cartRAM, nullptr);

    memset(mmu, 0, sizeof(MMU));
    ASSERT_TRUE(load(makeImage(0x8000, 0x09, 2)));
    EXPECT_EQ(mmu->mbcType, MBC0);
    EXPECT_TRUE(mmu->hasRAM);
    EXPECT_FALSE(mmu->hasBattery);
    EXPECT_EQ(mmu->cartRAMSize, 8192);
    EXPECT_NE(mmu->cartRAM, nullptr);
}

// MBC2's RAM is inside the controller: 512 cells whatever the header's RAM size byte says.
TEST_F(CartridgeTest, MBC2HasItsBuiltInRAM) {
    // By the size table these codes would give 0 and 32768 bytes; both must end at 512.
    for (uint8_t code : {0, 3}) {
        SCOPED_TRACE(code);
        memset(mmu, 0, sizeof(MMU));
        ASSERT_TRUE(load(makeImage(0x40000, 0x06, code)));
        EXPECT_EQ(mmu->mbcType, MBC2);
        EXPECT_TRUE(mmu->hasRAM);
        EXPECT_TRUE(mmu->hasBattery);
        EXPECT_EQ(mmu->cartRAMSize, 512);
        EXPECT_EQ(mmu->ramBankMask, 0u);
        EXPECT_NE(mmu->cartRAM, nullptr);
    }
}

// A Zip archive opens as the ROM it holds, told by its content whatever its
// name; every archive that cannot give a ROM is refused with its reason, and
// leaves nothing in the file memory.
TEST_F(CartridgeTest, ZipArchivesOpenAsTheirROM) {
    using zip_archives::Entry;
    const std::vector<uint8_t> rom = makeImage(0x10000, 0x01, 0, "ZIPPED");
    // Differs from rom in size and title, so opening the wrong entry shows up in the comparison.
    const std::vector<uint8_t> other = makeImage(0x8000, 0x00, 0, "OTHER");
    // Longer than a header, so size alone would not rule it out as a ROM.
    const std::vector<uint8_t> text(3000, 'a');
    std::vector<uint8_t> largest = makeImage(MaxArchivedROMSize, 0x19, 0, "LARGEST");
    std::vector<uint8_t> oversized(largest);
    // One byte past the limit, while largest sits exactly on it.
    oversized.push_back(0);

    std::vector<uint8_t> truncated = zip_archives::makeArchive({{"game.gb", rom, true}});
    ASSERT_FALSE(truncated.empty());
    // A Zip's central directory is at its end, so cutting off the second half loses it.
    truncated.resize(truncated.size() / 2);
    // A byte of the deflated data changed: it inflates to other bytes (or none).
    std::vector<uint8_t> corrupt = zip_archives::makeArchive({{"game.gb", rom, true}});
    ASSERT_GT(corrupt.size(), 200u);
    // The fixed local header takes 30 bytes and the name "game.gb" 7, which puts offset 137 in the
    // entry's data. The size check above keeps the index in range.
    corrupt[30 + 7 + 100] ^= 0x55;

    const std::string Damaged = ". The archive is damaged.";
    const std::string NoROM = ". The archive holds no Game Boy ROM.";
    struct Row {
        const char* name;
        const char* fileName;
        std::vector<uint8_t> archive;
        const std::vector<uint8_t>* expected;  // the ROM it opens as, or null for a refusal
        std::string reason;                   // after "Could not open ROM: <path>"
    };
    // With several entries the name decides: "notes.gbx" is passed over, and "b.bin" is refused
    // although it holds a real ROM. A lone entry opens under any name.
    const Row rows[] = {
        {"stored", "game.zip", zip_archives::makeArchive({{"game.gb", rom}}), &rom, ""},
        {"deflated", "game.zip", zip_archives::makeArchive({{"game.gb", rom, true}}), &rom, ""},
        {"a .gb that is an archive", "game.gb", zip_archives::makeArchive({{"game.gb", rom, true}}), &rom, ""},
        {"the first ROM name, any case", "game.zip",
         zip_archives::makeArchive({{"readme.txt", text, true}, {"GAME.GBC", rom, true}, {"b.gb", other}}), &rom, ""},
        {".sgb", "game.zip", zip_archives::makeArchive({{"notes.gbx", text}, {"Game.Sgb", rom}}), &rom, ""},
        {"the only entry, whatever its name", "game.zip", zip_archives::makeArchive({{"cartridge.bin", rom, true}}),
         &rom, ""},
        {"the largest ROM", "game.zip", zip_archives::makeArchive({{"big.gb", largest, true}}), &largest, ""},
        {"an entry over 8 MB", "game.zip", zip_archives::makeArchive({{"big.gb", oversized, true}}), nullptr,
         ". The ROM inside the archive is larger than 8 MB."},
        {"no ROM among two entries", "game.zip", zip_archives::makeArchive({{"a.txt", text}, {"b.bin", rom}}),
         nullptr, NoROM},
        {"truncated", "game.zip", truncated, nullptr, Damaged},
        {"damaged data", "game.gb", corrupt, nullptr, Damaged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty archive means the helper could not build it, which would otherwise look like a
        // loader refusal.
        ASSERT_FALSE(row.archive.empty());
        reportedMessages.clear();
        memset(mmu, 0, sizeof(MMU));
        uint8_t* mark = fileMem->current;
        bool loaded = loadAs(row.fileName, row.archive);
        EXPECT_EQ(loaded, row.expected != nullptr);
        if (row.expected) {
            EXPECT_TRUE(reportedMessages.empty());
            ASSERT_EQ(mmu->romSize, (int64_t)row.expected->size());
            EXPECT_EQ(memcmp(mmu->romData, row.expected->data(), row.expected->size()), 0);
            // Growth of exactly romSize shows that nothing but the extracted ROM stays behind.
            EXPECT_EQ(fileMem->current - mark, mmu->romSize) << "the archive itself takes no room";
        } else {
            EXPECT_EQ(onlyMessage(), "Could not open ROM: " + path + row.reason);
            EXPECT_EQ(fileMem->current, mark);
        }
        // Gives each row's ROM back, so the largest images do not pile up across rows.
        popTo(fileMem, mark);
    }
}

TEST_F(CartridgeTest, EncryptedZipArchiveIsRefused) {
    std::vector<uint8_t> rom = makeImage(0x8000, 0x00);
    std::vector<uint8_t> archive = zip_archives::makeArchive({{"game.gb", rom, true, true}});
    // The entry's last flag asks for encryption; an empty result is taken as a libzip built
    // without it, and the test is skipped.
    if (archive.empty()) GTEST_SKIP() << "this libzip cannot encrypt";
    uint8_t* mark = fileMem->current;
    EXPECT_FALSE(loadAs("game.zip", archive));
    EXPECT_EQ(onlyMessage(), "Could not open ROM: " + path + ". The archive is encrypted.");
    EXPECT_EQ(fileMem->current, mark);
}

TEST_F(CartridgeTest, GameTitleRules) {
    struct Row {
        const char* title;
        uint8_t colourFlag;
        int64_t nameLength;
        const char* expected;
    };
    // A flag of 0x80 or 0xC0 takes the 16th byte, leaving a 15-byte name; 'P' in that place still
    // counts as title. The text stops at a zero, 0x7F or 0x80, while '~' (0x7E) is kept.
    // nameLength is the width of the field, so "SHORT" still gives 16.
    const Row rows[] = {
        {"ABCDEFGHIJKLMNOP", 0x00, 16, "ABCDEFGHIJKLMNOP"},
        {"ABCDEFGHIJKLMNOP", 0xC0, 15, "ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJKLMNOP", 0x80, 15, "ABCDEFGHIJKLMNO"},
        {"POKEMON\x80" "RED", 0x00, 16, "POKEMON"},
        {"TILDE~OK\x7F" "NO", 0x00, 16, "TILDE~OK"},
        {"SHORT", 0x00, 16, "SHORT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        memset(mmu, 0, sizeof(MMU));
        // Filled with nonzero bytes so that the terminator found below must have been written by
        // the load.
        memset(title, 'x', sizeof title);
        std::vector<uint8_t> rom = makeImage(0x8000, 0x00, 0, row.title, row.colourFlag);
        ASSERT_TRUE(load(rom));
        EXPECT_STREQ(title, row.expected);
        EXPECT_EQ(title[GameTitleSize - 1], 0);
        EXPECT_EQ(mmu->romNameLen, row.nameLength);
        // The name points into the loaded ROM and is no separate copy, so it is valid only as long
        // as romData is.
        EXPECT_EQ(mmu->romName, mmu->romData + 0x134);
    }
}

}  // namespace
