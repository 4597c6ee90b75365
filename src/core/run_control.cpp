// Run controls (Step Over, Step Out, Run to Here, Step Frame) as temporary stop
// conditions of the per-instruction path, and the homebrew conventions a
// program uses to talk to its debugger: LD B,B stops, LD D,D leaves a message.
#include <bit>
#include <cstring>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "core/lcd.h"
#include "core/mmu.h"
#include "core/step.h"

namespace {

constexpr int64_t CyclesPerFrameWithLCDOff = 70224;

bool isReturn(uint8_t op) { return op == 0xC9 || op == 0xD9 || op == 0xC0 || op == 0xC8 || op == 0xD0 || op == 0xD8; }

// The flag a conditional CALL tests, taken or not.
bool callConditionHolds(uint8_t op, uint8_t flags) {
    switch (op) {
    case 0xC4: return !(flags & FlagZ);
    case 0xCC: return (flags & FlagZ) != 0;
    case 0xD4: return !(flags & FlagC);
    case 0xDC: return (flags & FlagC) != 0;
    default: return op == 0xCD;
    }
}

void endRunControl(DebugState* debug) {
    debug->runControl.kind = RunControlNone;
    debug->runControlStop.breakpointType = BreakpointRunControlEnd;
    debug->runControlStop.active = true;
    if (!debug->hitBreakpoint) debug->hitBreakpoint = &debug->runControlStop;
}

}  // namespace

bool startStepOver(const CPU* cpu, const MMU* mmu, DebugState* debug) {
    uint8_t op = peekByte(cpu->PC, mmu);
    bool isCall = (op == 0xCD || op == 0xC4 || op == 0xCC || op == 0xD4 || op == 0xDC) && callConditionHolds(op, cpu->F);
    bool isRestart = (op & 0xC7) == 0xC7;
    if (!isCall && !isRestart) return false;
    debug->runControl = {};
    debug->runControl.kind = RunControlStepOver;
    debug->runControl.targetAddress = (uint16_t)(cpu->PC + (isCall ? 3 : 1));
    debug->runControl.startSP = cpu->SP;
    return true;
}

void startStepOut(const CPU* cpu, DebugState* debug) {
    debug->runControl = {};
    debug->runControl.kind = RunControlStepOut;
    debug->runControl.startSP = cpu->SP;
}

void startRunToHere(DebugState* debug, uint16_t address, int32_t bank) {
    debug->runControl = {};
    debug->runControl.kind = RunControlRunToHere;
    debug->runControl.targetAddress = address;
    debug->runControl.targetBank = bank;
}

void startStepFrame(const MMU* mmu, DebugState* debug) {
    debug->runControl = {};
    debug->runControl.kind = RunControlStepFrame;
    debug->runControl.cyclesLeft = CyclesPerFrameWithLCDOff;
    // Already in VBlank: the next one is wanted, so its start must be seen.
    debug->runControl.reached = mmu->lcd.isEnabled && mmu->lcd.mode == VBlank;
}

void cancelRunControl(DebugState* debug) { debug->runControl.kind = RunControlNone; }

void checkRunControl(uint16_t pcBefore, uint16_t spBefore, const CPU* cpu, const MMU* mmu, DebugState* debug) {
    RunControl* control = &debug->runControl;
    control->instructionsRun++;
    // A breakpoint, LD B,B or an undefined opcode ends the control early.
    if (cpu->didHitIllegalOpcode || debug->hitBreakpoint) {
        control->kind = RunControlNone;
        return;
    }
    switch (control->kind) {
    case RunControlStepOver:
        if (!cpu->isHalted && cpu->PC == control->targetAddress && cpu->SP == control->startSP) endRunControl(debug);
        break;
    case RunControlStepOut:
        // A return that pops its own address: SP up by two past where the routine began.
        if (isReturn(peekByte(pcBefore, mmu)) && cpu->SP == (uint16_t)(spBefore + 2) && cpu->SP > control->startSP) {
            endRunControl(debug);
        }
        break;
    case RunControlRunToHere:
        if (!cpu->isHalted && cpu->PC == control->targetAddress && bankMatches(control->targetBank, cpu->PC, mmu)) {
            endRunControl(debug);
        }
        break;
    case RunControlStepFrame:
        if (mmu->lcd.isEnabled) {
            // `reached` here means "still in the VBlank the control began in".
            bool inVBlank = mmu->lcd.mode == VBlank;
            if (inVBlank && !control->reached) {
                endRunControl(debug);
            } else {
                control->reached = inVBlank;
            }
        } else {
            control->reached = false;
            control->cyclesLeft -= cpu->instructionCycles;
            if (control->cyclesLeft <= 0) endRunControl(debug);
        }
        break;
    default: break;
    }
}

bool stopAtSourceBreakpoint(DebugState* debug) {
    if (debug->hitBreakpoint) return false;
    debug->sourceStop.breakpointType = BreakpointSource;
    debug->sourceStop.active = true;
    debug->hitBreakpoint = &debug->sourceStop;
    debug->runControl.kind = RunControlNone;
    // The step loops leave after this instruction at the pending stop; the
    // fast loop at its limit, which the caller moves.
    return true;
}

void takeDebugMessage(uint16_t pc, const MMU* mmu, DebugState* debug) {
    // 52 18 nn 64 64 00 00, then nn - 4 bytes of text that the JR skips.
    uint8_t length = peekByte((uint16_t)(pc + 2), mmu);
    if (peekByte((uint16_t)(pc + 1), mmu) != 0x18 || length < 4 || length > 0x7F ||
        peekByte((uint16_t)(pc + 3), mmu) != 0x64 || peekByte((uint16_t)(pc + 4), mmu) != 0x64 ||
        peekByte((uint16_t)(pc + 5), mmu) != 0x00 || peekByte((uint16_t)(pc + 6), mmu) != 0x00) {
        return;
    }
    char text[MaxMessageLength + 1];
    int32_t count = length - 4;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t byte = peekByte((uint16_t)(pc + 7 + i), mmu);
        text[i] = byte >= 0x20 && byte < 0x7F ? (char)byte : '.';
    }
    text[count] = 0;
    addMessage(debug, text);
}

void addMessage(DebugState* debug, const char* text) {
    MessageLog* log = &debug->messages;
    char* slot = log->text[log->writeIndex];
    size_t length = strnlen(text, MaxMessageLength);
    memcpy(slot, text, length);
    slot[length] = 0;
    log->writeIndex = (log->writeIndex + 1) % MaxMessages;
    if (log->count < MaxMessages) log->count++;
    log->total++;
}

namespace {

void pushCallFrame(CallStack* stack, uint16_t returnAddress, uint16_t target, uint16_t slot, bool isInterrupt) {
    if (stack->depth == MaxCallFrames) {
        // Deeper than any real program keeps: the oldest frame goes.
        memmove(&stack->frames[0], &stack->frames[1], sizeof(CallFrame) * (MaxCallFrames - 1));
        stack->depth--;
    }
    stack->frames[stack->depth++] = {returnAddress, target, slot, isInterrupt};
}

// A CALL or RST at pc, run with SP at sp, that pushed its return address.
void noteCall(CallStack* stack, uint8_t op, uint16_t pc, uint16_t sp, const CPU* after) {
    bool isCall = op == 0xCD || op == 0xC4 || op == 0xCC || op == 0xD4 || op == 0xDC;
    bool isRestart = (op & 0xC7) == 0xC7;
    uint16_t slot = (uint16_t)(sp - 2);
    if (isCall && after->SP == slot) {
        pushCallFrame(stack, (uint16_t)(pc + 3), after->PC, slot, false);
    } else if (isRestart && after->SP == slot) {
        pushCallFrame(stack, (uint16_t)(pc + 1), (uint16_t)(op & 0x38), slot, false);
    }
}

}  // namespace

void beforeCallStackStep(const CPU* cpu, const MMU* mmu, CallStackStep* step) {
    step->pc = cpu->PC;
    step->sp = cpu->SP;
    step->halted = cpu->isHalted;
    step->opcode = peekByte(cpu->PC, mmu);
    uint8_t pending = (uint8_t)(mmu->enabledInterrupts & mmu->requestedInterrupts & 0x1F);
    step->dispatchVector = cpu->enableInterrupts && pending ? 0x40 + std::countr_zero(pending) * 8 : -1;
}

void afterCallStackStep(const CallStackStep* step, const CPU* cpu, const MMU* mmu, DebugState* debug) {
    CallStack* stack = &debug->callStack;
    if (step->dispatchVector >= 0) {
        uint16_t slot = (uint16_t)(step->sp - 2);
        pushCallFrame(stack, step->pc, (uint16_t)step->dispatchVector, slot, true);
        // Unless a breakpoint stopped it at the vector, the handler's first instruction ran too.
        if (!(cpu->PC == step->dispatchVector && cpu->SP == slot)) {
            noteCall(stack, peekByte((uint16_t)step->dispatchVector, mmu), (uint16_t)step->dispatchVector, slot, cpu);
        }
    } else if (!step->halted) {
        noteCall(stack, step->opcode, step->pc, step->sp, cpu);
    }
    while (stack->depth > 0 && stack->frames[stack->depth - 1].slot < cpu->SP) stack->depth--;
}
