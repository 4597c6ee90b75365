; kaveo-test: --until-ld-b-b --frames 10 --press a@0+10 --press start@0+10 --press left@0+10 --press up@0+10
; The joypad register with A, START, LEFT and UP held by the runner: each group
; reads its own lines (0 = held) under bits 4 and 5 as selected.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ; buttons: start (bit 3) and a (bit 0) held
    ld a, #0x10
    ldh (0x00), a
    ldh a, (0x00)
    ldh a, (0x00)
    and a, #0x3F
    CHECK_A 0x16, 1
    ; directions: up (bit 2) and left (bit 1) held
    ld a, #0x20
    ldh (0x00), a
    ldh a, (0x00)
    ldh a, (0x00)
    and a, #0x3F
    CHECK_A 0x29, 2
    ; back to buttons: the selection is what counts, not the order
    ld a, #0x10
    ldh (0x00), a
    ldh a, (0x00)
    and a, #0x0F
    CHECK_A 0x06, 3
    jp test_pass
