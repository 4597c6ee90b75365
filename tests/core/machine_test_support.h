// A whole machine for the device tests: power-on state without the frame
// driver, programs from assembled test ROMs or from bytes placed in a ROM
// image, runs measured in cycles or frames, and golden-picture comparison.
#pragma once
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <string>

#include "core/cartridge.h"
#include "core/sound.h"
#include "core/step.h"
#include "core_test_support.h"

constexpr int64_t TestSoundRingLength = 4096;

// The shared test machine plus a sound ring, a drain for it and a scope that
// gives every record back when the test ends.
struct DeviceTestMachine {
    GeneralStackScope scope;
    TestMachine machine = makeTestMachine();
    CPU* cpu = machine.cpu;
    MMU* mmu = machine.mmu;
    DebugState* debug = machine.debug;
    uint32_t* soundFrames = (uint32_t*)pushSize(scope.stack, TestSoundRingLength * 4, true);

    DeviceTestMachine() { giveSoundRing(); }

    void giveSoundRing() {
        SoundFramesBuffer* ring = &mmu->soundFramesBuffer;
        if (!ring->data) ring->data = (uint32_t*)pushSize(scope.stack, TestSoundRingLength * 4, true);
        ring->len = TestSoundRingLength;
        ring->readIndex = ring->writeIndex = ring->numItemsQueued = 0;
    }

    // A 32 KB image without bank controller; the program is placed at 0x0100.
    void useProgram(std::initializer_list<uint8_t> program) {
        uint8_t* rom = mmu->romData ? mmu->romData : mapBlankRom(&machine, 0x8000);
        uint16_t address = 0x0100;
        for (uint8_t byte : program) rom[address++] = byte;
    }

    bool loadRom(const char* name) {
        std::string path = std::string(KAVEO_ROM_DIR) + "/" + name + ".gb";
        uint32_t* ring = mmu->soundFramesBuffer.data;
        if (!mapRomFile(&machine, path.c_str())) return false;
        resetTestMachine(&machine);
        mmu->soundFramesBuffer.data = ring;
        giveSoundRing();
        return true;
    }

    void step() {
        stepInstruction(cpu, mmu, debug, 50);
        // The front end drains the ring every host frame; a test drains it when half full.
        if (mmu->soundFramesBuffer.numItemsQueued > TestSoundRingLength / 2) drainSound();
    }

    int64_t drainSound() { return takeSoundFrames(mmu->soundFramesBuffer.numItemsQueued, mmu, soundFrames); }

    // Runs whole steps until at least the given cycles have passed; returns the cycles run.
    int64_t runCycles(int64_t cycles) {
        int64_t run = 0;
        while (run < cycles) {
            step();
            run += cpu->instructionCycles;
        }
        return run;
    }

    // The test ROMs report through LD B,B: B, C, D, E, H, L = 3, 5, 8, 13, 21, 34 is a pass.
    bool runUntilLdBB(int64_t maxFrames) {
        for (int64_t cycles = 0; cycles < maxFrames * CyclesPerFrame;) {
            if (readByte(cpu->PC, mmu) == 0x40 && !cpu->isHalted) return true;
            step();
            cycles += cpu->instructionCycles;
        }
        return false;
    }
};

inline void expectLdBBPass(const CPU* cpu) {
    uint8_t got[6] = {cpu->B, cpu->C, cpu->D, cpu->E, cpu->H, cpu->L};
    const uint8_t pass[6] = {3, 5, 8, 13, 21, 34};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(got[i], pass[i]) << "register " << "BCDEHL"[i] << "; A (the failed check) = " << int(cpu->A);
    }
}

inline std::string goldenPath(const char* name) {
    return std::string(KAVEO_TEST_SOURCE_DIR) + "/golden/" + name + ".png";
}

// Compares the shown frame with tests/golden/<name>.png (greys FF, AA, 55, 00 for
// shades 0 to 3). With KAVEO_WRITE_GOLDEN=1 in the environment the picture is
// written instead, for review by eye before it is committed.
inline void expectPicture(const LCD* lcd, const char* name) {
    static const uint8_t greys[4] = {0xFF, 0xAA, 0x55, 0x00};
    std::string path = goldenPath(name);
    uint8_t shown[ScreenPixels];
    for (int i = 0; i < ScreenPixels; i++) shown[i] = lcd->isEnabled ? (uint8_t)(lcd->screen[i] & 3) : 0;
    const char* write = getenv("KAVEO_WRITE_GOLDEN");
    if (write && write[0] == '1') {
        uint8_t pixels[ScreenPixels];
        for (int i = 0; i < ScreenPixels; i++) pixels[i] = greys[shown[i]];
        ASSERT_NE(stbi_write_png(path.c_str(), ScreenWidth, ScreenHeight, 1, pixels, ScreenWidth), 0) << path;
        return;
    }
    int width = 0, height = 0, channels = 0;
    uint8_t* golden = stbi_load(path.c_str(), &width, &height, &channels, 1);
    ASSERT_NE(golden, nullptr) << "cannot read " << path;
    ASSERT_EQ(width, ScreenWidth);
    ASSERT_EQ(height, ScreenHeight);
    int differing = 0, first = -1;
    for (int i = 0; i < ScreenPixels; i++) {
        int shade = (255 - golden[i] + 42) / 85;
        if (shade != shown[i]) {
            if (first < 0) first = i;
            differing++;
        }
    }
    stbi_image_free(golden);
    EXPECT_EQ(differing, 0) << name << ": first difference at x " << first % ScreenWidth << ", y "
                            << first / ScreenWidth;
}
