; kaveo-test: --until-ld-b-b --frames 600
; The CB-prefixed operations as programs use them: a population count with SRL,
; bit reversal with RL and RR, nibble swaps, SRA, and the bit and shift
; operations on (HL).
; Results: 0xC000 = bits set in 0..255 (high, low), 0xC002 = sum of the
; bit-reversed bytes, 0xC004 = sum of the nibble-swapped bytes, 0xC006 =
; reverse(0x1D), 0xC007 = 0x80 after seven SRA, 0xC020 = SET/RES result,
; 0xC021 = result of the shift chain on (HL).
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0

    ; population count of 0..255
    ld hl, #0
    ld c, #0
popcount_outer:
    ld a, c
popcount_inner:
    srl a
    jr nc, popcount_no_bit
    inc hl
popcount_no_bit:
    jr nz, popcount_inner
    inc c
    jr nz, popcount_outer
    ld a, h
    ld (0xC000), a
    CHECK_A 0x04, 1
    ld a, l
    ld (0xC001), a
    CHECK_A 0x00, 2

    ; sum of reverse(v) for v in 0..255
    ld hl, #0
    ld c, #0
reverse_loop:
    ld a, c
    call reverse
    ld d, #0
    add hl, de
    inc c
    jr nz, reverse_loop
    ld a, h
    ld (0xC002), a
    CHECK_A 0x7F, 3
    ld a, l
    ld (0xC003), a
    CHECK_A 0x80, 4

    ; sum of swap(v) for v in 0..255
    ld hl, #0
    ld c, #0
swap_loop:
    ld a, c
    swap a
    ld e, a
    ld d, #0
    add hl, de
    inc c
    jr nz, swap_loop
    ld a, h
    ld (0xC004), a
    CHECK_A 0x7F, 5
    ld a, l
    ld (0xC005), a
    CHECK_A 0x80, 6

    ld a, #0x1D
    call reverse
    ld a, e
    ld (0xC006), a
    CHECK_A 0xB8, 7

    ; SRA keeps the sign
    ld b, #0x80
    ld c, #7
sra_loop:
    sra b
    dec c
    jr nz, sra_loop
    ld a, b
    ld (0xC007), a
    CHECK_A 0xFF, 8

    ; SET every bit of (HL), then RES two of them, then test them with BIT
    ld hl, #0xC020
    ld (hl), #0
    set 0, (hl)
    set 1, (hl)
    set 2, (hl)
    set 3, (hl)
    set 4, (hl)
    set 5, (hl)
    set 6, (hl)
    set 7, (hl)
    ld a, (hl)
    CHECK_A 0xFF, 9
    res 3, (hl)
    res 5, (hl)
    ld a, (hl)
    CHECK_A 0xD7, 10
    ld a, #11
    bit 3, (hl)
    jp nz, test_fail
    ld a, #12
    bit 7, (hl)
    jp z, test_fail
    ld a, #13
    bit 0, e
    jp nz, test_fail

    ; shift and rotate chain on (HL), carries passed along
    ld hl, #0xC021
    ld (hl), #0x81
    rlc (hl)
    rrc (hl)
    rr (hl)
    rl (hl)
    sla (hl)
    sra (hl)
    swap (hl)
    srl (hl)
    ld a, (hl)
    CHECK_A 0x08, 14
    jp test_pass

; E = A with its bits in reverse order; keeps BC and HL.
reverse:
    push bc
    ld d, a
    ld b, #8
reverse_bit:
    rl d
    rr e
    dec b
    jr nz, reverse_bit
    pop bc
    ret
