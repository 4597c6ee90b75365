// The "Sound Debug" window: the sound unit's registers and channel states, and
// a button per channel that leaves it out of the mix.
#include <imgui.h>

#include "core/debug_state.h"
#include "debugger/inspection_windows.h"
#include "debugger/widgets.h"
#include "snapshots/program_state.h"

namespace {

// Any nonzero value converts to true, so callers can pass a masked bit directly: flags & 2 gives
// 2, which prints as "true".
const char* yesNo(bool value) { return value ? "true" : "false"; }

// Bit 1 of the panning flags sends the channel left, bit 0 right.
void panningLine(uint32_t channelEnabledState) {
    // Both bits are tested on their own. A state of 3 prints true for both sides, and 2 prints
    // true for left and false for right.
    debugText("Channels enabled: Left: %s, Right: %s", yesNo(channelEnabledState & 2), yesNo(channelEnabledState & 1));
}

// "Enabled: ..., DAC Enabled ..." and, beside it, the button that silences or
// restores the channel in the mix.
void channelState(bool isEnabled, bool isDACEnabled, bool* isSilenced, const char* disableLabel,
                  const char* enableLabel) {
    // Shows the state the emulated channel holds. Silencing through the button below does not
    // alter these two values.
    debugText("Enabled: %s, DAC Enabled %s", yesNo(isEnabled), yesNo(isDACEnabled));
    ImGui::SameLine();
    // The label names what a click will do, so a silenced channel shows enableLabel. The click
    // flips the caller's flag through the pointer and leaves the channel's own registers alone.
    if (debugButton(*isSilenced ? enableLabel : disableLabel)) *isSilenced = !*isSilenced;
}

int waveVolumePercent(uint32_t volumeShift) {
    switch (volumeShift) {
    case 1: return 25;
    case 2: return 50;
    case 3: return 100;
    default: return 0;
    }
}

}  // namespace

// Reads the sound unit straight from mmu each time the window is built and keeps no copy. Apart
// from the window's own open flag, what it changes directly is the four disable flags in debug,
// each handed to channelState by address.
void buildSoundDebugWindow(DebugState* debug, CPU*, MMU* mmu, ProgramState* program) {
    placeNewWindow("Sound Debug");
    if (!beginDebugWindow("Sound Debug", &debug->showSoundDebug, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The end call is made on this path too, because the begin and end calls have to stay
        // paired even when there is nothing to draw.
        endDebugWindow();
        return;
    }
    debugText("Is muted: %s", yesNo(program->isMuted));
    if (program->hasNoSoundDevice) debugText("No sound device: playing without sound");
    debugText("Samples backed up %zd", (ptrdiff_t)mmu->soundFramesBuffer.numItemsQueued);
    debugText("Cycles since last frame seq tick: %d", mmu->cyclesSinceLastFrameSequencer);
    debugText("Master Left Volume: %d  Master Right Volume %d", mmu->masterLeftVolume, mmu->masterRightVolume);

    if (debugCollapsingHeader("Square Wave 1", ImGuiTreeNodeFlags_DefaultOpen)) {
        const SquareWave1Channel* channel = &mmu->squareWave1Channel;
        // Dear ImGui hides what follows "##" but counts it in the widget's identity. The suffix
        // therefore keeps the four buttons that read "Disable" apart, and a new channel needs a
        // suffix of its own.
        channelState(channel->isEnabled, channel->isDACEnabled, &debug->disableSquare1, "Disable##SQ1", "Enable##SQ1");
        panningLine(channel->channelEnabledState);
        // The sweep line appears in this section alone, as the second square wave has no sweep
        // unit.
        debugText("FF10 -- Sweep Period: %X, Negate: %s, Shift %X", channel->sweepPeriod,
                  yesNo(channel->isSweepNegated), channel->sweepShift);
        debugText("FF11 -- Duty: %X, Length Load: %d", channel->waveForm, channel->lengthCounter);
        debugText("FF12 -- Volume: %X, Should Increase Volume: %s, Envelope Period %X", channel->startingVolume,
                  yesNo(channel->shouldIncreaseVolume), channel->volumeEnvelopPeriod);
        // The frequency is a single value spread over two registers, which is why one line names
        // both.
        debugText("FF13/FF14 -- Frequency %X, Is Length Enabled %s", channel->toneFrequency,
                  yesNo(channel->isLengthCounterEnabled));
    }
    if (debugCollapsingHeader("Square Wave 2", ImGuiTreeNodeFlags_DefaultOpen)) {
        // The pointer is const, as in the other sections: the window inspects a channel and does
        // not write to it.
        const SquareWave2Channel* channel = &mmu->squareWave2Channel;
        channelState(channel->isEnabled, channel->isDACEnabled, &debug->disableSquare2, "Disable##SQ2", "Enable##SQ2");
        panningLine(channel->channelEnabledState);
        debugText("FF16 -- Duty: %X, Length Load: %X", channel->waveForm, channel->lengthCounter);
        debugText("FF17 -- Volume: %X, Should Increase Volume: %s, Envelope Period %X", channel->startingVolume,
                  yesNo(channel->shouldIncreaseVolume), channel->volumeEnvelopPeriod);
        debugText("FF18/FF19 -- Frequency %X, Is Length Enabled %s", channel->toneFrequency,
                  yesNo(channel->isLengthCounterEnabled));
    }
    if (debugCollapsingHeader("Wave", ImGuiTreeNodeFlags_DefaultOpen)) {
        const WaveChannel* channel = &mmu->waveChannel;
        channelState(channel->isEnabled, channel->isDACEnabled, &debug->disableWave, "Disable##Wave", "Enable##Wave");
        // Position in the wave table and the sample held there, which change as the channel plays,
        // unlike the register values below.
        debugText("Sample buffer %X, Position in Sample buffer %d", channel->currentSample,
                  channel->currentSampleIndex);
        panningLine(channel->channelEnabledState);
        debugText("FF1B --  Length Load: %X", channel->lengthCounter);
        debugText("FF1C -- Volume: %d", waveVolumePercent(channel->volumeShift));
        debugText("FF1D/FF1E -- Frequency %X, Is Length Enabled %s", channel->toneFrequency,
                  yesNo(channel->isLengthCounterEnabled));
        const uint8_t* t = channel->waveTable;
        // A sample takes four bits, so the 16 bytes hold 32 samples and every hexadecimal digit
        // printed is one of them. %02X keeps leading zeros, without which the digits would no
        // longer line up with sample positions.
        debugText("Wave Table (FF30-FF3F): %02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X", t[0],
                  t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15]);
    }
    if (debugCollapsingHeader("Noise", ImGuiTreeNodeFlags_DefaultOpen)) {
        const NoiseChannel* channel = &mmu->noiseChannel;
        channelState(channel->isEnabled, channel->isDACEnabled, &debug->disableNoise, "Disable##Noise",
                     "Enable##Noise");
        panningLine(channel->channelEnabledState);
        debugText("FF20 -- Length Load: %X", channel->lengthCounter);
        debugText("FF21 -- Volume: %X, Should Increase Volume: %s, Envelope Period %X", channel->startingVolume,
                  yesNo(channel->shouldIncreaseVolume), channel->volumeEnvelopPeriod);
        // The period is printed in decimal, while the shift value beside it is hexadecimal.
        debugText("FF22 -- Shift value: %X, 7-Bit mode: %s, Tone Period: %d", channel->shiftValue,
                  yesNo(channel->is7BitMode), channel->tonePeriod);
        // There is no frequency here: the noise channel's rate comes from the FF22 values above.
        debugText("FF23 -- Is Length Enabled %s", yesNo(channel->isLengthCounterEnabled));
    }
    endDebugWindow();
}
