; kaveo-test: --serial --until-ld-b-b --frames 10
; The serial port with nothing plugged in: a transfer on the internal clock
; takes 4096 cycles (16 divider ticks), shifts 0xFF in, clears SC bit 7 and
; requests the serial interrupt, which is served at 0x58; one on the external
; clock never completes. SC reads bits 0 and 7 as written, the rest as 1.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x58
    ; serial handler: count at 0xFF81
    push af
    ldh a, (0x81)
    inc a
    ldh (0x81), a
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
    ldh (0x81), a
    ldh (0x0F), a
    ldh (0xFF), a

    ; internal clock, timed by the divider
    ld a, #0x41
    ldh (0x01), a
    ldh (0x04), a           ; DIV from 0
    ld a, #0x81
    ldh (0x02), a
    ldh a, (0x02)
    CHECK_A 0xFF, 1
    ldh a, (0x01)
    CHECK_A 0x41, 2         ; SB keeps its byte while it is sent
wait_internal:
    ldh a, (0x02)
    bit 7, a
    jr nz, wait_internal
    ldh a, (0x04)
    cp a, #16
    jr z, timed
    ld a, #3
    jp test_fail
timed:
    ldh a, (0x02)
    CHECK_A 0x7F, 4
    ldh a, (0x01)
    CHECK_A 0xFF, 5         ; nothing on the other end: eight 1s shifted in
    ldh a, (0x0F)
    and a, #0x08
    CHECK_A 0x08, 6

    ; the interrupt is served
    ld a, #0x08
    ldh (0xFF), a
    ei
    nop
    di
    ldh a, (0x81)
    CHECK_A 1, 7

    ; external clock: no partner, no clock, no end
    xor a, a
    ldh (0x0F), a
    ld a, #0x42
    ldh (0x01), a
    ld a, #0x80
    ldh (0x02), a
    ldh a, (0x02)
    CHECK_A 0xFE, 8
    ld bc, #0x1000          ; about 100000 cycles
wait_external:
    dec bc
    ld a, b
    or a, c
    jr nz, wait_external
    ldh a, (0x02)
    CHECK_A 0xFE, 9
    ldh a, (0x01)
    CHECK_A 0x42, 10
    ldh a, (0x0F)
    and a, #0x08
    CHECK_A 0x00, 11
    ldh a, (0x81)
    CHECK_A 1, 12
    jp test_pass
