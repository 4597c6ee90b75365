// The check a loaded save state passes before it is accepted. A state file is
// outside input: any value that indexes memory or drives a loop must be one the
// machine itself can reach, or later frames would read out of bounds or spin.
#include <cstdint>
#include <cstring>

#include "core/cpu.h"
#include "core/hardware_timing.h"
#include "core/mmu.h"
#include "foundation/report.h"
#include "snapshots/savestate.h"

namespace {

// What the file put into a bool field, as a byte: a bool holding anything but
// 0 or 1 must not be read as a bool.
uint8_t rawByte(const bool* field) {
    // memcpy reads the object's byte without going through its type. Loading a bool that holds,
    // say, 2 is undefined behaviour, and the compiler could then drop the very test meant to catch
    // it.
    uint8_t value;
    memcpy(&value, field, 1);
    return value;
}

// Takes the field by pointer so that no caller has to load the bool to pass it. A byte of 0 or 1
// passes, 2 to 255 fail.
bool isBool(const bool* field) { return rawByte(field) <= 1; }

// The sweep clock stands at 0 without a period and stays below the period after
// every tick; an NR10 write between ticks can leave it at most 6.
constexpr int32_t MaxSweepClock = 7;
// Longest step: an interrupt dispatch followed by the slowest instruction.
constexpr int32_t MaxInstructionCycles = 64;

// The nonzero patterns have one, two, four and six of their eight bits set, which are the duties
// 12.5%, 25%, 50% and 75%. Zero is accepted as well.
bool isDutyPattern(uint32_t waveForm) {
    return waveForm == 0 || waveForm == 0x01 || waveForm == 0x81 || waveForm == 0x87 || waveForm == 0x7E;
}

// A channel timer holds less than one period after every step; without a period
// yet (power-on) it only counts up.
bool isTimerPhase(int32_t frequencyClock, int32_t tonePeriod) {
    // Must stand apart from the next test: a negative clock is below any positive period, and a
    // period of 0 accepts every clock that gets that far.
    if (frequencyClock < 0) return false;
    return tonePeriod == 0 || frequencyClock < tonePeriod;
}

// A period must be the one its frequency gives, not merely a plausible number. Frequency 0 gives
// 2048 * 4 = 8192 and frequency 2047 gives 4, so a period derived from a frequency is never 0.
bool isSquarePeriod(uint16_t toneFrequency, uint16_t tonePeriod) {
    // Bounds the subtraction below. Frequency 2049 would give -4, which the cast turns into 65532,
    // and a file holding that pair would pass.
    if (toneFrequency > 2047) return false;
    // Period 0 means that none has been computed yet, so the frequency must still be 0 too.
    if (tonePeriod == 0) return toneFrequency == 0;
    return tonePeriod == (uint16_t)((2048 - toneFrequency) * 4);
}

// Same rule as for the square channels, but with two cycles per frequency step: frequency 1024
// needs a period of 1024 * 2 = 2048, and the derived range is 2 to 4096.
bool isWavePeriod(uint16_t toneFrequency, uint16_t tonePeriod) {
    if (toneFrequency > 2047) return false;
    if (tonePeriod == 0) return toneFrequency == 0;
    return tonePeriod == (uint16_t)((2048 - toneFrequency) * 2);
}

// The shift that made the period is not passed in, so the function looks for one that fits.
// Divisor code 3 has the base 48: a period of 192 passes as 48 << 2, while 200 matches no shift
// and fails.
bool isNoisePeriod(uint8_t divisorCode, int32_t tonePeriod) {
    if (divisorCode > 7) return false;
    if (tonePeriod == 0) return divisorCode == 0;
    // Code 0 counts as half of code 1, so the bases run 8, 16, 32 and on to 112.
    int32_t base = divisorCode == 0 ? 8 : 16 * divisorCode;
    // The largest product, 112 << 15 = 3670016, still fits in 32 bits.
    for (int shift = 0; shift < 16; shift++) {
        if (tonePeriod == base << shift) return true;
    }
    return false;
}

// Volumes are four-bit values, the period and its clock three-bit ones. The clock is signed, so it
// needs a lower bound as well. It is held to 0 to 7 and not to the current period.
bool isEnvelope(uint8_t startingVolume, uint8_t currentVolume, uint8_t period, int32_t clock) {
    return startingVolume <= 15 && currentVolume <= 15 && period <= 7 && clock >= 0 && clock <= 7;
}

// Serves both the four-entry palettes and whole screen buffers. A shade is a two-bit value, 0 to
// 3.
bool areShades(const uint32_t* shades, int count) {
    for (int i = 0; i < count; i++) {
        if (shades[i] > 3) return false;
    }
    return true;
}

// Returns false from the function that uses it, so it belongs only in functions returning bool,
// and the first failed condition is the one logged. The do/while makes it a single statement,
// which lets it be the body of a loop without braces.
#define REQUIRE(condition, name)                                                      \
    do {                                                                              \
        if (!(condition)) {                                                           \
            logError("ERROR: Could not load game state. data->%s is out of range!\n", name); \
            return false;                                                             \
        }                                                                             \
    } while (0)

bool isCPUSound(const CPU* cpu) {
    REQUIRE(isBool(&cpu->enableInterrupts), "enableInterrupts");
    REQUIRE(isBool(&cpu->isHalted), "isHalted");
    REQUIRE(isBool(&cpu->isPaused), "isPaused");
    REQUIRE(isBool(&cpu->didHitIllegalOpcode), "didHitIllegalOpcode");
    REQUIRE(isBool(&cpu->isStopped), "isStopped");
    // HALT and STOP are instructions: a processor in one cannot run the other.
    REQUIRE(!(rawByte(&cpu->isStopped) && rawByte(&cpu->isHalted)), "isStopped");
    REQUIRE(cpu->totalCycles >= 0, "totalCycles");
    // The upper bound is inclusive: 64 passes, 65 fails.
    REQUIRE(cpu->instructionCycles >= 0 && cpu->instructionCycles <= MaxInstructionCycles, "instructionCycles");
    REQUIRE(cpu->leftOverCyclesFromPreviousFrame >= 0 && cpu->leftOverCyclesFromPreviousFrame <= 3,
            "leftOverCyclesFromPreviousFrame");
    return true;
}

bool isSoundRingSound(const SoundFramesBuffer* ring) {
    // Must come first: len is the divisor in the last check, and a length of 0 would divide by
    // zero there.
    REQUIRE(ring->len > 0, "len");
    REQUIRE(ring->readIndex >= 0 && ring->readIndex < ring->len, "readIndex");
    REQUIRE(ring->writeIndex >= 0 && ring->writeIndex < ring->len, "writeIndex");
    // A full ring, with numItemsQueued equal to len, is valid. Full and empty rings both have
    // equal indices, so only this count tells them apart.
    REQUIRE(ring->numItemsQueued >= 0 && ring->numItemsQueued <= ring->len, "numItemsQueued");
    // The three positions must agree. With len 8, readIndex 6 and 5 items queued, (6 + 5) % 8 puts
    // writeIndex at 3; any other writeIndex is refused.
    REQUIRE((ring->readIndex + ring->numItemsQueued) % ring->len == ring->writeIndex, "numItemsQueued");
    return true;
}

bool isLCDSound(const LCD* lcd) {
    REQUIRE(areShades(lcd->backgroundPalette, 4), "backgroundPalette");
    REQUIRE(areShades(lcd->spritePalette0, 4), "spritePalette0");
    REQUIRE(areShades(lcd->spritePalette1, 4), "spritePalette1");
    // A range test on the enum: it relies on HBlank being the lowest mode, ScanVRAMAndOAM the
    // highest and no gaps between them. The limit for ly below depends on this mode.
    REQUIRE(lcd->mode >= HBlank && lcd->mode <= ScanVRAMAndOAM, "mode");
    REQUIRE(lcd->modeClock >= 0 && lcd->modeClock < CyclesPerLine, "modeClock");
    REQUIRE(lcd->spriteHeight == 8 || lcd->spriteHeight == 16, "spriteHeight");
    REQUIRE(isBool(&lcd->isBackgroundEnabled), "isBackgroundEnabled");
    REQUIRE(isBool(&lcd->isWindowEnabled), "isWindowEnabled");
    REQUIRE(isBool(&lcd->isEnabled), "isEnabled");
    REQUIRE(isBool(&lcd->isOAMEnabled), "isOAMEnabled");
    // Lines 144..153 exist only in VBlank; a drawn line must lie inside the buffer.
    REQUIRE(lcd->ly <= (lcd->mode == VBlank ? 153 : ScreenHeight - 1), "ly");
    // The three selectors each choose between two alternatives, so only 0 and 1 are valid.
    REQUIRE(lcd->backgroundTileMap <= 1, "backgroundTileMap");
    REQUIRE(lcd->backgroundTileSet <= 1, "backgroundTileSet");
    REQUIRE(lcd->windowTileMap <= 1, "windowTileMap");
    // The frame driver divides a 32-bit budget by the frame length.
    constexpr int32_t MaxFramesToSkip = INT32_MAX / CyclesPerFrame + 2;
    // Negative counts are valid too. With a frame of 70224 cycles the division gives 30580, so the
    // range is -30582 to 30582.
    REQUIRE(lcd->numScreensToSkip >= -MaxFramesToSkip && lcd->numScreensToSkip <= MaxFramesToSkip,
            "numScreensToSkip");
    // Every pixel of both buffers is examined. This is the longest part of the check, and it runs
    // only once the cheap LCD fields have passed.
    REQUIRE(areShades(lcd->screenStorage, ScreenPixels), "screenStorage");
    REQUIRE(areShades(lcd->backBufferStorage, ScreenPixels), "backBufferStorage");
    return true;
}

bool isJoyPadSound(const JoyPad* joyPad) {
    // Copies the eight buttons into an array so that one loop can test them. A failure is logged
    // as joyPad without saying which button it was.
    const int32_t levels[] = {joyPad->start, joyPad->select, joyPad->b,  joyPad->a,
                              joyPad->down,  joyPad->up,     joyPad->left, joyPad->right};
    for (int32_t level : levels) REQUIRE(level == 0 || level == 1, "joyPad");
    // Depends on the enum order: ActionButtons must stay the lowest group and BothButtonGroups the
    // highest.
    REQUIRE(joyPad->selectedButtonGroup >= ActionButtons && joyPad->selectedButtonGroup <= BothButtonGroups,
            "selectedButtonGroup");
    return true;
}

// The limits come from mmu's own mbcType, bank masks, hasRAM and hasRTC. They are read here but
// not checked, so they must already describe the cartridge in use.
bool isCartridgeStateSound(const MMU* mmu) {
    // Bank 1 is the power-on value even where the mask is 0.
    REQUIRE(mmu->currentROMBank <= mmu->romBankMask || mmu->currentROMBank == 1, "currentROMBank");
    // MBC2's bank register holds four bits; its RAM has no banks.
    REQUIRE(mmu->mbcType != MBC2 || mmu->currentROMBank <= 15, "currentROMBank");
    REQUIRE(mmu->mbcType != MBC2 || mmu->currentRAMBank == 0, "currentRAMBank");
    // MBC5 takes the RAM bank from four bits of the written value, the others from two.
    uint32_t bankBits = mmu->mbcType == MBC5 ? 15 : 3;
    // On a cartridge with a clock, the values 8 to 15 select a clock register instead of a RAM
    // bank, so the RAM mask does not apply to them.
    bool isClockRegister = mmu->hasRTC && mmu->currentRAMBank >= 8 && mmu->currentRAMBank <= 15;
    // With a ramBankMask of 15, MBC5 may select banks 0 to 15, while the other types get 15 & 3 =
    // 3, and bank 4 is refused.
    REQUIRE(mmu->currentRAMBank <= (mmu->ramBankMask & bankBits) || isClockRegister, "currentRAMBank");
    REQUIRE(isBool(&mmu->isCartRAMEnabled), "isCartRAMEnabled");
    // RAM can be enabled only where there is RAM or a clock to reach.
    REQUIRE(mmu->hasRAM || mmu->hasRTC || rawByte(&mmu->isCartRAMEnabled) == 0, "isCartRAMEnabled");
    REQUIRE(mmu->bankingMode == ROMBankingMode || mmu->bankingMode == RAMBankingMode, "bankingMode");
    return true;
}

bool isTimingSound(const MMU* mmu) {
    REQUIRE(isBool(&mmu->isDMAOccurring), "isDMAOccurring");
    // The two bytes are bounded separately: the high one is the source page, the low one the
    // progress through 160 bytes. 0xC0A0 passes as a finished copy from page 0xC0; 0xC0A1 and
    // 0xF100 fail.
    REQUIRE((mmu->currentDMAAddress >> 8) <= 0xF0 && (mmu->currentDMAAddress & 0xFF) <= 0xA0, "currentDMAAddress");
    REQUIRE(mmu->cyclesSinceLastDMACopy >= 0 && mmu->cyclesSinceLastDMACopy < 4, "cyclesSinceLastDMACopy");
    // The divider advances once per 256 cycles, so the remainder carried between steps stays below
    // that.
    REQUIRE(mmu->cyclesSinceDividerIncrement >= 0 && mmu->cyclesSinceDividerIncrement < 256,
            "cyclesSinceDividerIncrement");
    int32_t rate = mmu->timerIncrementRate;
    // A list and not a range, because these four are the only periods the timer can be set to.
    REQUIRE(rate == 16 || rate == 64 || rate == 256 || rate == 1024, "timerIncrementRate");
    // Below the rate after every step; a rate lowered while stopped keeps an
    // accumulator below the old rate, at most 1024.
    REQUIRE(mmu->cyclesSinceTimerIncrement >= 0 && mmu->cyclesSinceTimerIncrement < 1024,
            "cyclesSinceTimerIncrement");
    REQUIRE(isBool(&mmu->isTimerEnabled), "isTimerEnabled");
    return true;
}

// A template, so one body checks both square channel types through the field names they share. The
// caller's name is logged for every failure, which identifies the channel but not the field.
template <typename Square>
bool isSquareSound(const Square* channel, const char* name) {
    REQUIRE(isDutyPattern(channel->waveForm), name);
    REQUIRE(channel->positionInWaveForm < 8, name);
    // 64 itself is valid: it is a full counter that has not been clocked yet.
    REQUIRE(channel->lengthCounter <= 64, name);
    REQUIRE(isEnvelope(channel->startingVolume, channel->currentVolume, channel->volumeEnvelopPeriod,
                       channel->volumeEnvelopeClock),
            name);
    REQUIRE(isBool(&channel->isLengthCounterEnabled) && isBool(&channel->shouldIncreaseVolume) &&
                isBool(&channel->isEnabled) && isBool(&channel->isDACEnabled),
            name);
    // This check and the next form a chain from frequency to period to clock. Frequency 1792
    // requires a period of 256 * 4 = 1024, which in turn allows a clock of 0 to 1023.
    REQUIRE(isSquarePeriod(channel->toneFrequency, channel->tonePeriod), name);
    REQUIRE(isTimerPhase(channel->frequencyClock, channel->tonePeriod), name);
    REQUIRE(channel->channelEnabledState <= 3, name);
    return true;
}

bool isSquare1Sound(const SquareWave1Channel* channel) {
    REQUIRE(channel->sweepPeriod <= 7 && channel->sweepShift <= 7, "squareWave1Channel.sweep");
    REQUIRE(isBool(&channel->isSweepNegated) && isBool(&channel->isSweepEnabled), "squareWave1Channel.sweep");
    // Compared with the constant and not with sweepPeriod, because a register write can shorten
    // the period under a running clock: period 2 with clock 5 is accepted.
    REQUIRE(channel->sweepClock >= 0 && channel->sweepClock <= MaxSweepClock, "squareWave1Channel.sweepClock");
    return isSquareSound(channel, "squareWave1Channel");
}

bool isWaveSound(const WaveChannel* channel) {
    // The wave channel's length counter is four times as long as the 64 of the other channels.
    REQUIRE(channel->lengthCounter <= 256, "waveChannel.lengthCounter");
    REQUIRE(isBool(&channel->isLengthCounterEnabled) && isBool(&channel->isEnabled) &&
                isBool(&channel->isDACEnabled),
            "waveChannel");
    REQUIRE(isWavePeriod(channel->toneFrequency, channel->tonePeriod), "waveChannel.tonePeriod");
    REQUIRE(isTimerPhase(channel->frequencyClock, channel->tonePeriod), "waveChannel.frequencyClock");
    REQUIRE(channel->currentSample <= 15, "waveChannel.currentSample");
    // Wave memory holds 32 four-bit samples, which is also why currentSample stops at 15.
    REQUIRE(channel->currentSampleIndex < 32, "waveChannel.currentSampleIndex");
    REQUIRE(channel->volumeShift <= 3, "waveChannel.volumeShift");
    REQUIRE(channel->channelEnabledState <= 3, "waveChannel.channelEnabledState");
    return true;
}

bool isNoiseSound(const NoiseChannel* channel) {
    REQUIRE(channel->lengthCounter <= 64, "noiseChannel.lengthCounter");
    REQUIRE(isEnvelope(channel->startingVolume, channel->currentVolume, channel->volumeEnvelopPeriod,
                       channel->volumeEnvelopeClock),
            "noiseChannel.volume");
    REQUIRE(isBool(&channel->isLengthCounterEnabled) && isBool(&channel->shouldIncreaseVolume) &&
                isBool(&channel->isEnabled) && isBool(&channel->isDACEnabled) && isBool(&channel->is7BitMode),
            "noiseChannel");
    REQUIRE(isNoisePeriod(channel->divisorCode, channel->tonePeriod), "noiseChannel.tonePeriod");
    REQUIRE(isTimerPhase(channel->frequencyClock, channel->tonePeriod), "noiseChannel.frequencyClock");
    REQUIRE(channel->channelEnabledState <= 3, "noiseChannel.channelEnabledState");
    return true;
}

bool isSerialSound(const MMU* mmu) {
    // Only bit 7 and bit 0 may be set, so the valid values are 0x00, 0x01, 0x80 and 0x81.
    REQUIRE((mmu->serialControl & ~0x81) == 0, "serialControl");
    // Only a transfer on the internal clock counts, and for at most 4096 cycles.
    REQUIRE(mmu->serialCyclesLeft >= 0 && mmu->serialCyclesLeft <= 4096, "serialCyclesLeft");
    // Cycles can remain only while both bits are set. 4096 cycles with 0x80 is refused, although
    // each value is valid by itself.
    REQUIRE(mmu->serialCyclesLeft == 0 || mmu->serialControl == 0x81, "serialCyclesLeft");
    return true;
}

bool isSequencerSound(const MMU* mmu) {
    REQUIRE(isBool(&mmu->isSoundEnabled), "isSoundEnabled");
    // Length counters are clocked on every 2nd sequencer tick, envelopes on every 8th and the
    // sweep on every 4th, so each count stays below its own divider.
    REQUIRE(mmu->ticksSinceLastLengthCounter >= 0 && mmu->ticksSinceLastLengthCounter < 2,
            "ticksSinceLastLengthCounter");
    REQUIRE(mmu->ticksSinceLastEnvelop >= 0 && mmu->ticksSinceLastEnvelop < 8, "ticksSinceLastEnvelop");
    REQUIRE(mmu->ticksSinceLastSweep >= 0 && mmu->ticksSinceLastSweep < 4, "ticksSinceLastSweep");
    REQUIRE(mmu->cyclesSinceLastSoundSample >= 0 && mmu->cyclesSinceLastSoundSample < 95,
            "cyclesSinceLastSoundSample");
    REQUIRE(mmu->cyclesSinceLastFrameSequencer >= 0 && mmu->cyclesSinceLastFrameSequencer < 8192,
            "cyclesSinceLastFrameSequencer");
    REQUIRE(mmu->masterLeftVolume >= 0 && mmu->masterLeftVolume <= 8, "masterLeftVolume");
    REQUIRE(mmu->masterRightVolume >= 0 && mmu->masterRightVolume <= 8, "masterRightVolume");
    return true;
}

}  // namespace

// The chain stops at the first part that fails, so one bad state logs one message. Nothing is
// written to cpu or mmu. A new check must be added to this chain to take effect.
bool isLoadedStateSound(const CPU* cpu, const MMU* mmu) {
    return isCPUSound(cpu) && isSoundRingSound(&mmu->soundFramesBuffer) && isLCDSound(&mmu->lcd) &&
           isJoyPadSound(&mmu->joyPad) && isCartridgeStateSound(mmu) && isTimingSound(mmu) && isSerialSound(mmu) &&
           isSequencerSound(mmu) && isSquare1Sound(&mmu->squareWave1Channel) &&
           isSquareSound(&mmu->squareWave2Channel, "squareWave2Channel") && isWaveSound(&mmu->waveChannel) &&
           isNoiseSound(&mmu->noiseChannel);
}

// hardware is read only when model is TimingHardware, so its contents do not matter for
// TimingSpecified. Any third model value is refused before that choice is made.
bool isLoadedTimingModelSound(int32_t model, const HardwareTiming* hardware) {
    REQUIRE(model == TimingSpecified || model == TimingHardware, "timing");
    if (model == TimingSpecified) return true;
    const HardwareTiming* h = hardware;
    REQUIRE(h->timaState <= 2, "timaState");
    REQUIRE(h->serialBitsLeft <= 8, "serialBitsLeft");
    REQUIRE(h->dmaStartDelay <= 2, "dmaStartDelay");
    // 160 is valid although there are only 160 bytes to copy: it is the index after the last one.
    REQUIRE(h->dmaIndex >= 0 && h->dmaIndex <= 160, "dmaIndex");
    REQUIRE(h->lineDot >= 0 && h->lineDot <= 456, "lineDot");
    // Past any run while the LCD is off; never further back than a line's events.
    REQUIRE(h->nextLCDEvent > -456 && h->nextLCDEvent <= (1 << 30), "nextLCDEvent");
    REQUIRE(h->mode3Length >= 0 && h->mode3Length <= 456, "mode3Length");
    REQUIRE(h->lcdStep <= 5, "lcdStep");
    // The bound is four frames of 70224 cycles, 280896 in all.
    REQUIRE(h->soundBehind >= 0 && h->soundBehind <= 4 * 70224, "soundBehind");
    return true;
}
