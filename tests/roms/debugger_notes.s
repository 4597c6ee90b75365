; kaveo-rom: -yt 0x01 -yo 4
; For the Disassembler's notes beside the listing: loads that reach named I/O
; registers (high page, absolute, through C), one that reaches none, and
; relative jumps back to a label; a different first instruction in each
; switchable bank (1 to 3) for going to a bank's address.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    ld sp, #0xDFF0
loop:
    ldh a, (0x44)          ; 0x153: LY
    ldh (0x40), a          ; 0x155: LCDC
    ld (0xFFFF), a         ; 0x157: IE
    ld a, (0xFF33)         ; 0x15A: the fourth wave RAM byte
    ld (0xC000), a         ; 0x15D: no register
    ldh (0x03), a          ; 0x160: no register either
    ld c, #0x41            ; 0x162
    ldh (c), a             ; 0x164: STAT while C is 0x41
    ldh a, (c)             ; 0x165
    jr nz, loop            ; 0x166
    jr loop                ; 0x168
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
    nop
