; kaveo-test: --frames 30
; Benchmark load: how test programs end. A beep on square 2 (about 1 kHz,
; length off so it holds), a short sweep on square 1, then the processor
; spins in a tight JR loop with interrupts off for ever.
.include "bench_scene.inc"

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    call scene_setup
    ld a, #0x91
    ldh (0x40), a
    ld a, #0x80
    ldh (0x16), a        ; square 2: duty 2, volume 15, frequency 0x783
    ld a, #0xF0
    ldh (0x17), a
    ld a, #0x83
    ldh (0x18), a
    ld a, #0x87
    ldh (0x19), a
    ld a, #0x13
    ldh (0x10), a        ; square 1: a slow upward sweep from 0x600
    ld a, #0x40
    ldh (0x11), a
    ld a, #0xA0
    ldh (0x12), a
    xor a, a
    ldh (0x13), a
    ld a, #0x86
    ldh (0x14), a
forever:
    jr forever
