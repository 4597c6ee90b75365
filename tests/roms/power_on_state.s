; kaveo-test: --until-ld-b-b --frames 5
; The registers as the start-up program leaves them, read before anything is
; written: the LCD on with the background shown through BGP 0xFC, both P1
; select lines low, and the sound unit on with square 1 playing at volume 0.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld hl, #table
    ld e, #1
next:
    ld a, (hl+)
    or a, a
    jp z, test_pass
    ld c, a
    ldh a, (c)
    ld b, a
    ld a, (hl+)
    cp a, b
    jr nz, failed
    inc e
    jr next
failed:
    ld a, e
    jp test_fail

table:
    ; address low byte, value read
    .db 0x40, 0x91          ; LCDC: on, tile data at 0x8000, background on
    .db 0x47, 0xFC          ; BGP
    .db 0x00, 0xCF          ; P1: both groups selected, nothing held
    .db 0x26, 0xF1          ; NR52: on, square 1 playing
    .db 0x24, 0x77          ; NR50
    .db 0x25, 0xF3          ; NR51
    .db 0x10, 0x80          ; NR10
    .db 0x11, 0xBF          ; NR11 written 0x80: duty 2
    .db 0x12, 0xF3          ; NR12
    .db 0x13, 0xFF          ; NR13 reads nothing back
    .db 0x14, 0xBF          ; NR14 written 0x87: no length counting
    .db 0x16, 0x3F          ; NR21
    .db 0x17, 0x00          ; NR22
    .db 0x19, 0xBF          ; NR24
    .db 0x1A, 0x7F          ; NR30
    .db 0x1C, 0x9F          ; NR32
    .db 0x1E, 0xBF          ; NR34
    .db 0x21, 0x00          ; NR42
    .db 0x22, 0x00          ; NR43
    .db 0x23, 0xBF          ; NR44
    .db 0x01, 0x00          ; SB
    .db 0x02, 0x7E          ; SC: no transfer
    .db 0x00
