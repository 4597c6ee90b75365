; kaveo-test: --until-ld-b-b --frames 30
; Sound registers as a program sees them (after switching the unit off and
; on, which clears what the start-up program left): the fixed bits of each read, NR52's
; power and channel bits, power off clearing the registers but keeping wave
; RAM, writes ignored while off except the lengths, and power on again silent.
.include "test_report.inc"

.macro EXPECT_READ address, value, code
    ldh a, (address)
    CHECK_A value, code
.endm

.macro WRITE address, value
    ld a, #value
    ldh (address), a
.endm

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    EXPECT_READ 0x26, 0xF1, 1       ; on after power-on, square 1 playing
    WRITE 0x26, 0x00
    EXPECT_READ 0x26, 0x70, 1
    WRITE 0x26, 0x80
    EXPECT_READ 0x26, 0xF0, 2

    WRITE 0x10, 0x00
    EXPECT_READ 0x10, 0x80, 3
    WRITE 0x11, 0x80
    EXPECT_READ 0x11, 0xBF, 4
    WRITE 0x1A, 0x00
    EXPECT_READ 0x1A, 0x7F, 5
    WRITE 0x1C, 0x40
    EXPECT_READ 0x1C, 0xDF, 6
    EXPECT_READ 0x13, 0xFF, 7
    EXPECT_READ 0x20, 0xFF, 8
    WRITE 0x24, 0x77
    EXPECT_READ 0x24, 0x77, 9

    ; wave RAM: 0x00, 0x11, ... 0xFF
    ld hl, #0xFF30
    xor a, a
fill_wave:
    ld (hl+), a
    add a, #0x11
    jr nc, fill_wave

    ; square 2 plays: bit 1
    WRITE 0x17, 0xF0
    WRITE 0x19, 0x80
    EXPECT_READ 0x26, 0xF2, 10
    ; the noise DAC off at trigger: not playing
    WRITE 0x21, 0x00
    WRITE 0x23, 0x80
    EXPECT_READ 0x26, 0xF2, 11

    ; power off
    WRITE 0x26, 0x00
    EXPECT_READ 0x26, 0x70, 12
    EXPECT_READ 0x17, 0x00, 13
    EXPECT_READ 0x24, 0x00, 14
    WRITE 0x17, 0xF0                ; ignored while off
    EXPECT_READ 0x17, 0x00, 15
    ld hl, #0xFF30
    xor a, a
check_wave:
    ld b, a
    ld a, (hl+)
    cp a, b
    jr z, wave_kept
    ld a, #16
    jp test_fail
wave_kept:
    ld a, b
    add a, #0x11
    jr nc, check_wave

    ; on again: nothing plays until a trigger
    WRITE 0x26, 0x80
    EXPECT_READ 0x26, 0xF0, 17
    WRITE 0x17, 0xF0
    WRITE 0x19, 0x80
    EXPECT_READ 0x26, 0xF2, 18
    jp test_pass
