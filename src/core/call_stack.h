// The call stack the debugger follows while armed.
#pragma once
#include <cstdint>

// The calls the processor is inside, innermost last: CALL, RST and interrupt
// dispatch push a frame; a frame whose stack slot lies below the live SP is
// gone (RET and RETI pop it, and so does code that pops its own return address).
constexpr int MaxCallFrames = 256;
struct CallFrame {
    uint16_t returnAddress;
    uint16_t target;
    uint16_t slot;  // where the return address was pushed
    bool isInterrupt;
};
struct CallStack {
    CallFrame frames[MaxCallFrames];
    int32_t depth;
};
