; kaveo-rom: -yt 0x1B -yp 0x149=0x04
; kaveo-test: --until-ld-b-b --frames 5
; MBC5 with 128 KB of RAM reaches all 16 banks through four bits of
; 0x4000: each bank keeps its own byte. Bank numbers are masked to the RAM
; size (bank 16 is bank 0). Fresh RAM reads 0xFF.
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
    ld a, #5
    ld (0x4000), a
    ld a, (0xB000)
    CHECK_A 0xFF, 1

    ; bank n gets n + 0x40 at 0xA000
    ld b, #0
write_banks:
    ld a, b
    ld (0x4000), a
    add a, #0x40
    ld (0xA000), a
    inc b
    ld a, b
    cp a, #16
    jr nz, write_banks

    ld b, #0
read_banks:
    ld a, b
    ld (0x4000), a
    ld a, (0xA000)
    sub a, #0x40
    cp a, b
    jr z, bank_kept
    ld a, b
    add a, #2
    jp test_fail
bank_kept:
    inc b
    ld a, b
    cp a, #16
    jr nz, read_banks

    ld a, #16
    ld (0x4000), a
    ld a, (0xA000)
    CHECK_A 0x40, 20
    jp test_pass
