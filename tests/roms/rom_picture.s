; kaveo-test: --frames 5 --expect @GOLDEN@/rom_picture.png
; A fixed picture: four stripes in shades 0 to 3 and a checkered sprite. Once
; START is held the LCD is switched off for good (the runner then shows white).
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
    ; tiles 0..3: solid colour index 0..3
    ld hl, #0x8000
    ld c, #0
tile:
    ld b, #8
tile_row:
    xor a, a
    bit 0, c
    jr z, low_done
    dec a
low_done:
    ld (hl+), a
    xor a, a
    bit 1, c
    jr z, high_done
    dec a
high_done:
    ld (hl+), a
    dec b
    jr nz, tile_row
    inc c
    ld a, c
    cp a, #4
    jr nz, tile
    ; tile 4: checkers of index 3 and 0
    ld b, #4
checker:
    ld a, #0xAA
    ld (hl+), a
    ld (hl+), a
    ld a, #0x55
    ld (hl+), a
    ld (hl+), a
    dec b
    jr nz, checker

    ; map rows: five columns of each stripe tile
    ld hl, #0x9800
    ld b, #32
map_row:
    ld c, #0
map_column:
    ld a, c
    cp a, #20
    jr c, stripe
    xor a, a
    jr put
stripe:
    ; column / 5
    ld d, #0
divide:
    sub a, #5
    jr c, divided
    inc d
    jr divide
divided:
    ld a, d
put:
    ld (hl+), a
    inc c
    ld a, c
    cp a, #32
    jr nz, map_column
    dec b
    jr nz, map_row

    ; sprite 0 in the middle, the others off screen
    ld hl, #0xFE00
    ld b, #160
clear_oam:
    xor a, a
    ld (hl+), a
    dec b
    jr nz, clear_oam
    ld hl, #0xFE00
    ld a, #80
    ld (hl+), a
    ld a, #84
    ld (hl+), a
    ld a, #4
    ld (hl+), a
    xor a, a
    ld (hl), a

    ld a, #0xE4
    ldh (0x47), a
    ldh (0x48), a
    xor a, a
    ldh (0x42), a
    ldh (0x43), a
    ld a, #0x93
    ldh (0x40), a

frame:
    ldh a, (0x44)
    cp a, #144
    jr nz, frame
    ld a, #0x10
    ldh (0x00), a
    ldh a, (0x00)
    ldh a, (0x00)
    bit 3, a
    ld a, #0x93
    jr nz, lcd
    xor a, a
lcd:
    ldh (0x40), a
wait_line:
    ldh a, (0x44)
    cp a, #144
    jr z, wait_line
    jr frame
