; kaveo-test: --until-ld-b-b --frames 10
; The memory map as programs rely on it: work RAM echoed at 0xE000..0xFDFF in
; both directions, video RAM and OAM with the LCD off, high RAM up to 0xFFFE
; (also as a stack), and the interrupt enable register beside it untouched.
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
    xor a, a
    ld (0xFFFF), a

    ld a, #0x5A
    ld (0xC123), a
    ld a, (0xE123)
    CHECK_A 0x5A, 1
    ld a, #0xA5
    ld (0xE456), a
    ld a, (0xC456)
    CHECK_A 0xA5, 2
    ; the last echoed byte
    ld a, #0x77
    ld (0xFDFF), a
    ld a, (0xDDFF)
    CHECK_A 0x77, 3
    ; the first work RAM byte
    ld a, #0x11
    ld (0xC000), a
    ld a, (0xE000)
    CHECK_A 0x11, 4

    ld a, #0x3C
    ld (0x8000), a
    ld a, #0xC3
    ld (0x9FFF), a
    ld a, (0x8000)
    CHECK_A 0x3C, 5
    ld a, (0x9FFF)
    CHECK_A 0xC3, 6
    ld a, #0x99
    ld (0xFE00), a
    ld a, #0x66
    ld (0xFE9F), a
    ld a, (0xFE00)
    CHECK_A 0x99, 7
    ld a, (0xFE9F)
    CHECK_A 0x66, 8

    ld a, #0x42
    ldh (0x80), a
    ld a, #0x24
    ldh (0xFE), a
    ldh a, (0x80)
    CHECK_A 0x42, 9
    ld a, (0xFFFE)
    CHECK_A 0x24, 10
    ; a stack in high RAM leaves IE alone
    ld sp, #0xFFFF
    ld bc, #0xBEEF
    push bc
    ld a, (0xFFFE)
    CHECK_A 0xBE, 11
    ld a, (0xFFFD)
    CHECK_A 0xEF, 12
    pop de
    ld a, e
    CHECK_A 0xEF, 13
    ld a, (0xFFFF)
    CHECK_A 0x00, 14
    ld sp, #0xDFF0
    jp test_pass
