; kaveo-rom: -yt 0x03 -ya 4 -yo 8
; kaveo-test: --until-ld-b-b --frames 10
; MBC1 with 32 KB RAM: only 0x0A enables the RAM, the RAM banking mode sends
; 0x4000 writes to the RAM bank (four banks, each its own bytes), and the ROM
; bank at 0x4000 stays put meanwhile.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ; disabled after power-on; 0x1A is not 0x0A
    ld a, (0xA000)
    CHECK_A 0xFF, 1
    ld a, #0x1A
    ld (0x0000), a
    ld a, (0xA000)
    CHECK_A 0xFF, 2
    ld a, #0x0A
    ld (0x1FFF), a

    ld a, #0x03
    ld (0x2000), a
    ld a, #0x01
    ld (0x6000), a
    ld b, #0
ram_write:
    ld a, b
    ld (0x4000), a
    add a, #0xA0
    ld (0xA000), a
    add a, #0x08
    ld (0xBFFF), a
    inc b
    ld a, b
    cp a, #4
    jr nz, ram_write
    ld b, #0
ram_read:
    ld a, b
    ld (0x5FFF), a
    add a, #0xA0
    ld c, a
    ld a, (0xA000)
    cp a, c
    ld a, #3
    jp nz, test_fail
    ld a, c
    add a, #0x08
    ld c, a
    ld a, (0xBFFF)
    cp a, c
    ld a, #4
    jp nz, test_fail
    inc b
    ld a, b
    cp a, #4
    jr nz, ram_read
    ; the ROM bank did not move with the RAM bank
    ld a, (0x4000)
    CHECK_A 0x03, 5
    ; disabling hides the RAM again, enabling shows the same bytes
    xor a, a
    ld (0x0000), a
    ld a, (0xA000)
    CHECK_A 0xFF, 6
    ld a, #0x0A
    ld (0x0000), a
    ld a, #0x02
    ld (0x4000), a
    ld a, (0xA000)
    CHECK_A 0xA2, 7
    jp test_pass

bank = 1
.rept 7
.org bank * 0x10000 + 0x4000
    .db bank
bank = bank + 1
.endm
