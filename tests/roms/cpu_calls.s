; kaveo-test: --until-ld-b-b --frames 600
; Control flow as programs use it: a recursive Fibonacci through CALL, RET,
; PUSH and POP; RST into a counting routine; conditional calls and returns; a
; jump table through JP (HL); pairs exchanged through the stack.
; Results: 0xC000 = fib(16) (high, low), 0xC010 = RST count, 0xC011/0xC012 =
; odd/even counts below 16, 0xC013 = jump-table sum, 0xC014.. the swapped pairs.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x08
    ; RST 08: count the call
    ld hl, #0xC010
    inc (hl)
    ret

.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    xor a, a
    ld hl, #0xC010
    ld (hl+), a
    ld (hl+), a
    ld (hl+), a
    ld (hl+), a

    ; fib(16) = 987
    ld bc, #0xABCD
    ld de, #0x1234
    ld a, #16
    call fib
    ld a, h
    ld (0xC000), a
    CHECK_A 0x03, 1
    ld a, l
    ld (0xC001), a
    CHECK_A 0xDB, 2
    ; fib keeps BC and DE
    ld a, b
    CHECK_A 0xAB, 3
    ld a, e
    CHECK_A 0x34, 4

    ; ten RST 08
    ld b, #10
restarts:
    rst 0x08
    dec b
    jr nz, restarts
    ld a, (0xC010)
    CHECK_A 10, 5

    ; odd and even numbers below 16 through CALL NZ / CALL Z
    ld c, #0
parity:
    ld a, c
    and a, #1
    push af
    call nz, count_odd
    pop af
    call z, count_even
    inc c
    ld a, c
    cp a, #16
    jr c, parity
    ld a, (0xC011)
    CHECK_A 8, 6
    ld a, (0xC012)
    CHECK_A 8, 7

    ; jump table: routine i returns 1 << i in A; the sum goes to 0xC013
    ld c, #0
jump_table_loop:
    call dispatch
    ld b, a
    ld a, (0xC013)
    add a, b
    ld (0xC013), a
    inc c
    ld a, c
    cp a, #4
    jr nz, jump_table_loop
    ld a, (0xC013)
    CHECK_A 0x0F, 8

    ; RET cc: a routine that returns early when C is set
    scf
    call early_return
    CHECK_A 0x11, 9
    scf
    ccf
    call early_return
    CHECK_A 0x22, 10

    ; two pairs exchanged through the stack
    ld bc, #0x1234
    ld de, #0x5678
    push bc
    push de
    pop bc
    pop de
    ld hl, #0xC014
    ld (hl), b
    inc hl
    ld (hl), c
    inc hl
    ld (hl), d
    inc hl
    ld (hl), e
    ld a, b
    CHECK_A 0x56, 11
    ld a, e
    CHECK_A 0x34, 12
    ; the stack is back where it started
    ld hl, #0
    add hl, sp
    ld a, h
    CHECK_A 0xDF, 13
    ld a, l
    CHECK_A 0xF0, 14
    jp test_pass

; HL = fib(A); keeps BC and DE.
fib:
    cp a, #2
    jr nc, fib_recurse
    ld h, #0
    ld l, a
    ret
fib_recurse:
    push bc
    push de
    dec a
    ld b, a
    call fib
    ld d, h
    ld e, l
    ld a, b
    dec a
    call fib
    add hl, de
    pop de
    pop bc
    ret

count_odd:
    ld hl, #0xC011
    inc (hl)
    ret
count_even:
    ld hl, #0xC012
    inc (hl)
    ret

; Jumps to routine C of the table; the routine's RET returns to the caller.
dispatch:
    ld hl, #routines
    ld a, c
    add a, a
    ld e, a
    ld d, #0
    add hl, de
    ld a, (hl+)
    ld h, (hl)
    ld l, a
    jp (hl)
routines:
    .dw routine0, routine1, routine2, routine3
routine0:
    ld a, #0x01
    ret
routine1:
    ld a, #0x02
    ret
routine2:
    ld a, #0x04
    ret
routine3:
    ld a, #0x08
    ret

early_return:
    ld a, #0x11
    ret c
    ld a, #0x22
    ret
