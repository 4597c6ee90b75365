; kaveo-rom: -yt 0x06 -yo 16
; kaveo-test: --until-ld-b-b --frames 30
; MBC2 on a 256 KB image: address bit 8 tells the bank register (set) from the
; RAM enable (clear) across 0000-3FFF, four bank bits with 0 giving 1; the
; built-in 512 cells of 4 bits, upper nibbles reading as 1s, repeated across
; A000-BFFF. Then counts its starts in cell 0x100 (battery): passes through
; LD B,B with A holding the new count.
; Banks 1 to 15 start with their number and end with its complement.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x0000
    .db 0xB0
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0

    ld a, (0x4000)
    CHECK_A 0x01, 1
    ; bit 8 set: the bank register
    ld a, #0x05
    ld (0x2100), a
    ld a, (0x4000)
    CHECK_A 0x05, 2
    ld a, (0x7FFF)
    CHECK_A 0xFA, 3
    ; bit 8 clear is the RAM enable: the bank stays
    ld a, #0x07
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0x05, 4
    ; only the low nibble: 0xF0 is bank 0, which gives 1
    ld a, #0xF0
    ld (0x3FFF), a
    ld a, (0x4000)
    CHECK_A 0x01, 5
    ld a, #0x1F
    ld (0x0100), a
    ld a, (0x4000)
    CHECK_A 0x0F, 6
    ; 4000-7FFF holds no register
    ld a, #0x02
    ld (0x4100), a
    ld (0x6100), a
    ld a, (0x4000)
    CHECK_A 0x0F, 7
    ld a, (0x0000)
    CHECK_A 0xB0, 8

    ; RAM: 0xFF while disabled, and a write with bit 8 set does not enable it
    ld a, #0x0A
    ld (0x0100), a
    ld a, (0xA000)
    CHECK_A 0xFF, 20
    ld a, (0x4000)
    CHECK_A 0x0A, 21
    ; 0x1A enables: only the low nibble counts
    ld a, #0x1A
    ld (0x0000), a
    ld a, #0x35
    ld (0xA000), a
    ld a, (0xA000)
    CHECK_A 0xF5, 22
    ld a, (0xA200)
    CHECK_A 0xF5, 23
    ld a, (0xBE00)
    CHECK_A 0xF5, 24
    ld a, #0x0C
    ld (0xBFFF), a
    ld a, (0xA1FF)
    CHECK_A 0xFC, 25
    ld a, #0xE9
    ld (0xA3A5), a
    ld a, (0xB1A5)
    CHECK_A 0xF9, 26
    ; any other value disables
    ld a, #0x0B
    ld (0x3E00), a
    ld a, (0xA000)
    CHECK_A 0xFF, 27
    ld a, #0x0A
    ld (0x3EFF), a
    ld a, (0xA000)
    CHECK_A 0xF5, 28

    ; the start count in cell 0x100: a fresh cell reads 0xFF (count 0xF), so
    ; a first start finds 0xF and stores 1
    ld a, (0xA100)
    and a, #0x0F
    inc a
    and a, #0x0F
    jr nz, store
    inc a
store:
    ld (0xA100), a
    ld a, (0xA100)
    and a, #0x0F
    ld b, a
    ; leave the RAM disabled, as games do before power-off
    xor a, a
    ld (0x0000), a
    ld a, b
    jp test_pass

bank = 1
.rept 15
.org bank * 0x10000 + 0x4000
    .db bank
.org bank * 0x10000 + 0x7FFF
    .db 0xFF - bank
bank = bank + 1
.endm
