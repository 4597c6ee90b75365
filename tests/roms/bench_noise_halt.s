; kaveo-test: --frames 30
; Benchmark load: the noise channel at its shortest period (8 cycles, 15-bit,
; then 7-bit every other second) while the program idles in HALT waiting for
; the VBlank interrupt, as a game does between frames during an explosion.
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
    ld a, #0xF0
    ldh (0x21), a        ; noise: volume 15, no envelope
    xor a, a
    ldh (0x22), a        ; divisor 8, shift 0: an 8-cycle period
    ld a, #0x80
    ldh (0x23), a
    ld a, #0x91
    ldh (0x40), a
    ld a, #0x01
    ldh (0xFF), a        ; IE: VBlank
    ei
    ld c, #0
frame:
    call wait_vblank_halted
    ldh a, (0x43)
    inc a
    ldh (0x43), a
    inc c
    ld a, c
    and a, #0x7F
    jr nz, frame
    ; every 128 frames: switch between the 15-bit and the 7-bit register
    ldh a, (0x22)
    xor a, #0x08
    ldh (0x22), a
    jr frame
