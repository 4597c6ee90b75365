; kaveo-test: --until-ld-b-b --frames 600
; Arithmetic as programs use it: BCD sums and differences through DAA, and a
; table of results and flags of the ALU, rotates and SP arithmetic, each pair
; (A, F) stored by PUSH AF and compared with the expected table below.
; Results: 0xC000 = BCD sum of 1..99 (high, low), 0xC002 = 50 - 7*7 in BCD,
; 0xC003 = 00 - 01 in BCD, 0xC010.. the flag table, 0xC080 the SP stores.
.include "test_report.inc"

; Appends A and F to the table at DE.
.macro RECORD_AF
    push af
    pop bc
    ld a, b
    ld (de), a
    inc de
    ld a, c
    ld (de), a
    inc de
.endm

.macro RECORD_HL
    ld a, h
    ld (de), a
    inc de
    ld a, l
    ld (de), a
    inc de
.endm

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0

    ; 1 + 2 + ... + 99 in BCD, with the counter in BCD too
    xor a, a
    ld d, a
    ld e, a
    ld b, #0x01
bcd_sum:
    ld a, e
    add a, b
    daa
    ld e, a
    ld a, d
    adc a, #0
    daa
    ld d, a
    ld a, b
    add a, #1
    daa
    ld b, a
    jr nz, bcd_sum
    ld a, d
    ld (0xC000), a
    CHECK_A 0x49, 1
    ld a, e
    ld (0xC001), a
    CHECK_A 0x50, 2

    ; 50 - 7 - 7 - ... (7 times) in BCD: every step borrows from the low digit
    ld a, #0x50
    ld b, #7
bcd_difference:
    sub a, #0x07
    daa
    dec b
    jr nz, bcd_difference
    ld (0xC002), a
    CHECK_A 0x01, 3
    ; 00 - 01 wraps to 99 with the borrow kept
    xor a, a
    sub a, #0x01
    daa
    ld (0xC003), a
    jp nc, bad_borrow
    CHECK_A 0x99, 4

    ; the flag table
    ld de, #0xC010
    ld a, #0x3A
    add a, #0xC6
    RECORD_AF
    ld a, #0x3E
    sub a, #0x3E
    RECORD_AF
    ld a, #0x3E
    cp a, #0x40
    RECORD_AF
    scf
    ld a, #0x00
    sbc a, #0xFF
    RECORD_AF
    scf
    ld a, #0x0F
    inc a
    RECORD_AF
    scf
    ccf
    ld a, #0x01
    dec a
    RECORD_AF
    ld a, #0xF0
    and a, #0x0F
    RECORD_AF
    ld a, #0x55
    xor a, #0xAA
    RECORD_AF
    ld a, #0x00
    or a, #0x00
    RECORD_AF
    ld a, #0x85
    rlca
    RECORD_AF
    scf
    ld a, #0x01
    rra
    RECORD_AF
    xor a, a
    ld a, #0x35
    cpl
    RECORD_AF
    ld a, #0xE1
    scf
    adc a, #0x0F
    RECORD_AF
    ld a, #0x45
    add a, #0x38
    daa
    RECORD_AF
    ld a, #0x83
    sub a, #0x38
    daa
    RECORD_AF
    ld a, #0x99
    add a, #0x01
    daa
    RECORD_AF
    ; ADD HL keeps Z
    xor a, a
    ld hl, #0x8FFF
    ld bc, #0x7001
    add hl, bc
    RECORD_AF
    RECORD_HL
    ; SP plus a signed byte; LD SP,d16 leaves the flags alone
    ld sp, #0x0001
    lda hl, -1(sp)
    ld sp, #0xDFF0
    RECORD_AF
    RECORD_HL
    ld sp, #0xFFF8
    lda hl, 2(sp)
    ld sp, #0xDFF0
    RECORD_AF
    RECORD_HL
    ld sp, #0x000F
    add sp, #1
    ld (0xC080), sp
    ld sp, #0xDFF0
    RECORD_AF

    ; compare the table with the expected one; the failing entry is the code
    ld hl, #expected_table
    ld de, #0xC010
    ld b, #expected_end - expected_table
    ld c, #16
compare:
    ld a, (de)
    cp a, (hl)
    jr nz, mismatch
    inc de
    inc hl
    inc c
    dec b
    jr nz, compare
    ld a, (0xC080)
    CHECK_A 0x10, 5
    ld a, (0xC081)
    CHECK_A 0x00, 6
    jp test_pass

mismatch:
    ld a, c
    jp test_fail
bad_borrow:
    ld a, #7
    jp test_fail

expected_table:
    .db 0x00, 0xB0   ; 0x3A + 0xC6
    .db 0x00, 0xC0   ; 0x3E - 0x3E
    .db 0x3E, 0x50   ; CP 0x40
    .db 0x00, 0xF0   ; 0x00 - 0xFF - 1
    .db 0x10, 0x30   ; INC 0x0F keeps C
    .db 0x00, 0xC0   ; DEC 0x01
    .db 0x00, 0xA0   ; AND
    .db 0xFF, 0x00   ; XOR
    .db 0x00, 0x80   ; OR
    .db 0x0B, 0x10   ; RLCA
    .db 0x80, 0x10   ; RRA through C
    .db 0xCA, 0xE0   ; CPL keeps Z
    .db 0xF1, 0x20   ; ADC with C
    .db 0x83, 0x00   ; DAA after 0x45 + 0x38
    .db 0x45, 0x40   ; DAA after 0x83 - 0x38
    .db 0x00, 0x90   ; DAA after 0x99 + 0x01
    .db 0x00, 0xB0, 0x00, 0x00   ; ADD HL 0x8FFF + 0x7001
    .db 0x00, 0x30, 0x00, 0x00   ; LD HL,SP-1 with SP 0x0001
    .db 0x00, 0x00, 0xFF, 0xFA   ; LD HL,SP+2 with SP 0xFFF8
    .db 0xFA, 0x20               ; ADD SP,1 with SP 0x000F (A from the HL record)
expected_end:
