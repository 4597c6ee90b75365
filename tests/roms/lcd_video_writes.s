; The processor never waits for VBlank: it keeps changing tile data, the
; background map and OAM while lines are drawn, frame after frame. Each line
; must show memory as it stood when that line was drawn.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld a, #0xE4
    ldh (0x47), a
    ld a, #0xD2
    ldh (0x48), a
    ld a, #0x93              ; LCD, background and sprites on, tiles at 0x8000
    ldh (0x40), a
    xor a, a
    ld (0xC000), a
    ld hl, #0x8000           ; tile data, 0x8000 to 0x87FF
    ld bc, #0x9800           ; background map, 0x9800 to 0x9BFF
    ld de, #0xFE00           ; OAM
loop:
    ld a, (0xC000)
    add a, #7
    ld (0xC000), a
    ld (hl+), a
    res 3, h
    ld (bc), a
    inc bc
    res 2, b
    ld (de), a
    inc e
    ld a, e
    cp a, #0xA0
    jr c, loop
    ld e, #0
    jr loop
