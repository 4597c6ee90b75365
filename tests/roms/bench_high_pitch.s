; kaveo-test: --frames 30
; Benchmark load: all four channels at their highest pitches (squares and wave
; at frequency 0x7FF: 4 and 2 cycles a step, noise at 8 cycles a shift) while
; the program works through most of each frame and waits for VBlank in HALT.
.include "bench_scene.inc"

.area _HEADER (ABS)
.org 0x40
    reti
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    call scene_setup
    ld a, #0x80
    ldh (0x11), a        ; square 1: duty 2
    ld a, #0xF0
    ldh (0x12), a
    ld a, #0xFF
    ldh (0x13), a
    ld a, #0x87
    ldh (0x14), a
    ld a, #0x40
    ldh (0x16), a        ; square 2: duty 1
    ld a, #0xA0
    ldh (0x17), a
    ld a, #0xFF
    ldh (0x18), a
    ld a, #0x87
    ldh (0x19), a
    xor a, a
    ldh (0x1A), a
    ld hl, #0xFF30
    ld a, #0x13
1$:
    ld (hl+), a
    add a, #0x35
    bit 6, l
    jr z, 1$
    ld a, #0x80
    ldh (0x1A), a        ; wave: full volume, frequency 0x7FF
    ld a, #0x20
    ldh (0x1C), a
    ld a, #0xFF
    ldh (0x1D), a
    ld a, #0x87
    ldh (0x1E), a
    ld a, #0x80
    ldh (0x21), a        ; noise: volume 8, 8-cycle period
    xor a, a
    ldh (0x22), a
    ld a, #0x80
    ldh (0x23), a
    ld a, #0x91
    ldh (0x40), a
    ld a, #0x01
    ldh (0xFF), a
    ei
frame:
    ; about 60000 cycles of work, then the rest of the frame in HALT
    ld hl, #0xC000
    ld bc, #1000
2$:
    ld a, (hl)
    add a, l
    rlca
    ld (hl+), a
    res 4, h
    dec bc
    ld a, b
    or a, c
    jr nz, 2$
    ldh a, (0x42)
    inc a
    ldh (0x42), a
    call wait_vblank_halted
    jr frame
