; kaveo-test: --until-ld-b-b --frames 30
; Interrupt dispatch: IE and IF keep all eight bits, a pending request waits for
; IME, several requests are served lowest bit first, masked requests stay
; pending, and HALT ends on a request with IME off (no dispatch) or on (dispatch).
; Each handler appends its vector's low byte to a log at 0xC000 (count at 0xFF80).
.include "test_report.inc"

.macro VECTOR address
.org address
    push af
    ld a, #address
    jp log_interrupt
.endm

.macro LOG_COUNT expected, code
    ldh a, (0x80)
    CHECK_A expected, code
.endm

.area _HEADER (ABS)
    VECTOR 0x40
    VECTOR 0x48
    VECTOR 0x50
    VECTOR 0x58
    VECTOR 0x60

.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    LCD_OFF
    xor a, a
    ldh (0x80), a
    ldh (0x07), a

    ; IE and IF read back what was written
    ld a, #0xE5
    ld (0xFFFF), a
    ld a, (0xFFFF)
    CHECK_A 0xE5, 1
    ld a, #0xE0
    ldh (0x0F), a
    ldh a, (0x0F)
    CHECK_A 0xE0, 2

    ; two requests with IME off: nothing happens
    ld a, #0x1F
    ld (0xFFFF), a
    ld a, #0x05
    ldh (0x0F), a
    nop
    nop
    LOG_COUNT 0, 3
    ; with IME on: VBlank (0x40) before timer (0x50), both bits cleared
    ld bc, #0x1234
    ld de, #0x5678
    ld hl, #0x9ABC
    ei
    nop
    nop
    nop
    di
    LOG_COUNT 2, 4
    ld a, (0xC000)
    CHECK_A 0x40, 5
    ld a, (0xC001)
    CHECK_A 0x50, 6
    ldh a, (0x0F)
    and a, #0x1F
    CHECK_A 0x00, 7
    ld a, b
    CHECK_A 0x12, 8
    ld a, l
    CHECK_A 0xBC, 9
    ld hl, #0
    add hl, sp
    ld a, l
    CHECK_A 0xF0, 10

    ; a masked request stays pending
    ld a, #0x01
    ld (0xFFFF), a
    ld a, #0x04
    ldh (0x0F), a
    ei
    nop
    nop
    di
    LOG_COUNT 2, 11
    ldh a, (0x0F)
    and a, #0x1F
    CHECK_A 0x04, 12

    ; HALT with IME off ends on the timer request without a dispatch
    ld a, #0x04
    ld (0xFFFF), a
    xor a, a
    ldh (0x0F), a
    ldh (0x06), a
    ld a, #0xF0
    ldh (0x05), a
    ld a, #0x05
    ldh (0x07), a
    halt
    nop
    LOG_COUNT 2, 13
    ldh a, (0x0F)
    and a, #0x04
    CHECK_A 0x04, 14

    ; HALT with IME on dispatches the timer
    xor a, a
    ldh (0x0F), a
    ld a, #0xF0
    ldh (0x05), a
    ei
    halt
    nop
    di
    LOG_COUNT 3, 15
    ld a, (0xC002)
    CHECK_A 0x50, 16
    xor a, a
    ldh (0x07), a
    jp test_pass

log_interrupt:
    push de
    ld d, a
    ldh a, (0x80)
    ld e, a
    inc a
    ldh (0x80), a
    ld a, d
    ld d, #0xC0
    ld (de), a
    pop de
    pop af
    reti
