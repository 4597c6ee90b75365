; The homebrew conventions a program uses to talk to its debugger: LD D,D
; followed by a message block leaves a message, LD B,B is a breakpoint in the
; source. Sends "x" through the serial port first, with no line end.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld a, #0x78
    ldh (0x01), a
    ld a, #0x81
    ldh (0x02), a
    ld d, d
    jr message_end
    .dw 0x6464
    .dw 0x0000
    .ascii "Hello %r1% from Kaveo"
message_end:
    ; Not the block: no message.
    ld d, d
    jr other_end
    .dw 0x6464
    .dw 0x0001
    .ascii "no"
other_end:
    ld d, d
    jr control_end
    .dw 0x6464
    .dw 0x0000
    .db 0x01
    .ascii "tab"
control_end:
    ld c, #0x11
    ld b, b
after_source_breakpoint:
    ld c, #0x22
idle:
    jr idle
