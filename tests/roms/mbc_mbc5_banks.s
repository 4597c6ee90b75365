; kaveo-rom: -yt 0x1A -ya 4 -yo 512
; kaveo-test: --until-ld-b-b --frames 30
; MBC5 on an 8 MB image: the low eight bank bits at 0x2000, the ninth at 0x3000,
; bank 0 selectable at 0x4000, and four 8 KB RAM banks at 0xA000.
; Banks 1 to 255 start with their number and end with its complement; the
; assembler cannot place bytes above 16 MB of address, so banks 256 to 511 stay
; erased (0xFF), which still tells a set ninth bit from a dropped one.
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
    ; low bits, ninth bit clear: bank 0xFF
    ld a, #0xFF
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0xFF, 2
    ld a, (0x7FFF)
    CHECK_A 0x00, 3
    ; ninth bit: bank 0x1FF, in the erased upper half (all 0xFF)
    ld a, #0x01
    ld (0x3000), a
    ld a, (0x7FFF)
    CHECK_A 0xFF, 4
    ; low bits keep the ninth: 0x105, still in the upper half
    ld a, #0x05
    ld (0x2FFF), a
    ld a, (0x4000)
    CHECK_A 0xFF, 5
    ; the ninth bit is bit 0 of the value: 0xFE clears it, giving 0x005
    ld a, #0xFE
    ld (0x3FFF), a
    ld a, (0x4000)
    CHECK_A 0x05, 6
    ld a, (0x7FFF)
    CHECK_A 0xFA, 7
    ; bank 0 is a real bank at 0x4000
    xor a, a
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0xB0, 8
    ; 0x100 and back to 0x000
    ld a, #0x01
    ld (0x3000), a
    ld a, (0x4000)
    CHECK_A 0xFF, 9
    xor a, a
    ld (0x3000), a
    ld a, (0x4000)
    CHECK_A 0xB0, 10
    ld a, (0x0000)
    CHECK_A 0xB0, 11

    ; RAM: reads 0xFF until enabled with exactly 0x0A
    ld a, (0xA000)
    CHECK_A 0xFF, 20
    ld a, #0x0A
    ld (0x0000), a
    ; a byte per bank, written through all four banks
    ld b, #0
ram_write:
    ld a, b
    ld (0x4000), a
    add a, #0x50
    ld (0xA000), a
    add a, #0x10
    ld (0xBFFF), a
    inc b
    ld a, b
    cp a, #4
    jr nz, ram_write
    ld b, #0
ram_read:
    ld a, b
    ld (0x4000), a
    add a, #0x50
    ld c, a
    ld a, (0xA000)
    cp a, c
    ld a, #21
    jp nz, test_fail
    ld a, c
    add a, #0x10
    ld c, a
    ld a, (0xBFFF)
    cp a, c
    ld a, #22
    jp nz, test_fail
    inc b
    ld a, b
    cp a, #4
    jr nz, ram_read
    ; 0x1A disables again
    ld a, #0x1A
    ld (0x1000), a
    ld a, (0xA000)
    CHECK_A 0xFF, 23
    jp test_pass

bank = 1
.rept 255
.org bank * 0x10000 + 0x4000
    .db bank
.org bank * 0x10000 + 0x7FFF
    .db 0xFF - bank
bank = bank + 1
.endm
