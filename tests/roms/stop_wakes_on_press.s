; kaveo-test: --until-ld-b-b --frames 60 --press down@10+3 --press a@20+10 --press b@26+10
; STOP stops the system clock until a button of a selected group is pressed.
; With the action group selected, DOWN at frame 10 does not wake it; A at
; frame 20 does. The divider starts again from 0 and the timer, set to
; overflow within 256 cycles, has not run meanwhile. A second STOP while A is
; still held waits for the next press (B at frame 26): the held button does
; not count.
.include "test_report.inc"

.macro STOP_AND_CHECK held, divCode, timerCode, requestCode, padCode, ?timerKept
    ; TIMA overflows 256 cycles after it starts, if anything runs
    ld a, #0xF0
    ldh (0x05), a
    xor a, a
    ldh (0x0F), a
    stop
    ldh a, (0x04)
    CHECK_A 0x00, divCode   ; DIV reset and only a few cycles since the press
    ldh a, (0x05)
    cp a, #0xF8
    jr c, timerKept
    ld a, #timerCode
    jp test_fail
timerKept:
    ldh a, (0x0F)
    and a, #0x04
    CHECK_A 0x00, requestCode
    ldh a, (0x00)
    and a, #0x0F
    CHECK_A held, padCode
.endm

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld a, #0x04
    ldh (0xFF), a           ; IE: timer, though IME stays off
    xor a, a
    ldh (0x06), a
    ld a, #0x05             ; timer on, 16 cycles a tick
    ldh (0x07), a
    ld a, #0x10             ; action group only
    ldh (0x00), a
    STOP_AND_CHECK 0x0E, 10, 11, 12, 13 ; woken by A: line 0 low
    STOP_AND_CHECK 0x0C, 20, 21, 22, 23 ; woken by B while A is still held: lines 0 and 1
    jp test_pass
