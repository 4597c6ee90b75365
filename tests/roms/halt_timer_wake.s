; kaveo-test: --until-ld-b-b --frames 30
; HALT keeps every device running: with IME off a timer overflow ends the HALT
; without a dispatch (the request stays in IF), and a HALT woken by VBlank
; finds LY at 144. With IME on the same HALT dispatches to the handler.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x50
    push af
    ld a, #1
    ldh (0x80), a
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

    ; IME off, IE = timer: the overflow wakes the processor, nothing is dispatched
    ld a, #0x04
    ld (0xFFFF), a
    ld a, #0xF0
    ldh (0x06), a
    ld a, #0x06          ; rate 64: 16 counts, about 1024 cycles
    ldh (0x07), a
    ldh a, (0x04)
    ld c, a              ; DIV before
    halt
    nop
    ldh a, (0x04)
    sub a, c
    cp a, #3             ; at least 3 x 256 cycles went by during the HALT
    jr nc, long_enough
    ld a, #1
    jp test_fail
long_enough:
    ldh a, (0x0F)
    and a, #0x04
    CHECK_A 0x04, 2
    ldh a, (0x80)
    CHECK_A 0, 3

    ; IE = VBlank only: the LCD runs on and wakes the HALT at line 144
    xor a, a
    ldh (0x07), a
    ldh (0x0F), a
    ld a, #0x01
    ld (0xFFFF), a
    halt
    nop
    ldh a, (0x44)
    CHECK_A 144, 4

    ; IME on: the timer's HALT ends in its handler
    xor a, a
    ldh (0x0F), a
    ld a, #0x04
    ld (0xFFFF), a
    ld a, #0x05
    ldh (0x07), a
    ei
    halt
    nop
    di
    ldh a, (0x80)
    CHECK_A 1, 5
    jp test_pass
