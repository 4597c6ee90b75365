; kaveo-rom: -yt 0x00
; For the Video Memory, Watches and Memory Search windows: a scene that uses
; all of video memory, then a loop that counts 0xC123 up and 0xC200 down once
; a frame (nothing else in work RAM changes).
;   tiles 0x8000-0x97FF: byte = (3 * high byte of its address) xor low byte
;   maps 0x9800-0x9FFF: byte = low + high byte of its address
;   OAM entry i (0..39): Y = 8 + 3i, X = 4 + 4i, tile 3i, flags i << 4 (every
;   palette, flip and priority combination)
;   LCDC 0xE7: window map 0x9C00 and on, tiles 0x8800 (signed), background map
;   0x9800, sprites 8x16 and on, background on; SCX 200, SCY 150 (the screen
;   wraps both edges of the map), WX 87, WY 72; BGP 0xE4, OBP0 0xD2, OBP1 0x27
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
off:
    ldh a, (0x44)
    cp a, #144
    jr c, off
    xor a, a
    ldh (0x40), a

    ld hl, #0x8000
tiles:
    ld a, h
    add a, a
    add a, h
    xor a, l
    ld (hl+), a
    ld a, h
    cp a, #0x98
    jr nz, tiles
maps:
    ld a, l
    add a, h
    ld (hl+), a
    ld a, h
    cp a, #0xA0
    jr nz, maps

    ld hl, #0xFE00
    ld b, #0
sprites:
    ld a, b
    add a, a
    add a, b
    ld c, a                  ; 3i
    add a, #8
    ld (hl+), a
    ld a, b
    add a, a
    add a, a
    add a, #4
    ld (hl+), a
    ld a, c
    ld (hl+), a
    ld a, b
    swap a
    and a, #0xF0
    ld (hl+), a
    inc b
    ld a, b
    cp a, #40
    jr nz, sprites

    ld a, #150
    ldh (0x42), a
    ld a, #200
    ldh (0x43), a
    ld a, #72
    ldh (0x4A), a
    ld a, #87
    ldh (0x4B), a
    ld a, #0xE4
    ldh (0x47), a
    ld a, #0xD2
    ldh (0x48), a
    ld a, #0x27
    ldh (0x49), a
    xor a, a
    ld (0xC123), a
    ld a, #200
    ld (0xC200), a
    ld a, #0xE7
    ldh (0x40), a

frame:
    ldh a, (0x44)
    cp a, #144
    jr nz, frame
    ld hl, #0xC123
    inc (hl)
    ld hl, #0xC200
    dec (hl)
vblank:
    ldh a, (0x44)
    cp a, #144
    jr z, vblank
    jr frame
