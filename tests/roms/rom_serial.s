; kaveo-test: --serial --until-ld-b-b --frames 10
; Sends a line through the serial port the way test programs log, then passes.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld hl, #message
send:
    ld a, (hl+)
    or a, a
    jp z, test_pass
    ldh (0x01), a
    ld a, #0x81
    ldh (0x02), a
    jr send
message:
    .ascii "Kaveo serial line"
    .db 0x0A, 0x00
