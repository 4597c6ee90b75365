; A main loop that calls a routine that calls a long one (about two frames),
; with the vertical blank interrupt counting in 0xFF80 on the way: the
; debugger's run controls are tried on it.
.area _HEADER (ABS)
.org 0x40
vblank:
    push af
    ldh a, (0x80)
    inc a
    ldh (0x80), a
    pop af
    reti
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    xor a, a
    ldh (0x80), a
    ldh (0x0F), a
    ld a, #0x01
    ldh (0xFF), a
    ei
    ld d, #0
    ld e, #0
    jp main_loop
.org 0x180
main_loop:
    call outer
after_outer:
    inc e
    jr main_loop
.org 0x200
outer:
    call inner
after_inner:
    inc d
    ret
.org 0x240
inner:
    ld c, #40
inner_outer_loop:
    ld b, #0
inner_loop:
    dec b
    jr nz, inner_loop
    dec c
    jr nz, inner_outer_loop
    ret
