; kaveo-test: --frames 10 --expect @GOLDEN@/lcd_window.png
; Window picture: the background is stripes of the four colours, scrolled by
; SCX = 3; the window (map 0x9C00: a top row of boxes, then letters F) starts at
; WX = 47 (screen x 40) and WY = 60 and covers the rest of the screen, not
; scrolled. The window shares the background's tile set and palette.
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

    ; background map 0x9800: all stripes
    ld hl, #0x9800
    ld bc, #0x0400
    ld e, #3
    call fill
    ; window map 0x9C00: row 0 boxes, the rest letters
    ld hl, #0x9C00
    ld bc, #32
    ld e, #2
    call fill
    ld bc, #0x03E0
    ld e, #1
    call fill

    ld a, #3
    ldh (0x43), a
    ld a, #60
    ldh (0x4A), a
    ld a, #47
    ldh (0x4B), a
    ld a, #0xE4
    ldh (0x47), a
    ld a, #0xF1              ; on, window map 0x9C00, window on, tile set 0x8000, background on
    ldh (0x40), a
idle:
    jr idle

.include "lcd_tiles.inc"
