; kaveo-test: --timing hardware --until-ld-b-b --frames 30
; What the acceptance ROMs leave out, in the hardware timing model. HALT with
; IME clear and an interrupt already pending does not halt, and the byte after
; it is read twice: the INC B after it runs twice. While OAM DMA copies from
; work RAM, the processor (running from HRAM) reads the byte being moved from
; anywhere on that bus, 0xFF from OAM, and HRAM as it is; after the transfer
; work RAM reads as it was and OAM holds the copy.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0

    ; The HALT bug.
    ld a, #0x04
    ld (0xFFFF), a
    ldh (0x0F), a
    ld b, #0
    halt
    inc b
    ld a, b
    CHECK_A 2, 1

    ; OAM DMA over work RAM: the LCD off, so OAM is the transfer's alone.
    LCD_OFF
    xor a, a
    ld (0xC000), a
    ld hl, #0xC100
    ld c, #160
fill:
    ld a, #0x5A
    ld (hl+), a
    dec c
    jr nz, fill
    ld a, #0x77
    ldh (0x80), a
    ; The probe runs from HRAM, out of the transfer's way.
    ld hl, #probe
    ld de, #0xFF90
    ld c, #(probe_end - probe)
copy:
    ld a, (hl+)
    ld (de), a
    inc de
    dec c
    jr nz, copy
    call 0xFF90
    ld a, d
    CHECK_A 0x5A, 2
    ld a, e
    CHECK_A 0xFF, 3
    ld a, h
    CHECK_A 0x77, 4
    ld a, (0xC000)
    CHECK_A 0x00, 5
    ld a, (0xFE00)
    CHECK_A 0x5A, 6
    ld a, (0xFE9F)
    CHECK_A 0x5A, 7
    jp test_pass

probe:
    ld a, #0xC1
    ldh (0x46), a
    nop
    nop
    ld a, (0xC000)
    ld d, a
    ld a, (0xFE00)
    ld e, a
    ldh a, (0x80)
    ld h, a
    ld b, #50
wait:
    dec b
    jr nz, wait
    ret
probe_end:
