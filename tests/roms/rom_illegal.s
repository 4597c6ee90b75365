; Runs into an undefined opcode (0xD3) after setting A to 0x5A.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    ld a, #0x5A
    .db 0xD3
    jr start
