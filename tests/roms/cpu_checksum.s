; kaveo-test: --until-ld-b-b --frames 600
; Memory loops as programs write them: a pattern (7 i + 3) filled into 0xC100
; with LD (HL+), summed in 16 bits and folded with RLCA/XOR, copied to 0xC200
; and compared backwards with LD A,(HL-); an 8 by 8 bit multiply by shift and add.
; Results: 0xC000 = sum (high, low) 0x7F80, 0xC002 = folded byte 0x00,
; 0xC003 = 0xAB * 0xCD = 0x88EF.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0

    ; fill
    ld hl, #0xC100
    ld a, #3
fill:
    ld (hl+), a
    add a, #7
    ld b, a
    ld a, l
    or a, a
    ld a, b
    jr nz, fill

    ; sum in BC, fold in D
    ld hl, #0xC100
    ld bc, #0
    ld d, #0
sum:
    ld a, d
    rlca
    xor a, (hl)
    ld d, a
    ld a, (hl+)
    add a, c
    ld c, a
    ld a, b
    adc a, #0
    ld b, a
    ld a, l
    or a, a
    jr nz, sum
    ld a, b
    ld (0xC000), a
    CHECK_A 0x7F, 6
    ld a, c
    ld (0xC001), a
    CHECK_A 0x80, 7
    ld a, d
    ld (0xC002), a
    CHECK_A 0x00, 8

    ; copy forwards
    ld hl, #0xC100
    ld de, #0xC200
copy:
    ld a, (hl+)
    ld (de), a
    inc de
    ld a, e
    or a, a
    jr nz, copy

    ; compare backwards
    ld hl, #0xC1FF
    ld de, #0xC2FF
    ld c, #0
compare:
    ld a, (hl-)
    ld b, a
    ld a, (de)
    dec de
    cp a, b
    jr nz, compare_failed
    dec c
    jr nz, compare
    ld a, h
    CHECK_A 0xC0, 2
    ld a, l
    CHECK_A 0xFF, 3

    ; HL = 0xAB * 0xCD
    ld hl, #0
    ld de, #0x00AB
    ld b, #0xCD
    ld c, #8
multiply:
    add hl, hl
    sla b
    jr nc, multiply_skip
    add hl, de
multiply_skip:
    dec c
    jr nz, multiply
    ld a, h
    ld (0xC003), a
    CHECK_A 0x88, 4
    ld a, l
    ld (0xC004), a
    CHECK_A 0xEF, 5
    jp test_pass

compare_failed:
    ld a, #1
    jp test_fail
