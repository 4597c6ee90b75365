; kaveo-rom: -yt 0x10 -ya 1
; A program for the history tests whose stores depend on what reaches it from
; outside between steps: MBC3 with clock and 8 KB of battery RAM. Each pass of
; the main loop calls read_buttons (all eight button lines into B) and
; read_clock (the latched seconds into C) and stores B xor C into cartridge
; RAM at 0xA000 + the pass count's low byte, and B into working RAM at 0xC100 +
; the same; every 1024th pass halts until the next VBlank. The VBlank handler
; counts frames at 0xC010 and, every 60th frame, calls second_tick (0x0400),
; which counts seconds at 0xC020, stores the count at 0xC021 (nothing else
; writes there), holds BC at 0xA55A for a moment (nowhere else: C is the
; clock's seconds, below 60), leaves the message "tick" (LD D,D) and runs
; LD B,B. While SELECT is held a pass runs STOP, which a
; direction pressed ends (the directions are the group selected then); the
; wakes are counted at 0xC030.
.area _HEADER (ABS)
.org 0x40
    jp vblank_handler

.org 0x100
    nop
    jp start

.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld a, #0x0A
    ld (0x0000), a          ; cartridge RAM and clock on
    xor a, a
    ld (0x4000), a          ; RAM bank 0
    ld (0xC010), a
    ld (0xC020), a
    ld (0xC030), a
    ld a, #0x91
    ldh (0x40), a           ; LCD and background on
    ld a, #0x01
    ldh (0xFF), a           ; VBlank only
    xor a, a
    ldh (0x0F), a
    ei
    ld de, #0

main_loop:
    call read_buttons
    call read_clock
    push bc
    pop bc
    ld (0xC040), sp
    ld h, #0xA0
    ld l, e
    ld a, b
    xor a, c
    ld (hl), a
    ld h, #0xC1
    ld (hl), b
    ; SELECT held (line low): STOP until a direction is pressed
    bit 6, b
    jr nz, no_stop
    stop
    ld hl, #0xC030
    inc (hl)
no_stop:
    inc de
    ld a, e
    or a, a
    jr nz, main_loop
    ld a, d
    and a, #3
    jr nz, main_loop
    halt
    nop
    jr main_loop

; B: the action lines in the high nibble, the direction lines in the low.
read_buttons:
    ld a, #0x10
    ldh (0x00), a
    ldh a, (0x00)
    and a, #0x0F
    swap a
    ld b, a
    ld a, #0x20
    ldh (0x00), a
    ldh a, (0x00)
    and a, #0x0F
    or a, b
    ld b, a
    ret

; C: the clock's seconds, latched by writing 0 then 1.
read_clock:
    xor a, a
    ld (0x6000), a
    inc a
    ld (0x6000), a
    ld a, #0x08
    ld (0x4000), a
    ld a, (0xA000)
    ld c, a
    xor a, a
    ld (0x4000), a          ; RAM bank 0 again
    ret

.org 0x300
vblank_handler:
    push af
    push hl
    ld hl, #0xC010
    inc (hl)
    ld a, (hl)
    cp a, #60
    jr nz, not_second
    xor a, a
    ld (hl), a
    call second_tick
not_second:
    pop hl
    pop af
    reti

.org 0x400
second_tick:
    push bc
    ld hl, #0xC020
    inc (hl)
    ld a, (hl)
    ld (0xC021), a
    ld bc, #0xA55A
    ld d, d                 ; the message "tick"
    jr tick_said
    .dw 0x6464
    .dw 0x0000
    .ascii "tick"
tick_said:
    ld b, b                 ; a stop where the debugger breaks on LD B,B
    pop bc
    ret
