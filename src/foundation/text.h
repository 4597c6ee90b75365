// Growable strings and the small string, byte, UTF-8 and hash helpers.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "foundation/memory.h"

// The attribute makes the compiler check the arguments from the fifth on against the format in the
// fourth.
char* stringAppendFormat(AllocFunction alloc, ResizeFunction resize, char* handle, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
char* stringAppendFormatV(AllocFunction alloc, ResizeFunction resize, char* handle, const char* format,
                          va_list args);
// Growing can move the string, so callers must store the returned handle over the one they passed.
char* stringAppend(AllocFunction alloc, ResizeFunction resize, char* handle, const char* text);

int32_t stringLength(const char* text);
// Use this instead of stringLength where the buffer may lack a NUL.
int64_t stringLengthBounded(const char* text, int64_t limit);
bool stringIsEmpty(const char* text);
void stringCopyBounded(const char* source, char* destination, int64_t n);
bool stringEqualsBounded(const char* a, const char* b, int64_t n);
bool stringFindIgnoringCase(const char* needle, const char* text, int64_t textBufferSize);
void copyMemory(const void* source, void* destination, int64_t n);

// The result holds up to four bytes, in the packing that utf8Decode takes.
uint64_t utf8Encode(uint32_t codePoint);
uint32_t utf8Decode(uint32_t packedBytes);
bool isBitSet(int bitNumber, uint8_t byte);
void clearBit(int bitNumber, uint8_t* byte);
uint64_t hashMix64(uint64_t x);
