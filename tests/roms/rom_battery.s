; kaveo-rom: -yt 0x03 -ya 1
; kaveo-test: --until-ld-b-b --frames 5
; Counts its starts in battery RAM: the count is at 0xA100, behind the marker
; "KVC" at 0xA101. Passes through LD B,B with A holding the new count.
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
    ld hl, #0xA101
    ld a, (hl+)
    cp a, #0x4B
    jr nz, fresh
    ld a, (hl+)
    cp a, #0x56
    jr nz, fresh
    ld a, (hl)
    cp a, #0x43
    jr z, count
fresh:
    ld hl, #0xA100
    xor a, a
    ld (hl+), a
    ld a, #0x4B
    ld (hl+), a
    ld a, #0x56
    ld (hl+), a
    ld a, #0x43
    ld (hl), a
count:
    ld hl, #0xA100
    inc (hl)
    ld a, (hl)
    ld c, a
    xor a, a
    ld (0x0000), a
    ld a, c
    jp test_pass
