; kaveo-test: --frames 60
; Benchmark load: the processor never rests (no HALT) and all four sound
; channels play, while the LCD shows a scrolling background. It mixes the
; instruction groups a game leans on: loads through HL, ALU, 16-bit arithmetic,
; CB bit operations, calls and conditional jumps.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
wait_vblank:
    ldh a, (0x44)
    cp a, #144
    jr c, wait_vblank
    xor a, a
    ldh (0x40), a

    ; background tiles: a few patterns from the program's own bytes
    ld hl, #0x8000
    ld de, #0x0150
    ld bc, #0x0400
copy_tiles:
    ld a, (de)
    ld (hl+), a
    inc de
    dec bc
    ld a, b
    or a, c
    jr nz, copy_tiles
    ld hl, #0x9800
    ld bc, #0x0400
fill_map:
    ld a, l
    and a, #0x3F
    ld (hl+), a
    dec bc
    ld a, b
    or a, c
    jr nz, fill_map

    ; sound: power, full volume on both sides, every channel routed to both
    ld a, #0x80
    ldh (0x26), a
    ld a, #0x77
    ldh (0x24), a
    ld a, #0xFF
    ldh (0x25), a
    ; square 1: duty 2, constant volume 8, no sweep
    xor a, a
    ldh (0x10), a
    ld a, #0x80
    ldh (0x11), a
    ld a, #0x80
    ldh (0x12), a
    ld a, #0x00
    ldh (0x13), a
    ld a, #0x87
    ldh (0x14), a
    ; square 2: duty 1, volume 6
    ld a, #0x40
    ldh (0x16), a
    ld a, #0x60
    ldh (0x17), a
    ld a, #0x80
    ldh (0x18), a
    ld a, #0x86
    ldh (0x19), a
    ; wave: a ramp, full volume
    xor a, a
    ldh (0x1A), a
    ld hl, #0xFF30
    ld a, #0x01
ramp:
    ld (hl+), a
    add a, #0x22
    bit 6, l
    jr z, ramp
    ld a, #0x80
    ldh (0x1A), a
    ld a, #0x20
    ldh (0x1C), a
    ld a, #0x00
    ldh (0x1D), a
    ld a, #0x86
    ldh (0x1E), a
    ; noise: volume 4, 15-bit
    ld a, #0x40
    ldh (0x21), a
    ld a, #0x34
    ldh (0x22), a
    ld a, #0x80
    ldh (0x23), a

    ld a, #0x91
    ldh (0x40), a

    ld hl, #0xC000
    ld de, #0x1234
work:
    ; a 16-bit pseudo-random walk stored through HL
    ld a, e
    rlca
    xor a, d
    ld e, a
    ld a, d
    rrca
    adc a, e
    ld d, a
    ld (hl+), a
    ld a, h
    cp a, #0xC8
    jr c, no_wrap
    ld h, #0xC0
    ; once per pass over the buffer: scroll and sum a page
    ldh a, (0x43)
    inc a
    ldh (0x43), a
    call checksum
no_wrap:
    bit 0, e
    jr z, work
    swap a
    res 3, a
    set 5, a
    ld b, a
    push hl
    ld hl, #0x0123
    add hl, de
    ld c, l
    pop hl
    jr work

; Sums 256 bytes at 0xC000 into A.
checksum:
    push hl
    push bc
    ld hl, #0xC000
    ld b, #0
    xor a, a
sum:
    add a, (hl)
    inc hl
    dec b
    jr nz, sum
    pop bc
    pop hl
    ret
