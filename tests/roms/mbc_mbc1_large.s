; kaveo-rom: -yt 0x01 -yo 64
; kaveo-test: --until-ld-b-b --frames 30
; MBC1 on a 1 MB image: the five low bank bits at 0x2000, the two upper bits at
; 0x4000, bank 0 mapped as 1 in every 32-bank group, and bank 0 fixed at 0x0000.
; Every bank starts with its own number and ends with its complement.
; The upper bits are written as 0x00, 0x21, 0x42, 0x63: bits 0-1 and bits 5-6
; carry the same number, so the check holds whichever pair the controller takes.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x0000
    .db 0x00
.org 0x3FFF
    .db 0xFF
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0

    ; power-on: bank 1
    ld a, (0x4000)
    CHECK_A 0x01, 1
    ld a, (0x7FFF)
    CHECK_A 0xFE, 2

    ; low bits
    ld a, #0x02
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0x02, 3
    ld a, #0x1F
    ld (0x3FFF), a
    ld a, (0x4000)
    CHECK_A 0x1F, 4
    ld a, (0x7FFF)
    CHECK_A 0xE0, 5

    ; bank 0 selects bank 1
    xor a, a
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0x01, 6

    ; the first 16 KB never move
    ld a, (0x0000)
    CHECK_A 0x00, 7
    ld a, (0x3FFF)
    CHECK_A 0xFF, 8

    ; upper bits 01: banks 0x21..0x3F, 0x20 reads as 0x21
    ld a, #0x21
    ld (0x4000), a
    ld a, (0x4000)
    CHECK_A 0x21, 9
    ld a, #0x05
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0x25, 10
    ld a, #0x1F
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0x3F, 11
    ld a, (0x7FFF)
    CHECK_A 0xC0, 12
    xor a, a
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0x21, 13

    ; a bank number's low bits survive a change of the upper bits
    ld a, #0x03
    ld (0x2000), a
    ld a, #0x00
    ld (0x5FFF), a
    ld a, (0x4000)
    CHECK_A 0x03, 14
    ld a, (0x0000)
    CHECK_A 0x00, 15

    ; upper bits 10 and 11 lie past a 1 MB image: the reads must stay inside it
    ; (what they give is the machine's own choice)
    ld a, #0x42
    ld (0x4000), a
    ld a, (0x4000)
    ld a, (0x7FFF)
    ld a, #0x63
    ld (0x4000), a
    ld a, #0x1F
    ld (0x2000), a
    ld a, (0x7FFF)

    ; the mode register does nothing without RAM
    ld a, #0x00
    ld (0x4000), a
    ld a, #0x01
    ld (0x6000), a
    ld a, #0x21
    ld (0x4000), a
    ld a, #0x02
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0x22, 18
    jp test_pass

; Bank n holds n at 0x4000 and NOT n at 0x7FFF.
bank = 1
.rept 63
.org bank * 0x10000 + 0x4000
    .db bank
.org bank * 0x10000 + 0x7FFF
    .db 0xFF - bank
bank = bank + 1
.endm
