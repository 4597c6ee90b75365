; kaveo-test: --until-ld-b-b --frames 30
; OAM DMA: a write to 0xFF46 copies 160 bytes from the page it names into OAM,
; one byte every 4 cycles, while the processor keeps running; 0xFF46 reads the
; page while the copy runs and 0x00 after it. Sources: working RAM (0xC100),
; its echo (0xE200 = 0xC200) and the ROM (0x0100). A value above 0xF0 starts
; nothing.
.include "test_report.inc"

; Starts a DMA from page, waits 800 cycles and compares OAM with the source.
.macro DMA_FROM page, code, ?wait, ?compare, ?same
    ld a, #page
    ldh (0x46), a
    ldh a, (0x46)
    CHECK_A page, code
    ld b, #50
wait:
    dec b
    jr nz, wait
    ldh a, (0x46)
    CHECK_A 0x00, code+1
    ld h, #page
    ld l, #0
    ld de, #0xFE00
    ld c, #160
compare:
    ld a, (de)
    cp a, (hl)
    jr z, same
    ld a, #code+2
    jp test_fail
same:
    inc hl
    inc de
    dec c
    jr nz, compare
.endm

.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ; working RAM 0xC100 to 0xC2FF: byte i = 3i + 7
    ld hl, #0xC100
    ld a, #7
    ld c, #0
fill:
    ld (hl+), a
    add a, #3
    ld (hl+), a
    add a, #3
    dec c
    jr nz, fill

    DMA_FROM 0xC1, 1
    DMA_FROM 0xE2, 4
    DMA_FROM 0x01, 7

    ; 0xF1 and above start nothing: OAM keeps the ROM's bytes
    ld a, #0xF1
    ldh (0x46), a
    ld b, #50
idle:
    dec b
    jr nz, idle
    ld a, (0xFE00)
    ld b, a
    ld a, (0x0100)
    cp a, b
    jr z, untouched
    ld a, #10
    jp test_fail
untouched:
    jp test_pass
