// libFuzzer target over a cartridge and its battery file: the load with its
// header checks, the save directory's battery file (created, mapped, or backed up
// when it has the wrong size), 120 frames of running, then a save state written
// and loaded again. A state Kaveo has just written must load, and give back the
// machine that wrote it.
//
// Input: one flags byte, the image's length (3 bytes, little-endian, cut to what
// follows), the image, then the battery file's contents.
//   flags bit 0: keep the image's header and global checksums as they are (the
//                refusal paths); otherwise both are set right, so that mutated
//                headers reach the machine.
//   flags bit 1: an empty battery file exists (otherwise no battery bytes means no
//                file, and a battery cartridge creates one).
//
// With KAVEO_ROM_SEED_DIR set, the target writes its seed corpus (every test ROM
// of KAVEO_ROM_DIR, without a battery file, and two of them inside Zip archives)
// into that folder and exits.
// With KAVEO_ROM_SWEEP set, it runs every cartridge type with every RAM-size byte
// over the cartridge KAVEO_ROM_DIR/rom_battery.gb, half of them with a battery
// file of a wrong size, and exits.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "foundation/files.h"
#include "foundation/report.h"
#include "frontend/battery_file.h"
#include "headless/machine.h"
#include "snapshots/savestate.h"
#include "support/zip_archives.h"

namespace {

constexpr uint8_t KeepChecksums = 0x01;
constexpr uint8_t EmptyBatteryFile = 0x02;
constexpr size_t PrefixBytes = 4;
constexpr int FramesToRun = 120;

std::string startedIn;
std::string workDirectory;
std::string romPath;
std::string saveDirectory;
std::vector<uint8_t> image;

void ignoreMessage(const char*) {}

void removeSaveFiles() {
    DIR* listing = opendir(saveDirectory.c_str());
    if (!listing) abort();
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") remove((saveDirectory + "/" + name).c_str());
    }
    closedir(listing);
}

void removeWorkDirectory() {
    removeSaveFiles();
    rmdir(saveDirectory.c_str());
    remove(romPath.c_str());
    rmdir(workDirectory.c_str());
}

void writeFile(const std::string& path, const uint8_t* bytes, size_t count) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || (count > 0 && fwrite(bytes, 1, count, file) != count) || fclose(file) != 0) abort();
}

void setChecksums(std::vector<uint8_t>* rom) {
    if (rom->size() < 0x150) return;
    uint8_t header = 0;
    for (size_t i = 0x134; i <= 0x14C; i++) header = (uint8_t)(header - (*rom)[i] - 1);
    (*rom)[0x14D] = header;
    uint16_t sum = 0;
    for (size_t i = 0; i < rom->size(); i++) {
        if (i != 0x14E && i != 0x14F) sum = (uint16_t)(sum + (*rom)[i]);
    }
    (*rom)[0x14E] = (uint8_t)(sum >> 8);
    (*rom)[0x14F] = (uint8_t)sum;
}

// The title as the cartridge loader reads it, for the battery file's name.
void readTitle(const std::vector<uint8_t>& rom, GameTitle title) {
    memset(title, 0, GameTitleSize);
    if (rom.size() < 0x150) return;
    uint8_t flag = rom[0x143];
    size_t length = (flag == 0x80 || flag == 0xC0) ? 15 : 16;
    for (size_t i = 0; i < length; i++) title[i] = rom[0x134 + i] > 0x7E ? 0 : (char)rom[0x134 + i];
}

// Records that must come back from a state exactly; the clock follows the wall
// clock and the frame's cycle count is not stored.
bool sameAsSaved(const CPU* savedCpu, const MMU* savedMmu, const CPU* cpu, const MMU* mmu) {
    CPU a = *savedCpu;
    CPU b = *cpu;
    a.cyclesThisFrame = b.cyclesThisFrame = 0;
    if (memcmp(&a, &b, sizeof(CPU)) != 0) return false;
    MMU* expected = (MMU*)malloc(sizeof(MMU));
    memcpy((void*)expected, savedMmu, sizeof(MMU));
    expected->rtc = mmu->rtc;
    bool same = memcmp(expected, mmu, sizeof(MMU)) == 0;
    free(expected);
    return same;
}

void runCartridge(const uint8_t* imageBytes, size_t imageSize, uint8_t flags, const uint8_t* battery,
                  size_t batterySize, int frames) {
    image.assign(imageBytes, imageBytes + imageSize);
    if (!(flags & KeepChecksums)) setChecksums(&image);
    writeFile(romPath, image.data(), image.size());
    removeSaveFiles();
    GameTitle title;
    readTitle(image, title);
    char saveName[SaveNameSize];
    makeSaveName(title, saveName);
    if (batterySize > 0 || (flags & EmptyBatteryFile)) {
        writeFile(saveDirectory + "/" + saveName + ".sav", battery, batterySize);
    }

    HeadlessMachine machine;
    if (loadHeadlessMachine(&machine, romPath.c_str(), saveDirectory.c_str())) {
        machine.cpu->isPaused = false;
        for (int i = 0; i < frames; i++) runHeadlessFrame(&machine, false);

        char* state = nullptr;
        size_t stateSize = 0;
        FILE* out = open_memstream(&state, &stateSize);
        if (!out || saveStateToFile(machine.cpu, machine.mmu, machine.program->gameTitle, out) != 0) abort();
        fclose(out);
        CPU savedCpu = *machine.cpu;
        MMU* savedMmu = (MMU*)malloc(sizeof(MMU));
        memcpy((void*)savedMmu, machine.mmu, sizeof(MMU));
        runHeadlessFrame(&machine, false);

        FILE* in = fmemopen(state, stateSize, "rb");
        if (!in) abort();
        if (loadStateFromFile(machine.cpu, machine.mmu, machine.program->gameTitle, in) != 0) abort();
        fclose(in);
        if (!sameAsSaved(&savedCpu, savedMmu, machine.cpu, machine.mmu)) abort();
        free(savedMmu);
        free(state);
        // The loaded state runs on.
        runHeadlessFrame(&machine, false);
        releaseHeadlessMachine(&machine);
    }
    // The loader works in the save directory; crash reports belong where the target started.
    if (chdir(startedIn.c_str()) != 0) abort();
}

void writeSeeds(const char* directory) {
    DIR* listing = opendir(KAVEO_ROM_DIR);
    if (!listing) abort();
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name.size() < 4 || name.compare(name.size() - 3, 3, ".gb") != 0) continue;
        FileResult rom = readEntireFile((std::string(KAVEO_ROM_DIR) + "/" + name).c_str(), generalStack());
        if (rom.code != FileResult_OK || rom.dataSize > 0xFFFFFF) abort();
        std::vector<uint8_t> seed = {0, (uint8_t)rom.dataSize, (uint8_t)(rom.dataSize >> 8),
                                     (uint8_t)(rom.dataSize >> 16)};
        seed.insert(seed.end(), rom.data, rom.data + rom.dataSize);
        popTo(generalStack(), rom.data);
        writeFile(std::string(directory) + "/" + name.substr(0, name.size() - 3), seed.data(), seed.size());
        // Two cartridges also inside archives, stored and deflated, their bytes kept as they are.
        if (name == "rom_battery.gb" || name == "mbc_mbc2.gb") {
            std::vector<uint8_t> cartridge(seed.begin() + PrefixBytes, seed.end());
            std::vector<uint8_t> archive = zip_archives::makeArchive(
                {{"readme.txt", {'h', 'i'}}, {"GAME.GB", cartridge, name == "mbc_mbc2.gb"}});
            if (archive.empty()) abort();
            std::vector<uint8_t> zipped = {KeepChecksums, (uint8_t)archive.size(), (uint8_t)(archive.size() >> 8),
                                           (uint8_t)(archive.size() >> 16)};
            zipped.insert(zipped.end(), archive.begin(), archive.end());
            writeFile(std::string(directory) + "/zipped_" + name.substr(0, name.size() - 3), zipped.data(),
                      zipped.size());
        }
    }
    closedir(listing);
}

// Every cartridge type byte with every RAM-size byte; the odd RAM-size bytes find
// a battery file of a size no cartridge has, the even ones none. RAM-size bytes
// above 5 name no size (no cart RAM, as 0 does): those run a few frames instead
// of 120, which keeps the sweep to a couple of minutes under the sanitizers.
// A 32 KB image of a type byte no controller has loads as a cartridge without
// one, the same machine whatever the byte: those are loaded, saved and
// restored without running, with the RAM-size bytes that name a size and one
// that names none.
void sweepCartridgeTypes() {
    FileResult rom = readEntireFile(KAVEO_ROM_DIR "/rom_battery.gb", generalStack());
    if (rom.code != FileResult_OK || rom.dataSize < 0x150) abort();
    std::vector<uint8_t> base(rom.data, rom.data + rom.dataSize);
    popTo(generalStack(), rom.data);
    const uint8_t wrongSizedBattery[100] = {0x5A};
    int supported = 0;
    for (int type = 0; type < 256; type++) {
        if (cartridgeTypeInfo((uint8_t)type).supported) supported++;
        for (int ramSize = 0; ramSize < 256; ramSize++) {
            base[0x147] = (uint8_t)type;
            base[0x149] = (uint8_t)ramSize;
            bool withFile = ramSize & 1;
            bool knownType = cartridgeTypeInfo((uint8_t)type).supported;
            if (!knownType && ramSize > 5 && ramSize != 0xFF) continue;
            int frames = !knownType ? 0 : ramSize <= 5 ? FramesToRun : 2;
            runCartridge(base.data(), base.size(), 0, wrongSizedBattery, withFile ? sizeof(wrongSizedBattery) : 0,
                         frames);
        }
    }
    fprintf(stderr, "swept 256 cartridge types (%d supported) with 256 RAM-size bytes each\n", supported);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!initHeadlessMemory()) abort();
    setMessageCallback(ignoreMessage);
    // Refused loads log a line each on standard output; libFuzzer reports on standard error.
    if (!getenv("KAVEO_FUZZ_VERBOSE") && !freopen("/dev/null", "w", stdout)) abort();
    char started[PATH_CAPACITY];
    char pattern[] = "/tmp/kaveo-fuzz-rom-XXXXXX";
    if (!getcwd(started, sizeof(started)) || !mkdtemp(pattern)) abort();
    startedIn = started;
    workDirectory = pattern;
    romPath = workDirectory + "/cartridge.gb";
    saveDirectory = workDirectory + "/save";
    if (mkdir(saveDirectory.c_str(), 0755) != 0) abort();
    atexit(removeWorkDirectory);
    const char* seedDirectory = getenv("KAVEO_ROM_SEED_DIR");
    if (seedDirectory) {
        writeSeeds(seedDirectory);
        exit(0);
    }
    if (getenv("KAVEO_ROM_SWEEP")) {
        sweepCartridgeTypes();
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PrefixBytes) return 0;
    uint8_t flags = data[0];
    size_t imageSize = (size_t)data[1] | (size_t)data[2] << 8 | (size_t)data[3] << 16;
    size_t rest = size - PrefixBytes;
    if (imageSize > rest) imageSize = rest;
    const uint8_t* imageBytes = data + PrefixBytes;
    runCartridge(imageBytes, imageSize, flags, imageBytes + imageSize, rest - imageSize, FramesToRun);
    return 0;
}
