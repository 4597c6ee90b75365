; kaveo-rom: -yt 0x00
; For the debugger's interface tests: puts one known row into tile 1, then a
; loop at 0x200 counts A up, writes it to 0xC000 and copies it to B, so every
; breakpoint kind has something to hit at a known place.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    ld sp, #0xDFF0
    ld hl, #0x8010
    ld a, #0x0F
    ld (hl+), a
    ld a, #0x33
    ld (hl), a
    xor a, a
    jp loop
.org 0x200
loop:
    ld hl, #0xC000
    ld (hl), a
    inc a
    ld b, a
    jr loop
