// Base64 (RFC 4648, with padding), as the protocol carries memory.
#pragma once
#include <cstdint>

// The text of size bytes, in memory from the process heap (free it).
char* encodeBase64(const uint8_t* data, int64_t size);
// Decodes into data (room for maxSize bytes); -1 for text that is not base64.
int64_t decodeBase64(const char* text, uint8_t* data, int64_t maxSize);
