; kaveo-test: --until-ld-b-b --frames 30
; Timer and divider counts over a fixed stretch of 1040 cycles: the write that
; starts the count (12), LD B (8) and a loop of 64 rounds of DEC B / JR NZ
; (64 x 16 - 4). The read that ends it happens before its own cycles count.
; TIMA gets 65, 16, 4 and 1 increments at the rates 16, 64, 256 and 1024; with
; TMA = 0xF0 the 65 increments wrap four times and leave 0xF1 and the timer
; request; DIV restarted by a write counts 4 in the same stretch.
.include "test_report.inc"

; Starts the timer from disabled with TMA = modulo and TAC = tac, waits the
; stretch and leaves TIMA in A.
.macro COUNT_TIMER tac, modulo, ?loop
    xor a, a
    ldh (0x07), a
    ld a, #modulo
    ldh (0x06), a
    ld a, #tac
    ldh (0x07), a
    ld b, #64
loop:
    dec b
    jr nz, loop
    ldh a, (0x05)
.endm

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    xor a, a
    ld (0xFFFF), a

    COUNT_TIMER 0x05, 0x00
    CHECK_A 65, 1
    COUNT_TIMER 0x06, 0x00
    CHECK_A 16, 2
    COUNT_TIMER 0x07, 0x00
    CHECK_A 4, 3
    COUNT_TIMER 0x04, 0x00
    CHECK_A 1, 4

    ; TAC reads its rate and enable bits; the bits above read 1
    ldh a, (0x07)
    CHECK_A 0xFC, 5

    ; overflow reloads from TMA and requests the timer interrupt
    xor a, a
    ldh (0x0F), a
    COUNT_TIMER 0x05, 0xF0
    CHECK_A 0xF1, 6
    ldh a, (0x0F)
    and a, #0x04
    CHECK_A 0x04, 7

    ; a disabled timer stands still
    xor a, a
    ldh (0x07), a
    ld a, #0x33
    ldh (0x05), a
    ld b, #64
stopped:
    dec b
    jr nz, stopped
    ldh a, (0x05)
    CHECK_A 0x33, 8

    ; DIV: any write clears it and restarts its 256-cycle count
    ldh (0x04), a
    ld b, #64
divider:
    dec b
    jr nz, divider
    ldh a, (0x04)
    CHECK_A 4, 9
    jp test_pass
