; All four sound channels change their output every few dozen cycles while
; the processor runs its longest steps: CALL, RET, PUSH, JP, LD (nn),SP, and
; timer interrupts dispatched every 128 cycles (a dispatch adds 20 cycles to
; the step it starts). A sound frame falls due inside such a step again and
; again, so the frames tell whether the mix is taken where each step ends.
; Now and then the program changes the master volume and a channel's
; frequency, from the main loop and from the interrupt handler.
.area _HEADER (ABS)
.org 0x50
    jp timer_handler
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld a, #0x80
    ldh (0x26), a
    ld a, #0x77
    ldh (0x24), a
    ld a, #0xFF
    ldh (0x25), a
    ; square 1: duty 2, volume 15, period 28 cycles
    xor a, a
    ldh (0x10), a
    ld a, #0x80
    ldh (0x11), a
    ld a, #0xF0
    ldh (0x12), a
    ld a, #0xF9
    ldh (0x13), a
    ld a, #0x87
    ldh (0x14), a
    ; square 2: duty 1, volume 9, period 44 cycles
    ld a, #0x40
    ldh (0x16), a
    ld a, #0x90
    ldh (0x17), a
    ld a, #0xF5
    ldh (0x18), a
    ld a, #0x87
    ldh (0x19), a
    ; wave: uneven samples, full volume, period 68 cycles
    xor a, a
    ldh (0x1A), a
    ld hl, #0xFF30
    ld a, #0x1F
wave_fill:
    ld (hl+), a
    add a, #0x37
    bit 6, l
    jr z, wave_fill
    ld a, #0x80
    ldh (0x1A), a
    ld a, #0x20
    ldh (0x1C), a
    ld a, #0xDE
    ldh (0x1D), a
    ld a, #0x87
    ldh (0x1E), a
    ; noise: volume 11, 15-bit, period 64 cycles
    ld a, #0xB0
    ldh (0x21), a
    ld a, #0x21
    ldh (0x22), a
    ld a, #0x80
    ldh (0x23), a

    ; timer: +1 every 16 cycles from 0xF8, an interrupt every 128 cycles
    ld a, #0xF8
    ldh (0x06), a
    ldh (0x05), a
    ld a, #0x05
    ldh (0x07), a
    ld a, #0x04
    ldh (0xFF), a
    xor a, a
    ldh (0x0F), a
    ld b, #0
    ei

main:
    call long_steps
    ld (0xC100), sp
    push de
    pop de
    inc b
    ld a, b
    and a, #0x3F
    jr nz, main_jump
    ; every 64 passes: another master volume
    ld a, b
    swap a
    and a, #0x77
    ldh (0x24), a
main_jump:
    jp main

long_steps:
    push bc
    push hl
    ld hl, #0xC000
    ld (hl), b
    pop hl
    pop bc
    ld a, b
    or a, a
    ret nz
    ret

timer_handler:
    push af
    ldh a, (0x05)
    inc c
    ld a, c
    and a, #0x1F
    jr nz, handler_end
    ; every 32 interrupts: square 2 a step lower or back
    ld a, c
    and a, #0x20
    add a, #0xE5
    ldh (0x18), a
handler_end:
    pop af
    reti
