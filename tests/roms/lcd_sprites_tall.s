; kaveo-test: --frames 10 --expect @GOLDEN@/lcd_sprites_tall.png
; 8 x 16 sprites on white: the even tile of the pair on top and the odd one
; below whichever number OAM holds; Y flip swaps the halves and mirrors each;
; X flip; palette 1; a sprite cut by the top edge (bottom half only) and one
; cut by the bottom edge (top half only). Line 56: ten tall sprites and an
; eleventh, Y-flipped, with a smaller X than all, which takes the place of the
; one with the greatest X.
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

    ld hl, #0x9800
    ld bc, #0x0400
    ld e, #0
    call fill

    ld hl, #0xFE00
    ld de, #sprites
    ld bc, #sprites_end - sprites
    call copy

    ld a, #0xE4
    ldh (0x47), a
    ldh (0x48), a
    ld a, #0x1B              ; palette 1 reversed
    ldh (0x49), a
    ld a, #0x97              ; on, tile set 0x8000, sprites 8 x 16 on, background on
    ldh (0x40), a
idle:
    jr idle

; Y, X, tile, attributes (Y = top + 16, X = left + 8)
sprites:
    .db  32,  24, 10, 0x00   ; tall: F on top, triangle below
    .db  32,  40, 11, 0x00   ; an odd tile number shows the same pair
    .db  32,  56, 10, 0x40   ; Y flip: halves swap, both upside down
    .db  32,  72, 10, 0x20   ; X flip
    .db  32,  88, 10, 0x60   ; both flips
    .db  32, 104, 10, 0x10   ; palette 1
    .db   8, 120, 10, 0x00   ; cut by the top edge: only the bottom half
    .db 152,  24, 10, 0x00   ; cut by the bottom edge: only the top half
    .db  72,  38, 10, 0x00   ; limit row: sprite 0
    .db  72,  50, 10, 0x00   ; limit row: sprite 1
    .db  72,  62, 10, 0x00   ; limit row: sprite 2
    .db  72,  74, 10, 0x00   ; limit row: sprite 3
    .db  72,  86, 10, 0x00   ; limit row: sprite 4
    .db  72,  98, 10, 0x00   ; limit row: sprite 5
    .db  72, 110, 10, 0x00   ; limit row: sprite 6
    .db  72, 122, 10, 0x00   ; limit row: sprite 7
    .db  72, 134, 10, 0x00   ; limit row: sprite 8
    .db  72, 146, 10, 0x00   ; limit row: sprite 9 (replaced)
    .db  72,  12, 11, 0x40   ; eleventh with the smallest X takes the greatest X's place
sprites_end:

.include "lcd_tiles.inc"
