// Memory stacks carved from one reserved block, growable arrays and the heap
// wrappers that end the program when memory runs out.
#pragma once
#include <cstddef>
#include <cstdint>

struct MemoryStack {
    uint8_t* base;
    uint8_t* current;
    int64_t size;
    char name[8];
    bool initialized;
};

struct MemoryBlock {
    uint8_t* next;
    uint8_t* base;
    int64_t size;
    MemoryStack* general;
};

// Ending the scope moves the stack back to the mark.
struct TempMemory {
    MemoryStack* stack;
    void* mark;
};

// Stands immediately in front of element 0 of every growable array and string.
struct ArrayHeader {
    int64_t count;
    int64_t capacity;
};

using AllocFunction = void* (*)(size_t size);
using ResizeFunction = void* (*)(void* header, size_t newSize);

constexpr int64_t TotalMemorySize = 0x3C00000;
constexpr int64_t GeneralStackSize = 0x3200000;
constexpr int64_t FileMemStackSize = 0xA00000;

bool reserveMemory(int64_t totalSize, int64_t generalSize);
void createMemoryStack(int64_t size, const char* name, MemoryStack* stack);
void* pushSize(MemoryStack* stack, int64_t size, bool zero);
void popTo(MemoryStack* stack, void* mark);
void* resizeTop(void* mark, MemoryStack* stack, int64_t newSize);
// Bytes the next push may take without ending the program.
int64_t stackBytesLeft(const MemoryStack* stack);

// A stack with a mapping of its own, for a large store that comes and goes
// (its pages are taken as they are first written); false when the system
// refuses the mapping. Released, it gives every byte back.
bool reserveOwnMemoryStack(int64_t size, const char* name, MemoryStack* stack);
void releaseOwnMemoryStack(MemoryStack* stack);

MemoryBlock* currentMemoryBlock();
MemoryStack* generalStack();

// The general pair. generalAllocUnzeroed is the AllocFunction form of generalAlloc.
void* generalAlloc(size_t size, bool zero);
void* generalAllocUnzeroed(size_t size);
void generalFree(void* address);
void* generalResize(void* header, size_t newSize);

// The heap pair.
void* heapAllocOrExit(size_t size);
void* heapReallocOrExit(void* address, size_t size);

TempMemory beginTempMemory(MemoryStack* stack, void* mark);
void endTempMemory(TempMemory scope);

void zeroMemory(void* address, int64_t byteCount);

void* arrayGrow(AllocFunction alloc, ResizeFunction resize, void* handle, int64_t minCapacity,
                int64_t elementSize);

inline ArrayHeader* arrayHeaderOf(const void* handle) {
    return handle ? (ArrayHeader*)((uint8_t*)handle - sizeof(ArrayHeader)) : nullptr;
}
inline int64_t arrayCount(const void* handle) { return handle ? arrayHeaderOf(handle)->count : 0; }
inline int64_t arrayCapacity(const void* handle) { return handle ? arrayHeaderOf(handle)->capacity : 0; }

// Appends one element, growing by the rule of arrayGrow; returns the (possibly moved) handle.
template <typename T>
T* arrayPush(AllocFunction alloc, ResizeFunction resize, T* handle, const T& value) {
    int64_t count = arrayCount(handle);
    if (arrayCapacity(handle) < count + 1) {
        handle = (T*)arrayGrow(alloc, resize, handle, count + 1, (int64_t)sizeof(T));
    }
    handle[count] = value;
    arrayHeaderOf(handle)->count = count + 1;
    return handle;
}
