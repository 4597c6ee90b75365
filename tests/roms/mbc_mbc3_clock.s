; kaveo-rom: -yt 0x10 -ya 4 -yo 4
; kaveo-test: --until-ld-b-b --frames 30
; MBC3 with clock and 32 KB RAM: the clock registers at 0xA000 after selecting
; 0x08..0x0C, the latch (0 then 1 copies the live registers; reads only ever see
; the copy), the halt flag, and the four RAM banks beside the registers.
; The clock is halted first, so wall-clock time cannot change what is read.
.include "test_report.inc"

.macro SELECT reg
    ld a, #reg
    ld (0x4000), a
.endm

.macro LATCH
    xor a, a
    ld (0x6000), a
    inc a
    ld (0x6000), a
.endm

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ; disabled: registers and RAM read 0xFF
    SELECT 0x08
    ld a, (0xA000)
    CHECK_A 0xFF, 1
    ld a, #0x0A
    ld (0x0000), a

    ; halt the clock, then set it to day 0x112, 03:07:05
    SELECT 0x0C
    ld a, #0x40
    ld (0xA000), a
    SELECT 0x08
    ld a, #5
    ld (0xA000), a
    SELECT 0x09
    ld a, #7
    ld (0xA000), a
    SELECT 0x0A
    ld a, #3
    ld (0xA000), a
    SELECT 0x0B
    ld a, #0x12
    ld (0xA000), a
    SELECT 0x0C
    ld a, #0x41
    ld (0xA000), a

    LATCH
    SELECT 0x08
    ld a, (0xA000)
    CHECK_A 5, 2
    SELECT 0x09
    ld a, (0xBFFF)
    CHECK_A 7, 3
    SELECT 0x0A
    ld a, (0xA123)
    CHECK_A 3, 4
    SELECT 0x0B
    ld a, (0xA000)
    CHECK_A 0x12, 5
    SELECT 0x0C
    ld a, (0xA000)
    and a, #0xC1
    CHECK_A 0x41, 6

    ; a live change is not seen until the next latch
    SELECT 0x08
    ld a, #42
    ld (0xA000), a
    ld a, (0xA000)
    CHECK_A 5, 7
    ; a second 1 without a 0 between does not latch
    ld a, #1
    ld (0x6000), a
    ld a, (0xA000)
    CHECK_A 5, 8
    LATCH
    ld a, (0xA000)
    CHECK_A 42, 9

    ; RAM banks 0..3 lie beside the registers
    ld b, #0
ram_write:
    ld a, b
    ld (0x4000), a
    add a, #0x70
    ld (0xA010), a
    inc b
    ld a, b
    cp a, #4
    jr nz, ram_write
    SELECT 0x08
    ld a, (0xA010)
    CHECK_A 42, 10
    ld b, #0
ram_read:
    ld a, b
    ld (0x4000), a
    add a, #0x70
    ld c, a
    ld a, (0xA010)
    cp a, c
    ld a, #11
    jp nz, test_fail
    inc b
    ld a, b
    cp a, #4
    jr nz, ram_read

    ; ROM banks: 0 selects 1, bit 7 is ignored
    ld a, #0x80
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0x01, 12
    ld a, #0x03
    ld (0x2000), a
    ld a, (0x4000)
    CHECK_A 0x03, 13
    jp test_pass

bank = 1
.rept 3
.org bank * 0x10000 + 0x4000
    .db bank
bank = bank + 1
.endm
