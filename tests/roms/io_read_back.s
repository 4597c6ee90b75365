; kaveo-test: --until-ld-b-b --frames 30
; What the processor reads back from I/O registers with unused bits and from
; addresses without a register: 0x00 and 0xFF are written to each and the read
; is compared with a table of {address, after 0x00, after 0xFF}. Then IF with
; its top bits written still dispatches exactly the requested interrupt and
; HALT still ends on a request.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x50
    ; timer handler: count at 0xFF81
    push af
    ldh a, (0x81)
    inc a
    ldh (0x81), a
    pop af
    reti

.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    LCD_OFF
    xor a, a
    ldh (0x81), a
    ld (0xFFFF), a

    ld hl, #table
    ld e, #1                ; check number, two per row
next_row:
    ld a, (hl+)
    or a, a
    jr z, table_done
    ld c, a                 ; register's low byte
    xor a, a
    ldh (c), a
    ldh a, (c)
    ld b, a
    ld a, (hl+)
    cp a, b
    jr nz, fail_e
    inc e
    ld a, #0xFF
    ldh (c), a
    ldh a, (c)
    ld b, a
    ld a, (hl+)
    cp a, b
    jr nz, fail_e
    inc e
    jr next_row
fail_e:
    ld a, e
    jp test_fail
table_done:
    ; end the transfer the SC row started, before IF is looked at
    xor a, a
    ldh (0x02), a
    ; P1 with 0x30 (no group selected) reads all ones
    ld a, #0x30
    ldh (0x00), a
    ldh a, (0x00)
    CHECK_A 0xFF, 100
    ; STAT: bit 7 reads 1 whatever was written
    xor a, a
    ldh (0x41), a
    ldh a, (0x41)
    and a, #0x80
    CHECK_A 0x80, 101

    ; IF written 0xE4 (timer plus the unused bits) with IE = timer: one dispatch
    ld a, #0x04
    ld (0xFFFF), a
    ld a, #0xE4
    ldh (0x0F), a
    ei
    nop
    nop
    di
    ldh a, (0x81)
    CHECK_A 1, 102
    ldh a, (0x0F)
    CHECK_A 0xE0, 103       ; served: only the bits without storage read 1

    ; HALT with IME off ends when the timer overflows; no dispatch
    xor a, a
    ldh (0x0F), a
    ld a, #0xF0
    ldh (0x06), a           ; TMA
    ldh (0x05), a           ; TIMA
    ld a, #0x05             ; on, 16 cycles a tick
    ldh (0x07), a
    halt
    nop
    ldh a, (0x81)
    CHECK_A 1, 104
    ldh a, (0x0F)
    and a, #0x04
    CHECK_A 0x04, 105
    jp test_pass

table:
    ; address low byte, read after 0x00, read after 0xFF
    .db 0x01, 0x00, 0xFF    ; SB keeps what is written
    .db 0x02, 0x7E, 0xFF    ; SC: bits 0 and 7 stored; 0xFF starts a transfer
    .db 0x03, 0xFF, 0xFF
    .db 0x07, 0xF8, 0xFF
    .db 0x08, 0xFF, 0xFF
    .db 0x09, 0xFF, 0xFF
    .db 0x0A, 0xFF, 0xFF
    .db 0x0B, 0xFF, 0xFF
    .db 0x0C, 0xFF, 0xFF
    .db 0x0D, 0xFF, 0xFF
    .db 0x0E, 0xFF, 0xFF
    .db 0x0F, 0xE0, 0xFF
    .db 0x15, 0xFF, 0xFF
    .db 0x1F, 0xFF, 0xFF
    .db 0x27, 0xFF, 0xFF
    .db 0x28, 0xFF, 0xFF
    .db 0x2C, 0xFF, 0xFF
    .db 0x2F, 0xFF, 0xFF
    .db 0x4C, 0xFF, 0xFF
    .db 0x4D, 0xFF, 0xFF
    .db 0x4E, 0xFF, 0xFF
    .db 0x4F, 0xFF, 0xFF
    .db 0x50, 0x01, 0x01
    .db 0x51, 0xFF, 0xFF
    .db 0x60, 0xFF, 0xFF
    .db 0x7F, 0xFF, 0xFF
    .db 0x00
