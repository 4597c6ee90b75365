; kaveo-test: --until-ld-b-b --frames 60
; LCD interrupts counted between two VBlank interrupts: the STAT sources HBlank
; (144 a frame), ScanOAM (144: lines 1 to 143 and line 0), VBlank (1) and
; LY = LYC (1), each alone in STAT; the VBlank interrupt itself comes once a
; frame, and LY reads 144 in its handler.
.include "test_report.inc"

.area _HEADER (ABS)
.org 0x40
    jp vblank_handler
.org 0x48
    push af
    ldh a, (0x81)
    inc a
    ldh (0x81), a        ; STAT count
    pop af
    reti

; With STAT = select: waits for one VBlank, clears the STAT count, waits for
; the next and leaves the STAT count of that frame in A.
.macro COUNT_FRAME select
    di
    ld a, #select
    ldh (0x41), a
    xor a, a
    ldh (0x80), a
    ldh (0x0F), a
    ei
    call wait_vblank
    xor a, a
    ldh (0x81), a
    call wait_vblank
    ldh a, (0x81)
.endm

.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld a, #0x03
    ld (0xFFFF), a
    ld a, #100
    ldh (0x45), a

    COUNT_FRAME 0x08
    CHECK_A 144, 1
    COUNT_FRAME 0x20
    CHECK_A 144, 2
    COUNT_FRAME 0x10
    CHECK_A 1, 3
    COUNT_FRAME 0x40
    CHECK_A 1, 4
    COUNT_FRAME 0x00
    CHECK_A 0, 5
    ldh a, (0x82)
    CHECK_A 144, 6

    ; STAT reads back the selects with the mode and coincidence bits; bit 7 reads 1
    di
    ld a, #0x47
    ldh (0x41), a
    ldh a, (0x41)
    and a, #0xF8
    CHECK_A 0xC0, 7
    jp test_pass

vblank_handler:
    push af
    ldh a, (0x44)
    ldh (0x82), a        ; LY at VBlank
    ldh a, (0x80)
    inc a
    ldh (0x80), a        ; VBlank count
    pop af
    reti

; Waits until the VBlank count goes up by one.
wait_vblank:
    ldh a, (0x80)
    ld b, a
wait:
    halt
    nop
    ldh a, (0x80)
    cp a, b
    jr z, wait
    ret
