// The LCD's timing in the hardware timing model. A line is 456 dots: mode 2
// (the OAM scan) for 80, mode 3 for 172 plus SCX's fine scroll, the window's
// and the sprites' penalties, mode 0 for the rest; lines 144 to 153 are mode
// 1. LY changes at a line's start and LY=LYC is compared 4 dots later; line
// 153 shows LY 0 from its second machine cycle on. The STAT interrupt is
// requested when the OR of its enabled sources rises, so one source high
// blocks the others' requests. The picture is still drawn a line at a time,
// from the registers as they stand when mode 3 starts.
#include <climits>

#include "core/hardware_devices.h"
#include "core/lcd.h"

namespace {

constexpr int32_t DotsPerLine = 456;
constexpr int32_t Mode2Dots = 80;
constexpr int32_t Mode3Dots = 172;
constexpr int32_t CompareDelay = 4;
// The OAM scan starts with the comparison.
constexpr int32_t LineModeStart = CompareDelay;
// Past any run: the LCD while switched off.
constexpr int32_t Never = INT32_MAX / 2;

// After switching on, mode 3 starts this many dots after the write (the line
// itself started a cycle before it, and runs 2 dots late).
constexpr int32_t FirstLineMode3 = 77;

// Which change of the line comes next.
enum LineStep : uint8_t {
    StepCompare = 0,      // LY=LYC looked at
    StepMode3 = 1,
    StepMode0 = 2,
    StepLineEnd = 3,
    StepLastLineZero = 4,  // line 153: LY shows 0
    StepLastCompare = 5,   // line 153: LY=LYC looked at again, for LY 0
};

inline bool statSources(const LCD* lcd, bool oamSourceAtVBlank) {
    uint8_t stat = lcd->stat;
    int mode = stat & 3;
    return ((stat & 0x40) && (stat & 0x04)) || ((stat & 0x08) && mode == 0) || ((stat & 0x10) && mode == 1) ||
           ((stat & 0x20) && (mode == 2 || oamSourceAtVBlank));
}

void updateStatLine(HardwareBus* b, bool oamSourceAtVBlank = false) {
    LCD* lcd = &b->mmu->lcd;
    // Switched off, the LCD holds its LY=LYC flag, and the line with it.
    bool line = statSources(lcd, oamSourceAtVBlank);
    if (line && !b->hw->statLine) b->mmu->requestedInterrupts |= InterruptLCDStat;
    b->hw->statLine = line;
}

inline void setMode(LCD* lcd, LCDMode mode) {
    lcd->mode = mode;
    lcd->stat = (uint8_t)((lcd->stat & 0xFC) | mode);
}

void compareLY(HardwareBus* b, int32_t ly) {
    LCD* lcd = &b->mmu->lcd;
    b->hw->lyCompared = (uint8_t)ly;
    if (ly == lcd->lyc) {
        lcd->stat |= 0x04;
    } else {
        lcd->stat &= (uint8_t)~0x04;
    }
}

// The sprites' stalls, after the OAM scan's first ten on the line.
int32_t spritePenalty(const LCD* lcd) {
    if (!lcd->isOAMEnabled) return 0;
    int32_t xs[10];
    int32_t count = 0;
    int32_t line = lcd->ly + 16;
    for (int32_t i = 0; i < 40 && count < 10; ++i) {
        int32_t y = lcd->oam[i * 4];
        if (line >= y && line < y + lcd->spriteHeight) xs[count++] = lcd->oam[i * 4 + 1];
    }
    // Left to right; ties keep OAM order.
    for (int32_t i = 1; i < count; ++i) {
        int32_t x = xs[i], j = i;
        for (; j > 0 && xs[j - 1] > x; --j) xs[j] = xs[j - 1];
        xs[j] = x;
    }
    bool windowOn = lcd->isWindowEnabled && lcd->ly >= lcd->wy && lcd->wx < 167;
    int32_t windowStart = windowOn ? lcd->wx - 7 : INT32_MAX;
    int32_t penalty = 0;
    int32_t lastTile = INT32_MIN;
    for (int32_t i = 0; i < count; ++i) {
        int32_t x = xs[i];
        if (x >= 168) continue;
        int32_t pixel = x - 8;
        int32_t tile, within;
        if (x == 0) {
            // Wholly off the left edge: its own wait, whatever the scroll.
            tile = INT32_MIN + 1;
            within = 0;
        } else if (pixel >= windowStart) {
            tile = 1000 + (pixel - windowStart) / 8;
            within = (pixel - windowStart) & 7;
        } else {
            int32_t scrolled = pixel + (lcd->scx & 7);
            tile = scrolled >> 3;
            within = scrolled & 7;
        }
        if (tile != lastTile) {
            lastTile = tile;
            int32_t wait = 7 - within - 2;
            if (wait > 0) penalty += wait;
        }
        penalty += 6;
    }
    return penalty;
}

int32_t mode3Length(const LCD* lcd) {
    int32_t length = Mode3Dots + (lcd->scx & 7);
    if (lcd->isWindowEnabled && lcd->ly >= lcd->wy && lcd->wx < 167) length += 6;
    return length + spritePenalty(lcd);
}

void startLine(HardwareBus* b, int32_t ly) {
    HardwareTiming* hw = b->hw;
    LCD* lcd = &b->mmu->lcd;
    lcd->ly = (uint8_t)ly;
    // Between LY's change and the comparison the flag is low.
    lcd->stat &= (uint8_t)~0x04;
    hw->lineDot = 0;
    updateStatLine(b);
    hw->lcdStep = StepCompare;
    hw->nextLCDEvent += CompareDelay;
    // The sound unit is caught up once a line, so its buffer fills as it goes.
    if (hw->soundBehind >= SoundCatchUpCycles) catchSoundUp(b);
}

// The line's mode starts a cycle after LY changes (the mode before shows till then).
void startLineMode(HardwareBus* b) {
    LCD* lcd = &b->mmu->lcd;
    int32_t ly = lcd->ly;
    bool vblankStart = false;
    if (ly < ScreenHeight) {
        setMode(lcd, ScanOAM);
    } else if (ly == ScreenHeight) {
        setMode(lcd, VBlank);
        b->mmu->requestedInterrupts |= InterruptVBlank;
        vblankStart = true;
        if (lcd->numScreensToSkip > 0) {
            lcd->numScreensToSkip -= 1;
        } else {
            uint32_t* finished = lcd->backBuffer;
            lcd->backBuffer = lcd->screen;
            lcd->screen = finished;
        }
    }
    updateStatLine(b, vblankStart);
}

}  // namespace

void lcdEvent(HardwareBus* b) {
    HardwareTiming* hw = b->hw;
    LCD* lcd = &b->mmu->lcd;
    // Every change due by now, in order (an event can fall inside a machine cycle).
    while (hw->nextLCDEvent <= 0) {
        if (!lcd->isEnabled) {
            hw->nextLCDEvent = Never;
            return;
        }
        switch (hw->lcdStep) {
        case StepCompare:
            hw->lineDot = CompareDelay;
            compareLY(b, lcd->ly);
            startLineMode(b);
            if (lcd->ly == 153) {
                lcd->ly = 0;
                hw->lcdStep = StepLastCompare;
                hw->nextLCDEvent += 2 * CompareDelay;
                hw->lineDot = CompareDelay;
                updateStatLine(b);
                // LY=LYC for 0 is looked at 4 dots after LY shows it; the flag is low in between.
                break;
            }
            updateStatLine(b);
            if (lcd->ly < ScreenHeight) {
                hw->lcdStep = StepMode3;
                hw->nextLCDEvent += Mode2Dots;
            } else {
                hw->lcdStep = StepLineEnd;
                hw->nextLCDEvent += DotsPerLine - CompareDelay;
            }
            break;
        case StepLastCompare:
            compareLY(b, 0);
            updateStatLine(b);
            hw->lcdStep = StepLineEnd;
            hw->nextLCDEvent += DotsPerLine - 3 * CompareDelay;
            break;
        case StepMode3:
            hw->lineDot = LineModeStart + Mode2Dots;
            hw->lcdFirstLine = false;
            setMode(lcd, ScanVRAMAndOAM);
            hw->mode3Length = mode3Length(lcd);
            if (lcd->numScreensToSkip <= 0) renderScanline(lcd);
            updateStatLine(b);
            hw->lcdStep = StepMode0;
            hw->nextLCDEvent += hw->mode3Length;
            break;
        case StepMode0:
            hw->lineDot = LineModeStart + Mode2Dots + hw->mode3Length;
            setMode(lcd, HBlank);
            updateStatLine(b);
            hw->lcdStep = StepLineEnd;
            hw->nextLCDEvent += DotsPerLine - hw->lineDot;
            break;
        default: {
            int32_t next = lcd->ly + 1;
            if (hw->lcdStep == StepLineEnd && lcd->ly == 0 && lcd->mode == VBlank) next = 0;
            if (next > 153) next = 0;
            startLine(b, next);
            break;
        }
        }
    }
}

// The LCD takes OAM at a visible line's start and video memory a cycle before
// STAT shows mode 3 (on the first line after switching on, with it).
bool isOAMClosed(const HardwareTiming* hw, const MMU* m) {
    const LCD* lcd = &m->lcd;
    if (!lcd->isEnabled) return false;
    return lcd->mode == ScanOAM || lcd->mode == ScanVRAMAndOAM || (hw->lcdStep == StepCompare && lcd->ly < ScreenHeight);
}

// Writes are turned away only while STAT shows the mode, and OAM takes one
// in mode 2's last cycle.
bool isOAMClosedToWrites(const HardwareTiming* hw, const MMU* m) {
    const LCD* lcd = &m->lcd;
    if (!lcd->isEnabled) return false;
    if (lcd->mode == ScanOAM) return !(hw->lcdStep == StepMode3 && hw->nextLCDEvent <= CompareDelay);
    return lcd->mode == ScanVRAMAndOAM;
}

bool isVRAMClosedToWrites(const MMU* m) { return m->lcd.isEnabled && m->lcd.mode == ScanVRAMAndOAM; }

bool isVRAMClosed(const HardwareTiming* hw, const MMU* m) {
    const LCD* lcd = &m->lcd;
    if (!lcd->isEnabled) return false;
    return lcd->mode == ScanVRAMAndOAM ||
           (hw->lcdStep == StepMode3 && hw->nextLCDEvent <= CompareDelay && !hw->lcdFirstLine);
}

uint8_t readHardwareLCDRegister(HardwareBus* b, uint16_t address) {
    const LCD* lcd = &b->mmu->lcd;
    if (address == 0xFF41) return (uint8_t)(lcd->stat | 0x80);
    if (address == 0xFF46) return (uint8_t)(b->mmu->currentDMAAddress >> 8);
    return readLCDRegister(lcd, address);
}

void writeHardwareLCDRegister(HardwareBus* b, uint16_t address, uint8_t value) {
    HardwareTiming* hw = b->hw;
    LCD* lcd = &b->mmu->lcd;
    switch (address) {
    case 0xFF40: {
        bool wasOn = lcd->isEnabled;
        uint8_t flag = lcd->stat & 0x04;
        writeLCDRegister(lcd, address, value);
        if (wasOn && !lcd->isEnabled) {
            // LY 0, mode 0; the LY=LYC flag keeps its last value.
            setMode(lcd, HBlank);
            lcd->stat = (uint8_t)((lcd->stat & 0xFB) | flag);
            hw->nextLCDEvent = Never;
            updateStatLine(b);
        } else if (!wasOn && lcd->isEnabled) {
            // The first line has no OAM scan: mode 0 until mode 3, and no
            // picture is shown for the frame.
            lcd->ly = 0;
            setMode(lcd, HBlank);
            hw->lcdFirstLine = true;
            hw->lineDot = 0;
            compareLY(b, 0);
            hw->lcdStep = StepMode3;
            hw->nextLCDEvent = FirstLineMode3;
            lcd->numScreensToSkip = 1;
            updateStatLine(b);
        }
        return;
    }
    case 0xFF41:
        lcd->stat = (uint8_t)((value & 0x78) | (lcd->stat & 0x07));
        updateStatLine(b);
        return;
    case 0xFF44: return;  // read only
    case 0xFF45:
        lcd->lyc = value;
        if (lcd->isEnabled && hw->lcdStep != StepCompare) compareLY(b, hw->lyCompared);
        updateStatLine(b);
        return;
    default: writeLCDRegister(lcd, address, value); return;
    }
}

void powerOnHardwareLCD(CPU* cpu, MMU* mmu, HardwareTiming* hw, int32_t frameDots) {
    LCD* lcd = &mmu->lcd;
    // From a frame's start the given dots on, as the start-up program leaves it.
    lcd->isEnabled = true;
    lcd->ly = 0;
    setMode(lcd, VBlank);
    hw->lcdStep = StepLineEnd;
    hw->nextLCDEvent = 0;
    hw->statLine = false;
    uint8_t requests = mmu->requestedInterrupts;
    int32_t skip = lcd->numScreensToSkip;
    HardwareBus bus = {cpu, mmu, nullptr, hw, 0, 0, false};
    lcdEvent(&bus);
    hw->nextLCDEvent -= frameDots;
    lcdEvent(&bus);
    lcd->numScreensToSkip = skip;
    mmu->requestedInterrupts = requests;
    hw->soundBehind = 0;
}
