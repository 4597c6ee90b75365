// Memory stacks carved from one reserved block, growable arrays and the heap
// wrappers that end the program when memory runs out.
#include "foundation/memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "foundation/report.h"

static MemoryBlock* processBlock;
static MemoryStack* processGeneral;

// Every allocation starts on this boundary so records pushed after an odd-sized
// string are still properly aligned for their fields.
constexpr uintptr_t StackAlignment = 16;

// Rounds current up to the next multiple of 16 but does not run past the end. With current 5 bytes
// before an aligned end, the result is the end itself, leaving zero bytes.
static uint8_t* alignedStart(const MemoryStack* stack) {
    uintptr_t current = (uintptr_t)stack->current;
    uintptr_t aligned = (current + StackAlignment - 1) & ~(StackAlignment - 1);
    uintptr_t end = (uintptr_t)stack->base + (uintptr_t)stack->size;
    return (uint8_t*)(aligned < end ? aligned : (current > end ? current : end));
}

// The general stack's record is padded so that the stacks begin on the boundary.
constexpr size_t GeneralRecordSpace = (sizeof(MemoryStack) + StackAlignment - 1) & ~(StackAlignment - 1);
// The mapping is page-aligned, so a header that is a multiple of 16 keeps what follows aligned
// too. With 64-bit pointers, the 32-byte block header and the 40-byte stack record padded to 48
// put the first stack 80 bytes in.
static_assert(sizeof(MemoryBlock) % StackAlignment == 0);

bool reserveMemory(int64_t totalSize, int64_t generalSize) {
    if (totalSize < 0 || generalSize < 0) return false;
    size_t bytes = sizeof(MemoryBlock) + GeneralRecordSpace + (size_t)totalSize;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;

    MemoryBlock* block = (MemoryBlock*)mapped;
    block->base = (uint8_t*)mapped;
    block->next = block->base + sizeof(MemoryBlock);
    // Both headers are counted in size, so once next has passed them exactly totalSize bytes
    // remain for stacks.
    block->size = totalSize + (int64_t)sizeof(MemoryBlock) + (int64_t)GeneralRecordSpace;
    block->general = nullptr;

    MemoryStack* general = (MemoryStack*)block->next;
    block->next += GeneralRecordSpace;
    // createMemoryStack carves from processBlock, so this must be set before the call below.
    processBlock = block;
    createMemoryStack(generalSize, "general", general);
    block->general = general;
    // Published only once the stack is usable. Until then reportError finds no general stack and
    // formats its text in the C heap.
    processGeneral = general;
    return true;
}

// Takes the next size bytes of the process block. Nothing hands them back to the block, and a
// request that does not fit ends the program.
void createMemoryStack(int64_t size, const char* name, MemoryStack* stack) {
    MemoryBlock* block = processBlock;
    int64_t bytesLeft = block ? (int64_t)(block->base + block->size - block->next) : 0;
    if (!block || size < 0 || size > bytesLeft) {
        reportError("Out of memory while creating memory stack! Request size %zd, bytes left: %zd Exiting...",
                    (ssize_t)size, (ssize_t)bytesLeft);
        exit(1);
    }
    int i = 0;
    // At most 7 characters are kept so that name ends in a NUL. "general" fits exactly, and a null
    // name gives an empty one.
    for (; i < 7 && name && name[i]; i++) stack->name[i] = name[i];
    for (; i < 8; i++) stack->name[i] = 0;
    stack->base = block->next;
    stack->current = block->next;
    stack->size = size;
    block->next += size;
    stack->initialized = true;
}

// Does not touch the process block, so it works before reserveMemory and a refusal is left to the
// caller.
bool reserveOwnMemoryStack(int64_t size, const char* name, MemoryStack* stack) {
    if (size <= 0) return false;
    void* mapped = mmap(nullptr, (size_t)size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return false;
    int i = 0;
    for (; i < 7 && name && name[i]; i++) stack->name[i] = name[i];
    for (; i < 8; i++) stack->name[i] = 0;
    stack->base = (uint8_t*)mapped;
    stack->current = stack->base;
    stack->size = size;
    stack->initialized = true;
    return true;
}

void releaseOwnMemoryStack(MemoryStack* stack) {
    // Only for stacks from reserveOwnMemoryStack; on a carved stack this would unmap part of the
    // shared block. The clearing below makes a second release do nothing.
    if (stack->initialized && stack->base) munmap(stack->base, (size_t)stack->size);
    *stack = {};
}

int64_t stackBytesLeft(const MemoryStack* stack) {
    return stack->size - (int64_t)(alignedStart(stack) - stack->base);
}

// Bumps current past the new bytes. After a 5-byte push at an aligned base, the next push starts
// at base + 16. Without zero, the bytes may still hold data from before an earlier pop.
void* pushSize(MemoryStack* stack, int64_t size, bool zero) {
    uint8_t* result = alignedStart(stack);
    // Compared as counts, not pointers, so a huge or negative request cannot wrap.
    if (size < 0 || size > stack->size - (int64_t)(result - stack->base)) {
        // reportError would format its text on the general stack, which may be the one that is
        // full, and so come back here.
        showMessageDirect("Ran out of bump allocator memory! Exiting...");
        exit(1);
    }
    stack->current = result + size;
    if (zero) zeroMemory(result, size);
    return result;
}

// Frees the allocation at mark together with everything pushed after it. A null mark leaves the
// stack as it is.
void popTo(MemoryStack* stack, void* mark) {
    if (mark) stack->current = (uint8_t*)mark;
}

// Copies nothing: a mark that came from pushSize is already aligned, so the new push returns the
// same address with the old contents in place. The allocation must be the newest on the stack, or
// later ones get overlapped.
void* resizeTop(void* mark, MemoryStack* stack, int64_t newSize) {
    popTo(stack, mark);
    return pushSize(stack, newSize, false);
}

MemoryBlock* currentMemoryBlock() { return processBlock; }
MemoryStack* generalStack() { return processGeneral; }

void* generalAlloc(size_t size, bool zero) { return pushSize(processGeneral, (int64_t)size, zero); }
void* generalAllocUnzeroed(size_t size) { return pushSize(processGeneral, (int64_t)size, false); }
void generalFree(void* address) { popTo(processGeneral, address); }
void* generalResize(void* header, size_t newSize) { return resizeTop(header, processGeneral, (int64_t)newSize); }

void* heapAllocOrExit(size_t size) {
    // malloc(0) may return null, which would look like running out of memory, so at least one byte
    // is requested.
    void* result = malloc(size ? size : 1);
    if (!result) {
        reportError("Ran out of memory trying to malloc %zu bytes! Exiting...", size);
        exit(1);
    }
    return result;
}

void* heapReallocOrExit(void* address, size_t size) {
    void* result = realloc(address, size ? size : 1);
    if (!result) {
        reportError("Ran out of memory trying to realloc %zu bytes! Exiting...", size);
        exit(1);
    }
    return result;
}

TempMemory beginTempMemory(MemoryStack* stack, void* mark) { return TempMemory{stack, mark}; }
void endTempMemory(TempMemory scope) { popTo(scope.stack, scope.mark); }

void zeroMemory(void* address, int64_t byteCount) {
    if (byteCount > 0) memset(address, 0, (size_t)byteCount);
}

// Capacity goes to twice the old plus one, with a floor of 16 and never below minCapacity: an
// empty array gets 16, then 33, then 67. With the general pair, the array must be the top
// allocation of its stack.
void* arrayGrow(AllocFunction alloc, ResizeFunction resize, void* handle, int64_t minCapacity,
                int64_t elementSize) {
    int64_t oldCapacity = arrayCapacity(handle);
    int64_t newCapacity = 2 * oldCapacity + 1;
    if (minCapacity > newCapacity) newCapacity = minCapacity;
    if (newCapacity < 16) newCapacity = 16;
    size_t byteCount = (size_t)(newCapacity * elementSize) + sizeof(ArrayHeader);
    ArrayHeader* header;
    if (handle) {
        header = (ArrayHeader*)resize(arrayHeaderOf(handle), byteCount);
    } else {
        header = (ArrayHeader*)alloc(byteCount);
        // Only a new header needs its count set; a resize carries the old count over with the
        // elements.
        header->count = 0;
    }
    header->capacity = newCapacity;
    return header + 1;
}
