; kaveo-rom: -yt 0x03 -ya 1 -yo 4
; A busy program for stepping back through: every kind of change a step can
; make, close together. MBC1 with 8 KB of battery RAM. The timer overflows
; every 256 cycles into an interrupt whose handler counts in working RAM; the
; LCD draws a checkered background, scrolled anew by every pass, and sprites;
; square 1 plays; every 16th pass of the loop starts an OAM DMA from working
; RAM, every 16th (others) halts until the timer wakes the processor. Each
; pass maps ROM bank 2 or 3 (which hold their number at 0x4000) and stores
; bytes into cart RAM, working RAM, its echo, video RAM and high RAM, and
; calls, pushes and pops through the stack in working RAM. It never ends.

.area _HEADER (ABS)
.org 0x50
    jp timer_handler
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ; sound on, both sides at full volume, square 1 playing
    ld a, #0x80
    ldh (0x26), a
    ld a, #0x77
    ldh (0x24), a
    ld a, #0xFF
    ldh (0x25), a
    ld a, #0x80
    ldh (0x11), a
    ld a, #0xF0
    ldh (0x12), a
    ld a, #0x40
    ldh (0x13), a
    ld a, #0x87
    ldh (0x14), a
    ; tile 1 a checker, the first map's entries alternating 0 and 1
    ld a, #0xE4
    ldh (0x47), a
    ld hl, #0x8010
    ld b, #16
    ld a, #0x55
tile:
    ld (hl+), a
    cpl
    dec b
    jr nz, tile
    ld hl, #0x9800
    ld b, #0
map:
    ld a, l
    and a, #1
    ld (hl+), a
    dec b
    jr nz, map
    ; background and sprites on (the LCD stays on)
    ld a, #0x93
    ldh (0x40), a
    ; the DMA source at 0xC100: 160 bytes counting up
    ld hl, #0xC100
    ld b, #160
    xor a, a
sprites:
    ld (hl+), a
    inc a
    dec b
    jr nz, sprites
    ; cart RAM on
    ld a, #0x0A
    ld (0x0000), a
    ; timer ticks every 16 cycles from 0xF0: an overflow every 256 cycles
    ld a, #0xF0
    ldh (0x06), a
    ld a, #0x05
    ldh (0x07), a
    ld a, #0x04
    ldh (0xFF), a
    ei
    ld de, #0
loop:
    ld a, e
    and a, #1
    add a, #2
    ld (0x2000), a
    ld a, (0x4000)
    ld (0xA000), a
    ld hl, #0xC000
    ld (hl), e
    ld hl, #0xE001
    ld (hl), e
    ld hl, #0x9C00
    ld (hl), e
    ld a, e
    ldh (0x80), a
    ldh (0x43), a
    call store_high_count
    push de
    pop de
    ld a, e
    and a, #0x0F
    jr nz, no_dma
    ld a, #0xC1
    ldh (0x46), a
no_dma:
    ld a, e
    and a, #0x0F
    cp a, #8
    jr nz, no_halt
    halt
    nop
no_halt:
    inc de
    jr loop

store_high_count:
    ld a, d
    ld (0xC002), a
    ret

timer_handler:
    push af
    ld a, (0xC003)
    inc a
    ld (0xC003), a
    pop af
    reti

.org 2 * 0x10000 + 0x4000
    .db 2
.org 3 * 0x10000 + 0x4000
    .db 3
