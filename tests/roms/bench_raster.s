; kaveo-test: --frames 30
; Benchmark load: raster effects. The HBlank STAT interrupt comes on every
; visible line and its handler sets the horizontal scroll for the next line (a
; wave that moves each frame); an LY = LYC interrupt on line 72 changes the
; palette halfway down. Between interrupts the program waits in HALT.
.include "bench_scene.inc"

.area _HEADER (ABS)
.org 0x40
    jp vblank_handler
.org 0x48
    jp stat_handler
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    call scene_setup
    xor a, a
    ldh (0x80), a        ; frame counter
    ld a, #72
    ldh (0x45), a
    ld a, #0x48
    ldh (0x41), a        ; STAT sources: HBlank and LY = LYC
    ld a, #0x91
    ldh (0x40), a
    ld a, #0x03
    ldh (0xFF), a        ; IE: VBlank and STAT
    xor a, a
    ldh (0x0F), a
    ei
idle:
    halt
    jr idle

vblank_handler:
    push af
    ldh a, (0x80)
    inc a
    ldh (0x80), a
    ld a, #0xE4
    ldh (0x47), a
    pop af
    reti

stat_handler:
    push af
    push hl
    ldh a, (0x44)
    cp a, #72
    jr nz, 1$
    ld a, #0x1B
    ldh (0x47), a
1$:
    ldh a, (0x44)
    ld l, a
    ldh a, (0x80)
    add a, l
    and a, #0x1F
    ld l, a
    ld h, #>wave_table
    ld a, (hl)
    ldh (0x43), a
    pop hl
    pop af
    reti

.org 0x0A00
wave_table:
    .db 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 9, 9, 9, 8, 8
    .db 7, 6, 5, 4, 3, 2, 1, 0, 0, 255, 255, 254, 254, 255, 255, 0
