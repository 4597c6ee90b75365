; kaveo-test: --until-ld-b-b --frames 60
; Channel status in NR52 over time: a square with length 1 and length enabled
; stops within one length step (16384 cycles) but not at once; without length
; enabled it keeps playing; a sweep that overflows at the trigger and a zero
; envelope never start square 1.
.include "test_report.inc"

.macro WRITE address, value
    ld a, #value
    ldh (address), a
.endm

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    WRITE 0x26, 0x80

    ; square 2: length 1, enabled
    WRITE 0x16, 0x3F
    WRITE 0x17, 0xF0
    WRITE 0x19, 0xC0
    ldh a, (0x26)
    and a, #0x02
    CHECK_A 0x02, 1
    call wait_20000
    ldh a, (0x26)
    and a, #0x02
    CHECK_A 0x00, 2

    ; the same without length: still playing after the wait
    WRITE 0x16, 0x3F
    WRITE 0x19, 0x80
    call wait_20000
    ldh a, (0x26)
    and a, #0x02
    CHECK_A 0x02, 3

    ; square 1: sweep up by half from 0x700 overflows at the trigger
    WRITE 0x10, 0x01
    WRITE 0x12, 0xF0
    WRITE 0x13, 0x00
    WRITE 0x14, 0x87
    ldh a, (0x26)
    and a, #0x01
    CHECK_A 0x00, 4
    ; no sweep, but volume 0 decreasing: the DAC is off
    WRITE 0x10, 0x00
    WRITE 0x12, 0x00
    WRITE 0x14, 0x80
    ldh a, (0x26)
    and a, #0x01
    CHECK_A 0x00, 5
    ; a real start
    WRITE 0x12, 0x80
    WRITE 0x14, 0x80
    ldh a, (0x26)
    and a, #0x01
    CHECK_A 0x01, 6
    jp test_pass

; About 20000 cycles: 80 x 256 cycles of DEC / JR NZ loops.
wait_20000:
    ld c, #80
outer:
    ld b, #16
inner:
    dec b
    jr nz, inner
    dec c
    jr nz, outer
    ret
