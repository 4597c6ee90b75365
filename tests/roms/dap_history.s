; kaveo-rom: -yt 0x03 -ya 1
; A program for the debug adapter's history tests, with its labels in
; dap_history.sym (the addresses are fixed by .org, and the few between are
; counted by hand, so the file stays true). The LCD runs and every VBlank
; enters vblank_handler, which counts frames at frame_counter (0xC010), keeps
; the count in cartridge RAM at saved_frames (0xA000) and loads B and C from
; it, so every frame's registers differ. Between frames main_loop counts
; busy_counter (0xC011, two bytes) up by 200 in a loop that also changes A, D,
; E, and halts until the next VBlank.
.area _HEADER (ABS)
.org 0x40
vblank_vector:
    jp vblank_handler

.org 0x100
entry:
    nop
    jp start

.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld a, #0x0A
    ld (0x0000), a          ; cartridge RAM on
    xor a
    ld (0xC010), a
    ld (0xC011), a
    ld (0xC012), a
    ld (0xA000), a
    ld a, #0x91
    ldh (0x40), a           ; LCD and background on
    ld a, #0x01
    ldh (0xFF), a           ; VBlank only
    xor a
    ldh (0x0F), a           ; nothing left pending from before
    ei
    jp main_loop

.org 0x200
main_loop:                  ; 0x0200
    ld hl, #0xC011
    ld e, #200
busy:                       ; 0x0205
    inc (hl)
busy_written:               ; 0x0206: where a write to busy_counter stops
    jr nz, no_carry
    inc hl
    inc (hl)
    dec hl
no_carry:                   ; 0x020B
    ld a, (hl)
    xor e
    ld d, a
    dec e
    jr nz, busy
frame_wait:                 ; 0x0211
    halt
    nop
    jr main_loop

.org 0x300
vblank_handler:
    push af
    push hl
    ld hl, #0xC010
    inc (hl)
    ld a, (hl)
    ld (0xA000), a
    ld b, a
    cpl
    ld c, a
    pop hl
    pop af
    reti
