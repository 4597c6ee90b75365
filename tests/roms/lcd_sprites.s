; kaveo-test: --frames 10 --expect @GOLDEN@/lcd_sprites.png
; Sprites over a white background with a band of stripes (screen lines 64 to
; 87). Top row (line 8): twelve black squares on one line, only the first ten
; in OAM order are drawn. Second row (line 24): ten boxes and an eleventh
; black square with a smaller X than all of them, which takes the place of the
; box with the greatest X. On the stripes (line 72): a black square and a
; letter behind the background (shown only over colour 0), a square in palette
; 1, a box in front, and two overlapping squares where the later one wins.
; Line 104: a letter plain, X-flipped, Y-flipped and both; squares cut by the
; left and right edges; and one cut by the top edge at x = 140.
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

    ; background: white, map rows 8 to 10 stripes
    ld hl, #0x9800
    ld bc, #0x0400
    ld e, #0
    call fill
    ld hl, #0x9800 + 8 * 32
    ld bc, #3 * 32
    ld e, #3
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
    ld a, #0x93              ; on, tile set 0x8000, sprites 8 x 8 on, background on
    ldh (0x40), a
idle:
    jr idle

; Y, X, tile, attributes (Y = top + 16, X = left + 8)
sprites:
    .db  24,  12,  9, 0x00   ; limit row: sprite 0
    .db  24,  25,  9, 0x00   ; limit row: sprite 1
    .db  24,  38,  9, 0x00   ; limit row: sprite 2
    .db  24,  51,  9, 0x00   ; limit row: sprite 3
    .db  24,  64,  9, 0x00   ; limit row: sprite 4
    .db  24,  77,  9, 0x00   ; limit row: sprite 5
    .db  24,  90,  9, 0x00   ; limit row: sprite 6
    .db  24, 103,  9, 0x00   ; limit row: sprite 7
    .db  24, 116,  9, 0x00   ; limit row: sprite 8
    .db  24, 129,  9, 0x00   ; limit row: sprite 9
    .db  24, 142,  9, 0x00   ; limit row: sprite 10 (dropped: greatest X)
    .db  24, 155,  9, 0x00   ; limit row: sprite 11 (dropped: greatest X)
    .db  40,  28,  7, 0x00   ; replace row: sprite 0
    .db  40,  41,  7, 0x00   ; replace row: sprite 1
    .db  40,  54,  7, 0x00   ; replace row: sprite 2
    .db  40,  67,  7, 0x00   ; replace row: sprite 3
    .db  40,  80,  7, 0x00   ; replace row: sprite 4
    .db  40,  93,  7, 0x00   ; replace row: sprite 5
    .db  40, 106,  7, 0x00   ; replace row: sprite 6
    .db  40, 119,  7, 0x00   ; replace row: sprite 7
    .db  40, 132,  7, 0x00   ; replace row: sprite 8
    .db  40, 145,  7, 0x00   ; replace row: sprite 9 (replaced)
    .db  40,  10,  9, 0x00   ; eleventh with the smallest X: takes the greatest X's place
    .db  88,  24,  9, 0x80   ; behind the background: only over stripe colour 0
    .db  88,  48,  8, 0x10   ; palette 1: colour 1 shows dark grey
    .db  88,  72,  6, 0x80   ; letter behind the background
    .db  88,  96,  7, 0x00   ; box in front
    .db  88, 120,  9, 0x00   ; overlap: earlier sprite
    .db  88, 124,  8, 0x00   ; overlap: later sprite draws over it
    .db 120,  24,  6, 0x00   ; letter
    .db 120,  40,  6, 0x20   ; X flip
    .db 120,  56,  6, 0x40   ; Y flip
    .db 120,  72,  6, 0x60   ; both flips
    .db 120,   4,  9, 0x00   ; left edge: four columns show
    .db 120, 164,  9, 0x00   ; right edge: four columns show
    .db  10, 148,  9, 0x00   ; top edge: two rows show
sprites_end:

.include "lcd_tiles.inc"
