; The processor benchmark's load: an endless loop with the instruction mix of a
; game's main loop (copies through HL, sums with carry, a call with pushes and
; pops, bit tests and shifts, I/O reads, 16-bit counters, conditional jumps).
; It never reports: the benchmark runs it for a fixed number of instructions.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld hl, #0xC100
    ld a, #0x11
seed:
    ld (hl+), a
    add a, #0x3D
    bit 2, h
    jr z, seed

main_loop:
    ; copy 64 bytes
    ld hl, #0xC100
    ld de, #0xC200
    ld c, #64
copy:
    ld a, (hl+)
    ld (de), a
    inc de
    dec c
    jr nz, copy

    ; 16-bit sum of the copy
    ld hl, #0xC200
    ld bc, #0
    ld e, #64
sum:
    ld a, (hl+)
    add a, c
    ld c, a
    ld a, b
    adc a, #0
    ld b, a
    dec e
    jr nz, sum

    ; objects: call an update routine for eight entries
    ld hl, #0xC300
    ld d, #8
objects:
    call update_object
    dec d
    jr nz, objects

    ; input and a frame counter
    ld a, #0x20
    ldh (0x00), a
    ldh a, (0x00)
    cpl
    and a, #0x0F
    swap a
    ld b, a
    ldh a, (0x80)
    inc a
    ldh (0x80), a
    cp a, b
    jr c, main_loop
    xor a, b
    ld (0xC0FF), a
    jp main_loop

; HL points to a 4-byte entry (x, y, speed, flags); moves it and bounces it.
update_object:
    push de
    ld a, (hl+)
    ld d, a
    ld a, (hl+)
    ld e, a
    ld a, (hl+)
    bit 7, (hl)
    jr nz, moving_left
    add a, d
    cp a, #152
    jr c, store_x
    set 7, (hl)
    jr store_x
moving_left:
    ld b, a
    ld a, d
    sub a, b
    jr nc, store_x
    res 7, (hl)
    xor a, a
store_x:
    dec hl
    dec hl
    dec hl
    ld (hl+), a
    ld a, e
    srl a
    rl e
    inc hl
    inc hl
    inc hl
    pop de
    ret
