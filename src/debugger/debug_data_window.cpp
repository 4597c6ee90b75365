// "Debug data": registers, timer and clock, LCD, bank state, the buttons that
// open the other windows, the debug controls and the sound controls.
#include <imgui.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/hardware_timing.h"
#include "core/inspect.h"
#include "core/mmu.h"
#include "core/step.h"
#include "core/register_table.h"
#include "debugger/address_parser.h"
#include "debugger/interface_data.h"
#include "debugger/debugger_interface.h"
#include "debugger/inspection_windows.h"
#include "debugger/labels.h"
#include "debugger/widgets.h"
#include "snapshots/frame.h"
#include "snapshots/program_state.h"

namespace {

// Draws the "Debug data" window afresh on each pass, reading the machine's state straight from the
// CPU, MMU and DebugState rather than keeping a copy. Each collapsible section has a function that
// runs only while its header is open. The display functions only read; the register fields, debug
// controls and sound controls write back in the same pass, so rows drawn after a click can already
// show its effect. The other windows are opened by setting show flags in DebugState, which
// buildDebuggerInterface tests once this window is built. Positions noted along the way tell
// placeNewWindow which part of the display to leave free.
const char* yesNo(bool value) { return value ? "true" : "false"; }

// Draws name after the end of the text just shown, whose last line is
// "\t" + lastLine, leaving the text itself as it is.
void showBesideLastLine(const char* lastLine, const char* name) {
    // Room for the tab, the 31 characters showCpu's instruction buffer can hold, and the
    // terminator; longer text would be cut and measured too short.
    char shown[40];
    snprintf(shown, sizeof shown, "\t%s", lastLine);
    // These are the bounds of the item drawn last, so the call must come directly after the text
    // it annotates.
    ImVec2 textMin = ImGui::GetItemRectMin();
    ImVec2 textMax = ImGui::GetItemRectMax();
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImVec2 after(textMin.x + ImGui::CalcTextSize(shown).x + spacing, textMax.y - ImGui::GetTextLineHeight());
    // Drawing the name moves the layout cursor, so its place is saved here and put back
    // afterwards; the next row then starts where it would have without a name.
    ImVec2 below = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(after);
    debugTextColoured(LabelColour, "%s", name);
    ImGui::SetCursorScreenPos(below);
}

void showCpu(const CPU* cpu, const MMU* mmu, uint64_t elapsedMicroseconds) {
    debugText("A: %X B: %X C: %X D: %X", cpu->A, cpu->B, cpu->C, cpu->D);
    debugText("E: %X F: %X H: %X L: %X", cpu->E, cpu->F, cpu->H, cpu->L);
    debugText("PC: %X SP: %X", cpu->PC, cpu->SP);
    // The flags are the top four bits of F: 0xB0 shows Z 1, N 0, H 1, C 1.
    debugText("Z: %d N: %d H: %d C %d", (cpu->F >> 7) & 1, (cpu->F >> 6) & 1, (cpu->F >> 5) & 1, (cpu->F >> 4) & 1);
    debugText("Next instruction to execute: %X", peekByte(cpu->PC, mmu));
    char instruction[32];
    disassembleInstruction(cpu->PC, mmu, instruction, sizeof instruction);
    // The instruction must stay alone on the last line behind one tab, because showBesideLastLine
    // measures exactly that string to find where the name goes.
    debugText("Disassembled instruction:\n\t%s", instruction);
    if (const Symbol* target = currentTargetLabel(interfaceLabels(), cpu->PC, mmu)) {
        showBesideLastLine(instruction, target->name);
    }
    debugText("All Interrupts Enabled: %s", yesNo(cpu->enableInterrupts));
    uint8_t enabled = mmu->enabledInterrupts;
    // Pending means both enabled and requested: enabled 0x05 with requested 0x06 gives 0x04, so
    // only Timer shows true. The master switch shown above plays no part, so an interrupt can be
    // listed here while enableInterrupts is false.
    uint8_t pending = (uint8_t)(enabled & mmu->requestedInterrupts);
    debugText("Interrupts enabled: VBlank: %s, LCD: %s, Timer: %s", yesNo(enabled & 1), yesNo(enabled & 2),
              yesNo(enabled & 4));
    debugText("Interrupts to service: VBlank: %s, LCD: %s, Timer: %s", yesNo(pending & 1), yesNo(pending & 2),
              yesNo(pending & 4));
    debugText("Is halted: %s", yesNo(cpu->isHalted));
    debugText("Is stopped: %s", yesNo(cpu->isStopped));
    // A pass that took no time ran no cycles either.
    double seconds = (double)elapsedMicroseconds / 1000000.0;
    // Cycles of this frame over the pass's real time: 80000 cycles in 20000 microseconds show as
    // 4000000 per second.
    debugText("Clock speed: %f cycles", seconds > 0 ? (double)cpu->cyclesThisFrame / seconds : 0.0);
    debugText("Total Cycles: %lld", (long long)cpu->totalCycles);
}

// One register's field: its value when not being typed into; Enter writes what was typed.
void registerField(CPU* cpu, DebugState* debug, const RegisterEntry* entry) {
    // One hex digit per four bits: two for an 8-bit register, four for SP and PC. The count sets
    // the format, the field's width and the typing limit.
    int digits = entry->width / 4;
    // Four digits and the terminator, the longest case. The size passed to the input field is
    // digits + 1, so an 8-bit register takes no more than two digits and the value fits its width.
    char text[5];
    snprintf(text, sizeof text, digits == 4 ? "%04X" : "%02X", (unsigned)entry->read(cpu));
    char label[16];
    // Dear ImGui shows only what precedes "##" but uses the whole label as the identifier, so the
    // suffix keeps these fields apart from other widgets with the same visible name.
    snprintf(label, sizeof label, "%s##edit", entry->name);
    ImGui::PushItemWidth(ImGui::CalcTextSize("F").x * (float)digits + ImGui::GetStyle().FramePadding.x * 2);
    if (debugInputText(label, text, (size_t)digits + 1,
                       ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue |
                           ImGuiInputTextFlags_AutoSelectAll)) {
        uint32_t value = 0;
        // Text that does not parse leaves the register as it was, and the next pass fills the
        // field from the register again.
        if (parseHexNumber(text, digits, &value)) {
            setRegister(cpu, debug, entry->name, (uint16_t)value);
            debug->refreshDisassembly = true;
        }
    }
    // Balances the push above on every path; a width left on the stack would also apply to later
    // widgets.
    ImGui::PopItemWidth();
}

// Every register and flag, while paused; an edit ends the recording (Back stops there).
void showEdit(CPU* cpu, DebugState* debug) {
    if (!cpu->isPaused) {
        debugText("Pause to edit registers.");
        return;
    }
    // The eight 8-bit registers, four a row, then SP and PC.
    int shown = 0;
    for (const RegisterEntry& entry : RegisterTable) {
        if (entry.width != 8) continue;
        // The count is tested before it grows, so registers 0 and 4 start a row and the others
        // join the one before.
        if (shown++ % 4 != 0) ImGui::SameLine();
        registerField(cpu, debug, &entry);
    }
    // The lookup's result is used unchecked here and for PC, so RegisterTable must keep entries
    // with these names.
    registerField(cpu, debug, findRegister("SP"));
    ImGui::SameLine();
    registerField(cpu, debug, findRegister("PC"));
    const struct {
        const char* label;
        // H and C are also register names, whose fields already use "H##edit" and "C##edit"; the
        // flags need a different suffix or the two widgets would share an identifier.
        uint8_t flag;
    } flags[] = {{"Z##edit", FlagZ}, {"N##edit", FlagN}, {"H##editflag", FlagH}, {"C##editflag", FlagC}};
    for (int i = 0; i < 4; i++) {
        if (i > 0) ImGui::SameLine();
        // A local copy taken from F on each pass; the flag itself changes only through setFlag,
        // when the box is clicked.
        bool isSet = (cpu->F & flags[i].flag) != 0;
        if (debugCheckbox(flags[i].label, &isSet)) setFlag(cpu, debug, flags[i].flag, isSet);
    }
}

void showTimer(const MMU* mmu) {
    debugText("Divider: %d", mmu->divider);
    debugText("Timer: %d, Timer Enabled: %s", mmu->timer, yesNo(mmu->isTimerEnabled));
    debugText("Cycles since last incr %d, Timer increment rate: %d", mmu->cyclesSinceTimerIncrement,
              mmu->timerIncrementRate);
    debugText("Timer Modulo: %d", mmu->timerModulo);
    if (mmu->hasRTC) {
        const RTC* rtc = &mmu->rtc;
        debugText("RTC -- Days High: %d, Days: %d, Hours: %d, Minutes %d, Seconds: %d", rtc->daysHigh, rtc->days,
                  rtc->hours, rtc->minutes, rtc->seconds);
        debugText("Is RTC stopped: %s, Did RTC overflow: %s", yesNo(rtc->isStopped), yesNo(rtc->didOverflow));
        debugText("Latched -- Days: %d, Hours: %d, Minutes %d, Seconds: %d", rtc->latchedDays, rtc->latchedHours,
                  rtc->latchedMinutes, rtc->latchedSeconds);
    }
}

// Any value other than the three named modes reads as HBlank.
const char* modeName(LCDMode mode) {
    switch (mode) {
    case VBlank: return "VBlank";
    case ScanOAM: return "ScanOAM";
    case ScanVRAMAndOAM: return "ScanVRAMAndOAM";
    default: return "HBlank";
    }
}

// The format must hold exactly four %d, one for each palette entry, in order.
void showPalette(const char* format, const uint32_t* palette) {
    debugText(format, (int)palette[0], (int)palette[1], (int)palette[2], (int)palette[3]);
}

void showLcd(const MMU* mmu) {
    const LCD* lcd = &mmu->lcd;
    debugText("Enabled: %s", yesNo(lcd->isEnabled));
    debugText("Mode: %s", modeName(lcd->mode));
    debugText("Mode clock: %d", lcd->modeClock);
    debugText("scx: %u scy: %u", lcd->scx, lcd->scy);
    debugText("wx: %u wy: %u", lcd->wx, lcd->wy);
    debugText("ly: %u lyc: %u", lcd->ly, lcd->lyc);
    debugText("Bckg Tile Map: %d Backg Tile set: %d", lcd->backgroundTileMap, lcd->backgroundTileSet);
    debugText("Window Tile Map: %d", lcd->windowTileMap);
    showPalette("Bckg palette color %d, %d, %d, %d", lcd->backgroundPalette);
    debugText("OAM enabled: %s, Window Enabled: %s", yesNo(lcd->isOAMEnabled), yesNo(lcd->isWindowEnabled));
    showPalette("OAM palette 0 color %d, %d, %d, %d", lcd->spritePalette0);
    showPalette("OAM palette 1 color %d, %d, %d, %d", lcd->spritePalette1);
    debugText("Sprite height %s", lcd->spriteHeight == 16 ? "Tall" : lcd->spriteHeight == 8 ? "Short" : "Error");
    debugText("Is DMA Occurring: %s", yesNo(mmu->isDMAOccurring));
    uint8_t stat = lcd->stat;
    // STAT's enable bits run from 6 down to 3 in the order printed: 0x48 shows LYC and HBlank as
    // true.
    debugText("STAT interrupts enabled: LYC: %s, OAM:%s , VBlank: %s, HBlank %s", yesNo(stat & 0x40),
              yesNo(stat & 0x20), yesNo(stat & 0x10), yesNo(stat & 0x08));
    if (mmu->isDMAOccurring) {
        // Source and destination advance together, so they share the low byte: a source of C123 is
        // being copied to FE23.
        debugText("DMA src: %X, DMA dest: %X", mmu->currentDMAAddress, 0xFE00 | (mmu->currentDMAAddress & 0xFF));
    }
}

const char* mbcName(MBCType type) {
    switch (type) {
    case MBC0: return "MBC0";
    case MBC1: return "MBC1";
    case MBC2: return "MBC2";
    case MBC3: return "MBC3";
    case MBC5: return "MBC5";
    default: return "?";
    }
}

void showBanks(const MMU* mmu) {
    debugText("MBC: %s, Banking Mode: %X", mbcName(mmu->mbcType), (unsigned)mmu->bankingMode);
    debugText("ROM Bank: %X, RAM Bank: %X", mmu->currentROMBank, mmu->currentRAMBank);
    debugText("Has RAM: %s, Has Battery: %s, Has RTC: %s", yesNo(mmu->hasRAM), yesNo(mmu->hasBattery),
              yesNo(mmu->hasRTC));
    debugText("RAM Enabled: %s, RAM Size: %zd", yesNo(mmu->isCartRAMEnabled), (ssize_t)mmu->cartRAMSize);
    debugText("ROM Size %zd", (ssize_t)mmu->romSize);
}

// Opens a closed window, or brings an open one to the front.
bool windowButton(const char* name, bool* flag) {
    // Returns whether the button was clicked, whichever of the two actions follows. The name
    // serves as button label and as the key for finding the window, so it must match the window's
    // title exactly.
    if (!debugButton(name)) return false;
    if (*flag) {
        ImGui::SetWindowFocus(name);
    } else {
        *flag = true;
    }
    return true;
}

void showWindowButtons(DebugState* debug) {
    windowButton("Memory Viewer", &debug->showMemoryViewer);
    ImGui::SameLine();
    // A click refreshes the listing even if the window was already open.
    if (windowButton("Disassembler", &debug->showDisassembler)) debug->refreshDisassembly = true;
    ImGui::SameLine();
    windowButton("Breakpoints", &debug->showBreakpoints);
    windowButton("OAM Debug", &debug->showOamDebug);
    ImGui::SameLine();
    windowButton("Background Tiles", &debug->showBackgroundTiles);
    ImGui::SameLine();
    windowButton("Sound Debug", &debug->showSoundDebug);
    windowButton("Video Memory", &debug->showVideoMemory);
    ImGui::SameLine();
    windowButton("Watches", &debug->showWatches);
    ImGui::SameLine();
    windowButton("Memory Search", &debug->showMemorySearch);
    windowButton("Call Stack", &debug->showCallStack);
    ImGui::SameLine();
    windowButton("Messages", &debug->showMessages);
}

// One instruction back through the history; the machine stays paused.
// Cartridge RAM goes back in memory; the battery file keeps the newest bytes
// until the game runs on from here.
void stepBack(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program) {
    int32_t result = stepBackInHistory(cpu, mmu, debug, program->volume);
    debug->refreshDisassembly = true;
    // The second test catches a step that worked but landed on the oldest entry, so the notice
    // comes at once instead of after another click. Setting startReached also keeps the notice in
    // the controls while recording is on.
    if (result != HistoryMoved || !canStepBackInHistory(cpu, debug)) {
        debug->history.startReached = true;
        postNotificationFormat(&program->notifications, "%s", historyStartNotice(debug));
    }
}

const char* runControlName(int32_t kind) {
    switch (kind) {
    case RunControlStepOver: return "Step Over";
    case RunControlStepOut: return "Step Out";
    case RunControlRunToHere: return "Run to Here";
    case RunControlStepFrame: return "Step Frame";
    default: return "";
    }
}

void showDebugControls(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program) {
    // A history the machine has moved away from (an unrecorded step, a reset) cannot be stepped back through.
    bool canGoBack = canStepBackInHistory(cpu, debug);
    if (debug->recordingEnabled && cpu->isPaused) {
        debugText("Number of instructions recorded: %d", (int)historyInstructionCount(cpu, debug));
        if (!canGoBack && debug->history.startReached) debugText("%s", historyStartNotice(debug));
    }
    if (cpu->isPaused) {
        if (debugButton("Step")) {
            stepInstruction(cpu, mmu, debug, program->volume);
            debug->refreshDisassembly = true;
        }
        if (canGoBack) {
            ImGui::SameLine();
            if (debugButton("Back")) stepBack(debug, mmu, cpu, program);
        }
        ImGui::SameLine();
        if (debugButton("Continue")) continueAfterBreak(debug, mmu, cpu, program);
    } else if (debugButton("Pause")) {
        // Pausing ends a run control under way.
        cancelRunControl(debug);
        setPaused(true, program, cpu);
        debug->refreshDisassembly = true;
    }
    ImGui::SameLine();
    if (debugButton("Reset")) {
        // The chosen model reaches the MMU only here, and before the reset, so that the machine
        // starts again under it.
        setTimingModel(mmu, (TimingModel)program->timingModel);
        resetMachine(cpu, mmu, debug);
        debug->refreshDisassembly = true;
    }
    // Reads the last item's right edge, so it must follow the button directly. The largest edge
    // noted is kept, and newly opened windows are held to the right of it.
    noteDebugControlsRight(ImGui::GetItemRectMax().x);
    // Tested again because the buttons above may just have paused or resumed the machine.
    if (cpu->isPaused) {
        if (debugButton("Step Over")) {
            stepOver(debug, mmu, cpu, program);
            debug->refreshDisassembly = true;
        }
        ImGui::SameLine();
        if (debugButton("Step Out")) stepOut(debug, mmu, cpu, program);
        ImGui::SameLine();
        if (debugButton("Step Frame")) stepFrame(debug, mmu, cpu, program);
        noteDebugControlsRight(ImGui::GetItemRectMax().x);
    } else if (debug->runControl.kind != RunControlNone) {
        debugText("Running to the end of %s", runControlName(debug->runControl.kind));
    }
    debugCheckbox("Debug Recording (Slow)", &debug->recordingEnabled);
    noteDebugControlsRight(ImGui::GetItemRectMax().x);
    // Switching recording off while paused keeps the history; it goes only once the machine runs.
    // This repeats on every pass in that state, not just on the change.
    if (!debug->recordingEnabled && !cpu->isPaused) {
        debug->recordingCount = 0;
        // Its memory (up to 200 MB) goes back as soon as recording is off and the game runs.
        releaseHistory(debug);
    }
    // The flag is stored the other way round from the checkbox: ldBBIgnored false shows as ticked.
    bool breakOnLdBB = !debug->ldBBIgnored;
    if (debugCheckbox("Break on LD B,B", &breakOnLdBB)) debug->ldBBIgnored = !breakOnLdBB;
    // For this run only (config.txt's Timing line sets the start): the machine
    // changes model at the next Reset, from power-on.
    bool hardwareTiming = program->timingModel == TimingHardware;
    if (debugCheckbox("Hardware timing", &hardwareTiming)) {
        program->timingModel = hardwareTiming ? TimingHardware : TimingSpecified;
    }
}

void showSoundControl(ProgramState* program) {
    if (program->hasNoSoundDevice) debugText("No sound device: playing without sound");
    // The volume is held as 0 to 50 and shown as 0 to 100. Odd values round down: choosing 75
    // stores 37, which shows as 74 on the next pass.
    int shown = program->volume * 2;
    // The slider clamps a typed value (Ctrl+click) to its range as well.
    if (debugSliderInt("Volume", &shown, 0, 100, "%d")) program->volume = (shown < 0 ? 0 : shown > 100 ? 100 : shown) / 2;
    if (debugButton(program->isMuted ? "Unmute" : "Mute")) {
        program->isMuted = !program->isMuted;
        program->needsTitleUpdate = true;
    }
}

}  // namespace

void buildDebugDataWindow(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program,
                          uint64_t elapsedMicroseconds) {
    // Applies once only, so the user can drag the window elsewhere afterwards.
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Once);
    if (beginDebugWindow("Debug data", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImVec2 position = ImGui::GetWindowPos();
        ImVec2 size = ImGui::GetWindowSize();
        // Only the right edge is used: with it at 420, the first new window opens at x 430 if the
        // display is wide enough.
        noteDebugDataCorner(position.x + size.x, position.y + size.y);
        debugText("Frame time %.2f", debug->frameTimeMilliseconds);
        debugText("Number of states saved: %zd", (ssize_t)debug->rewindCount);
        debugText("Mouse X: %d, Y: %d", program->input.thisFrame.mouseX / 4, program->input.thisFrame.mouseY / 4);
        if (debugCollapsingHeader("CPU", 0)) {
            showCpu(cpu, mmu, elapsedMicroseconds);
            if (debugTreeNode("Edit")) {
                showEdit(cpu, debug);
                // Only an open node is popped; a closed one pushed nothing.
                ImGui::TreePop();
            }
        }
        if (debugCollapsingHeader("Timer/Divider", 0)) showTimer(mmu);
        if (debugCollapsingHeader("LCD", 0)) showLcd(mmu);
        if (debugCollapsingHeader("Bank Data", 0)) showBanks(mmu);
        if (debugCollapsingHeader("Windows", ImGuiTreeNodeFlags_DefaultOpen)) showWindowButtons(debug);
        if (debugCollapsingHeader("Debug Controls", ImGuiTreeNodeFlags_DefaultOpen)) {
            showDebugControls(debug, mmu, cpu, program);
        }
        if (debugCollapsingHeader("Sound Control", ImGuiTreeNodeFlags_DefaultOpen)) showSoundControl(program);
    }
    // Called even when the window's contents were skipped, since Dear ImGui needs every begun
    // window ended.
    endDebugWindow();
}
