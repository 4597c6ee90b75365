; kaveo-rom: -yt 0x01 -yo 4
; For the debugger's label tests: a call, a stored byte and a jump whose
; targets have labels in tests/debugger, and a different first instruction in
; each switchable ROM bank (1 to 3), so a bank's labels can be told apart.
; The header read as code ends in "14F: STOP 0" (the global checksum's low
; byte, 0x10), whose operand is the first byte of start: the common case of a
; label inside a listed instruction. The last byte of the ROM balances the
; checksum to that value.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    ld sp, #0xDFF0
    call helper
    ld (0xC000), a
    ld a, #2
    ld (0x2000), a
    jp 0x4000
.org 0x180
helper:
    ret
.org 0x3FFF
    nop
.org 0x14000
    ld a, #1
    jr .
.org 0x24000
    ld a, #2
    jr .
.org 0x34000
    ld a, #3
    jr .
.org 0x37FFF
    .db 0x4F
