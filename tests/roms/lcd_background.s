; kaveo-test: --frames 10 --expect @GOLDEN@/lcd_background.png
; Background picture: map entry (row, column) shows tile 1 + (row + column) mod 4
; (a letter F, a box, stripes of the four colours, solid black), except map
; column 0 (all solid light grey) and map row 0 (all boxes). Scrolled by
; SCX = 200 and SCY = 240, so both wraps show: map column 0 appears at screen
; x = 56 and map row 0 at screen y = 16.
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

    call load_tiles

    ; map 0x9800: rows d = 0..31, columns e = 0..31
    ld hl, #0x9800
    ld d, #0
row:
    ld e, #0
column:
    ld a, d
    add a, e
    and a, #3
    inc a
    ld b, a
    ld a, e
    or a, a
    jr nz, not_column0
    ld b, #5
not_column0:
    ld a, d
    or a, a
    jr nz, not_row0
    ld b, #2
not_row0:
    ld a, b
    ld (hl+), a
    inc e
    ld a, e
    cp a, #32
    jr nz, column
    inc d
    ld a, d
    cp a, #32
    jr nz, row

    ld a, #200
    ldh (0x43), a
    ld a, #240
    ldh (0x42), a
    ld a, #0xE4
    ldh (0x47), a
    ld a, #0x91              ; on, tile set 0x8000, map 0x9800, background on
    ldh (0x40), a
idle:
    jr idle

.include "lcd_tiles.inc"
