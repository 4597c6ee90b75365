; kaveo-rom: -yt 0x00
; A still picture for the desktop program's window tests: four vertical bands
; of the four shades (white, light, dark, black) over the top half of the
; screen and the same bands reversed below, so a mirrored or shifted picture
; shows. Then it idles with the LCD on.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    LCD_OFF

    ; tiles 0..3 at 0x8000: tile n is plain shade n (low plane bit 0, high plane bit 1)
    ld hl, #0x8000
    ld c, #0
tile:
    ld b, #8
tile_row:
    ld a, c
    and a, #1
    jr z, low_zero
    ld a, #0xFF
low_zero:
    ld (hl+), a
    ld a, c
    and a, #2
    jr z, high_zero
    ld a, #0xFF
high_zero:
    ld (hl+), a
    dec b
    jr nz, tile_row
    inc c
    ld a, c
    cp a, #4
    jr nz, tile

    ; background map 0x9800: 32 by 32 entries; column x of a row gets (x / 5) & 3,
    ; reversed (3 - that) in rows 9 and below
    ld hl, #0x9800
    ld d, #0
map_row:
    ld e, #0
map_column:
    ld a, e
    ld b, #0
divide:
    cp a, #5
    jr c, divided
    sub a, #5
    inc b
    jr divide
divided:
    ld a, b
    and a, #3
    ld b, a
    ld a, d
    cp a, #9
    ld a, b
    jr c, store
    cpl
    and a, #3
store:
    ld (hl+), a
    inc e
    ld a, e
    cp a, #32
    jr nz, map_column
    inc d
    ld a, d
    cp a, #32
    jr nz, map_row

    ld a, #0xE4
    ldh (0x47), a
    xor a, a
    ldh (0x42), a
    ldh (0x43), a
    ; LCD on, tiles at 0x8000, map at 0x9800, background on
    ld a, #0x91
    ldh (0x40), a
idle:
    jr idle
