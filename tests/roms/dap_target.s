; A small program for the debug adapter's tests, with its labels in
; dap_target.sym (the addresses are fixed by .org so the file stays true).
; main_loop calls add_one, which calls bump, which counts at counter (0xC000);
; a non-zero crash_request (0xC002) sends it to an undefined opcode.
.area _HEADER (ABS)
.org 0x100
entry:
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    xor a
    ld (0xC000), a
    ld (0xC002), a
    ld d, d
    jr message_end
    .dw 0x6464
    .dw 0x0000
    .ascii "dap_target started"
message_end:
    jp main_loop
.org 0x200
main_loop:
    call add_one
    ld a, (0xC002)
    or a
    jr z, main_loop
    jp crash
.org 0x240
add_one:
    call bump
    ret
.org 0x260
bump:
    ld hl, #0xC000
    inc (hl)
    ret
.org 0x2A0
crash:
    .db 0xDD
