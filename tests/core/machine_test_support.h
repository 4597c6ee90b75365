// A whole machine for the device tests: power-on state without the frame
// driver, programs from assembled test ROMs or from bytes placed in a ROM
// image, and runs measured in cycles.
#pragma once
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
};

