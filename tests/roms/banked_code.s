; kaveo-rom: -yt 0x01 -yo 4
; The same address holds a different routine in banks 1 and 2: each counts its
; calls in its own byte of high RAM. The main loop calls bank 1's, then bank 2's.
; The debugger's banked breakpoints and Run to Here are tried on it.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    xor a, a
    ldh (0x81), a
    ldh (0x82), a
main_loop:
    ld a, #1
    ld (0x2000), a
    call 0x4000
    ld a, #2
    ld (0x2000), a
    call 0x4000
    jr main_loop

; Banks at 0x10000 steps of the assembler's address: bank N at N * 0x10000 + 0x4000.
.org 0x14000
bank1_routine:
    ldh a, (0x81)
    inc a
    ldh (0x81), a
    ret
.org 0x24000
bank2_routine:
    ldh a, (0x82)
    inc a
    ldh (0x82), a
    ret
