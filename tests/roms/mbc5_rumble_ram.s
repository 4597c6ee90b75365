; kaveo-rom: -yt 0x1E -yp 0x149=0x04
; kaveo-test: --until-ld-b-b --frames 5
; On an MBC5 with a rumble motor bit 3 of 0x4000 drives the motor: RAM
; banks take three bits, so bank 8 (motor on) is bank 0 and bank 12 is bank 4.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld a, #0x0A
    ld (0x0000), a
    xor a, a
    ld (0x4000), a
    ld a, #0x11
    ld (0xA000), a
    ld a, #4
    ld (0x4000), a
    ld a, #0x44
    ld (0xA000), a
    ld a, #8
    ld (0x4000), a
    ld a, (0xA000)
    CHECK_A 0x11, 1
    ld a, #12
    ld (0x4000), a
    ld a, (0xA000)
    CHECK_A 0x44, 2
    jp test_pass
