// Test fixture for the snapshot tests: a fresh save directory as the current
// directory, a machine built like start-up, and helpers for input and files.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "state_machine.h"

class SnapshotTest : public ::testing::Test {
protected:
    StateMachine machine;
    std::string directory;
    char previousDirectory[PATH_MAX] = {};

    void SetUp() override {
        ASSERT_NE(getcwd(previousDirectory, sizeof(previousDirectory)), nullptr);
        char pattern[] = "/tmp/kaveo-snapshots-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_EQ(chdir(directory.c_str()), 0);
    }

    void TearDown() override {
        releaseStateMachine(&machine);
        EXPECT_EQ(chdir(previousDirectory), 0);
        std::string command = "rm -rf '" + directory + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    // A null name builds the 32 KB NOP image.
    void build(const char* romName) {
        std::string path = romName ? stateRomPath(romName) : std::string();
        ASSERT_TRUE(buildStateMachine(&machine, romName ? path.c_str() : nullptr)) << path;
    }

    CPU* cpu() { return machine.cpu; }
    MMU* mmu() { return machine.mmu; }
    DebugState* debug() { return machine.debug; }
    ProgramState* program() { return machine.program; }

    // Sets the action for this pass only: held now, released in the previous frame.
    void press(Action action) { program()->input.thisFrame.actions[action] = true; }
    void release(Action action) { program()->input.thisFrame.actions[action] = false; }
    void pass(uint64_t elapsedMicroseconds) { runPass(&machine, elapsedMicroseconds); }
    // Presses the action for one pass; it counts as released again afterwards.
    void tap(Action action, uint64_t elapsedMicroseconds = 0) {
        press(action);
        pass(elapsedMicroseconds);
        release(action);
        program()->input.lastFrame.actions[action] = false;  // as after a pass with it released
    }

    std::vector<std::string> takeNotifications() {
        std::vector<std::string> texts;
        char text[NotificationTextSize];
        while (takeNotification(&program()->notifications, text, sizeof(text) - 1)) texts.push_back(text);
        return texts;
    }

    std::string slotPath(int32_t slot) {
        return std::string(program()->saveName) + "_" + std::to_string(slot) + ".kvst";
    }
};

inline std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return bytes;
    int c;
    while ((c = fgetc(file)) != EOF) bytes.push_back((uint8_t)c);
    fclose(file);
    return bytes;
}

inline void writeFileBytes(const std::string& path, const uint8_t* bytes, size_t count) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (count) {
        ASSERT_EQ(fwrite(bytes, 1, count, file), count);
    }
    fclose(file);
}

inline bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The whole machine as bytes, for exact before/after comparisons.
struct MachineBytes {
    std::vector<uint8_t> cpu, mmu, cartRAM, soundFrames;
};

inline MachineBytes machineBytes(const CPU* cpu, const MMU* mmu) {
    MachineBytes bytes;
    bytes.cpu.assign((const uint8_t*)cpu, (const uint8_t*)cpu + sizeof(CPU));
    bytes.mmu.assign((const uint8_t*)mmu, (const uint8_t*)mmu + sizeof(MMU));
    if (mmu->cartRAM) bytes.cartRAM.assign(mmu->cartRAM, mmu->cartRAM + mmu->cartRAMSize);
    const uint8_t* frames = (const uint8_t*)mmu->soundFramesBuffer.data;
    bytes.soundFrames.assign(frames, frames + mmu->soundFramesBuffer.len * 4);
    return bytes;
}

// A rewind queues the frames it kept from where the running ring stands: the
// ring's read and write positions stay the running ring's own. Puts the running
// positions into the expected bytes before a comparison.
inline void takeRunningRingPositions(MachineBytes* expected, const MMU* mmu) {
    MMU* image = (MMU*)expected->mmu.data();
    image->soundFramesBuffer.readIndex = mmu->soundFramesBuffer.readIndex;
    image->soundFramesBuffer.writeIndex = mmu->soundFramesBuffer.writeIndex;
}

inline void expectSameMachine(const MachineBytes& expected, const CPU* cpu, const MMU* mmu) {
    MachineBytes now = machineBytes(cpu, mmu);
    EXPECT_TRUE(now.cpu == expected.cpu) << "CPU differs";
    size_t firstDifference = 0;
    while (firstDifference < now.mmu.size() && now.mmu[firstDifference] == expected.mmu[firstDifference]) firstDifference++;
    EXPECT_TRUE(now.mmu == expected.mmu) << "MMU differs from byte " << firstDifference;
    EXPECT_TRUE(now.cartRAM == expected.cartRAM) << "cart RAM differs";
    EXPECT_TRUE(now.soundFrames == expected.soundFrames) << "sound ring differs";
}
