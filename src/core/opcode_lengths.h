// How many bytes each instruction occupies, by its first byte.
#pragma once
#include <cstdint>

// 1, 2 or 3. The 0xCB prefix counts 2 (prefix and operation byte). The eleven
// undefined opcodes count 1, as a listing shows them, although the processor
// stops on them and leaves PC where it is.
int instructionLength(uint8_t opcode);
