; kaveo-test: --until-ld-b-b --frames 30
; The timer interrupt: an overflow with IME and IE bit 2 set dispatches to 0x50,
; which clears the request; the handler sees TIMA reloaded from TMA. Interrupts
; arrive at the rate TMA sets: with TMA = 0xF0 at 16 cycles per count, one
; every 256 cycles, so 16 of them take 16 counts of DIV.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x50
    push af
    ldh a, (0x05)
    ldh (0x81), a        ; TIMA as the handler sees it
    ldh a, (0x80)
    inc a
    ldh (0x80), a        ; interrupt count
    pop af
    reti

.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    xor a, a
    ldh (0x80), a
    ldh (0x07), a
    ldh (0x0F), a
    ld a, #0x04
    ld (0xFFFF), a
    ld a, #0xF0
    ldh (0x06), a
    ld a, #0x05          ; rate 16, TIMA loads 0xF0
    ldh (0x07), a
    ei
    halt
    nop
    di
    xor a, a
    ldh (0x07), a        ; stop before the next overflow could come
    ldh a, (0x80)
    CHECK_A 1, 1
    ldh a, (0x81)
    and a, #0xF0
    CHECK_A 0xF0, 2
    ldh a, (0x0F)
    and a, #0x04
    CHECK_A 0, 3

    ; sixteen interrupts take 16 x 256 cycles: DIV counts 16, give or take one
    xor a, a
    ldh (0x80), a
    ldh (0x04), a
    ld a, #0x05
    ldh (0x07), a
    ei
wait16:
    ldh a, (0x80)
    cp a, #16
    jr nz, wait16
    di
    ldh a, (0x04)
    cp a, #15
    jr c, too_fast
    cp a, #18
    jr nc, too_slow
    jp test_pass
too_fast:
    ld a, #4
    jp test_fail
too_slow:
    ld a, #5
    jp test_fail
