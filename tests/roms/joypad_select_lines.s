; kaveo-test: --until-ld-b-b --frames 5 --press a@0+5 --press down@0+5 --press start@0+5
; P1 reads 0xC0, the select bits as written and, in bits 0 to 3, a line low
; while a button on it is held in any selected group. A (line 0), START
; (line 3) and DOWN (line 3) are held from the start; both select lines are
; low at power-on.
.include "test_report.inc"

.macro P1_READS written, value, code
    ld a, #written
    ldh (0x00), a
    ldh a, (0x00)
    ldh a, (0x00)
    CHECK_A value, code
.endm

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ldh a, (0x00)
    CHECK_A 0xC6, 1         ; power-on: both groups, lines 0 and 3 low
    P1_READS 0x10, 0xD6, 2  ; action: a and start
    P1_READS 0x20, 0xE7, 3  ; direction: down
    P1_READS 0x30, 0xFF, 4  ; neither group
    P1_READS 0x00, 0xC6, 5  ; both again
    P1_READS 0xCF, 0xC6, 6  ; only bits 4 and 5 select
    jp test_pass
