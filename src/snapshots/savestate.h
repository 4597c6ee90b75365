// The save-state file format: one serializer per record serves both
// directions, so saving and loading walk the same fields in the same order.
#pragma once
#include <cstdint>
#include <cstdio>

struct CPU;
struct MMU;
struct HardwareTiming;

// Version 2 appends the STOP state and the serial port after everything
// version 1 holds, so a reader of version 1 still finds all its fields;
// version 3 appends the timing model and the hardware model's device state.
constexpr int32_t SaveStateVersion = 3;
// Files of a later version are read as this version's fields; earlier ones (0 or
// negative) hold nothing this program could restore and are refused.
constexpr int32_t FirstSaveStateVersion = 1;
constexpr int32_t StopAndSerialVersion = 2;
constexpr int32_t TimingModelVersion = 3;

struct SaveStateStream {
    bool isWriting;
    int32_t version;  // SaveStateVersion when saving; when loading, the value read from the file
    FILE* file;
    // Optional: the file offset at the start of every field is appended here
    // (up to fieldOffsetCapacity entries). Tests use it to cut files at field edges.
    int64_t* fieldOffsets;
    int64_t fieldOffsetCount;
    int64_t fieldOffsetCapacity;
};

// FileResultCode values. Writes size bytes from target when writing, otherwise
// reads size bytes into target, or into scratch that is thrown away when
// discardOnRead is set.
// FileResultCode for a failed stream transfer, from errno.
int32_t fileResultForStreamError(int error);
int32_t serializeField(void* target, int64_t size, SaveStateStream* stream, bool discardOnRead);
int32_t serializeArray(void* target, int64_t count, int64_t elementSize, SaveStateStream* stream);
int32_t serializeCPU(CPU* cpu, SaveStateStream* stream);
int32_t serializeMMU(MMU* mmu, SaveStateStream* stream);
// The fields after the MMU, at the end of the file: the STOP state and the
// serial port. A file of an earlier version loads them as a machine that is not
// stopped and has no transfer under way.
int32_t serializeLaterFields(CPU* cpu, MMU* mmu, SaveStateStream* stream);
// Last: the timing model (a TimingModel) and the hardware model's device state
// (zeroed and not used in the specified model). An earlier file loads as the
// specified model.
int32_t serializeTimingModel(int32_t* model, HardwareTiming* hardware, SaveStateStream* stream);
// The same check for them.
bool isLoadedTimingModelSound(int32_t model, const HardwareTiming* hardware);

// After the fields of a state are read and before the load is accepted: true when
// every value that indexes memory or drives a loop is one the running machine can
// reach. Logs the first field that is not. Reads the bytes of bool fields as bytes,
// so it is safe on whatever a file put there.
bool isLoadedStateSound(const CPU* cpu, const MMU* mmu);

// The whole load of a state from an open stream into the running machine
// (version, title, CPU, MMU, checks, battery file). 0 restored, 2 not restored;
// on 2 the machine is exactly as before. gameTitle is the running cartridge's
// GameTitle (17 bytes); a file may also hold it as earlier versions wrote it for
// paths ('/' and leading dots as '_', "untitled" for an empty title).
int32_t loadStateFromFile(CPU* cpu, MMU* mmu, const char* gameTitle, FILE* file);
// Writes version, title (the GameTitle's bytes exactly), CPU and MMU; FileResultCode of the first failure.
int32_t saveStateToFile(CPU* cpu, MMU* mmu, const char* gameTitle, FILE* file);
