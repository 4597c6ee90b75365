; kaveo-test: --frames 30
; Benchmark load for the instruction step: the processor never rests, the LCD
; draws background, window and forty sprites (ten on each of four rows of
; lines), and all four sound channels play. The main loop scrolls the
; background, moves the sprites and retriggers the channels with new
; frequencies, so every device is busy every frame.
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
    call load_tiles

    ; background map: tile 1 + (row + column) mod 4; window map: boxes
    ld hl, #0x9800
    ld d, #0
row:
    ld e, #0
column:
    ld a, d
    add a, e
    and a, #3
    inc a
    ld (hl+), a
    inc e
    ld a, e
    cp a, #32
    jr nz, column
    inc d
    ld a, d
    cp a, #32
    jr nz, row
    ld hl, #0x9C00
    ld bc, #0x0400
    ld e, #2
    call fill

    ; forty sprites: four rows (lines 20, 50, 80, 110) of ten, 14 pixels apart
    ld hl, #0xFE00
    ld d, #20 + 16
sprite_row:
    ld e, #12
    ld c, #10
sprite:
    ld a, d
    ld (hl+), a
    ld a, e
    ld (hl+), a
    add a, #14
    ld e, a
    ld a, #6
    ld (hl+), a
    ld a, c
    and a, #0x30             ; mix palettes and priorities
    ld (hl+), a
    dec c
    jr nz, sprite
    ld a, d
    add a, #30
    ld d, a
    cp a, #140 + 16
    jr c, sprite_row

    ld a, #0xE4
    ldh (0x47), a
    ldh (0x48), a
    ld a, #0x1B
    ldh (0x49), a
    ld a, #72
    ldh (0x4A), a
    ld a, #87
    ldh (0x4B), a
    ld a, #0xF3              ; on, window map 0x9C00, window, tile set 0x8000, sprites, background
    ldh (0x40), a

    ; sound: power, full volume, every channel to both sides
    ld a, #0x80
    ldh (0x26), a
    ld a, #0x77
    ldh (0x24), a
    ld a, #0xFF
    ldh (0x25), a
    ld hl, #0xFF30
    ld a, #0x01
wave:
    ld (hl+), a
    add a, #0x23
    bit 6, l
    jr z, wave
    ld a, #0x80
    ldh (0x1A), a
    ld a, #0x20
    ldh (0x1C), a
    ld a, #0x16              ; square 1: slow sweep up
    ldh (0x10), a
    ld a, #0x80
    ldh (0x11), a
    ld a, #0x40
    ldh (0x16), a
    ld a, #0x0B              ; square 1 swells
    ldh (0x12), a
    ld a, #0xA7              ; square 2 fades slowly
    ldh (0x17), a
    ld a, #0xF2
    ldh (0x21), a
    ld a, #0x33
    ldh (0x22), a

    ld bc, #0
main:
    ; every 64 rounds: retrigger all four channels at frequencies from the count
    ld a, c
    and a, #0x3F
    jr nz, no_trigger
    ld a, b
    ldh (0x13), a
    ldh (0x18), a
    ldh (0x1D), a
    ld a, #0x84
    ldh (0x14), a
    ld a, #0x85
    ldh (0x19), a
    ld a, #0x86
    ldh (0x1E), a
    ld a, #0x80
    ldh (0x23), a
no_trigger:
    ; scroll, and shift one sprite's X by the count
    ld a, c
    ldh (0x43), a
    rrca
    ldh (0x42), a
    ld a, c
    and a, #0x27
    ld l, a
    add a, a
    add a, a
    ld l, a
    ld h, #0xFE
    inc l
    ld a, (hl)
    inc a
    ld (hl), a
    ; some arithmetic to round out the mix
    ld a, b
    xor a, c
    swap a
    ld d, a
    ld e, c
    push de
    pop hl
    add hl, bc
    inc bc
    jr main

.include "lcd_tiles.inc"
