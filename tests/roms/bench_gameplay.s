; kaveo-test: --frames 30
; Benchmark load: a game scene. Forty 8x16 sprites in four bands of ten per
; line move every frame (copied from a shadow table by OAM DMA in the vertical
; blank), the window shows a status bar over the bottom 16 lines, the
; background scrolls every frame, and a short tune plays on square 1 with a
; hi-hat on the noise channel. The program waits for VBlank in HALT.
.include "bench_scene.inc"

.area _HEADER (ABS)
.org 0x40
    reti
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    call scene_setup
    ; the OAM DMA routine runs from high RAM
    ld hl, #dma_routine
    ld de, #0xFF80
    ld b, #dma_routine_end - dma_routine
1$:
    ld a, (hl+)
    ld (de), a
    inc de
    dec b
    jr nz, 1$
    ; shadow OAM at 0xC100: sprite i in band i / 10, X from its column
    ld hl, #0xC100
    ld c, #0             ; sprite number
    ld d, #32            ; Y of the band
2$:
    ld e, #16            ; X of the band's first sprite
    ld b, #10
3$:
    ld a, d
    ld (hl+), a
    ld a, e
    ld (hl+), a
    add a, #15
    ld e, a
    ld a, c
    add a, a
    ld (hl+), a          ; tile
    ld a, c
    and a, #0x03
    swap a
    rlca
    ld (hl+), a          ; attributes: flips by number
    inc c
    dec b
    jr nz, 3$
    ld a, d
    add a, #30
    ld d, a
    ld a, c
    cp a, #40
    jr c, 2$
    ; the status bar: window from line 128, map 0x9C00
    ld a, #128
    ldh (0x4A), a
    ld a, #7
    ldh (0x4B), a
    ld a, #0x81
    ldh (0x21), a        ; hi-hat: volume 8, fading fast
    ld a, #0x11
    ldh (0x22), a
    ld a, #0x80
    ldh (0x11), a        ; tune: square 1, duty 2
    ld a, #0xC3
    ldh (0x12), a
    ld a, #0xF7
    ldh (0x40), a        ; LCD, window map 0x9C00, window, 8x16 sprites, sprites, background
    ld a, #0x01
    ldh (0xFF), a
    ei
    ld c, #0             ; frame counter
frame:
    call wait_vblank_halted
    call 0xFF80          ; OAM DMA of the shadow table
    ldh a, (0x43)
    inc a
    ldh (0x43), a
    ldh a, (0x42)
    add a, c
    and a, #0x01
    ld b, a
    ldh a, (0x42)
    add a, b
    ldh (0x42), a
    ; move every sprite: X by 1 or 2 by band, wrapping inside the screen
    ld hl, #0xC101
    ld b, #40
4$:
    ld a, b
    and a, #0x01
    inc a
    add a, (hl)
    cp a, #168
    jr c, 5$
    sub a, #160
5$:
    ld (hl+), a
    inc hl
    inc hl
    inc hl
    dec b
    jr nz, 4$
    ; a note every 8 frames, a hi-hat every 4
    inc c
    ld a, c
    and a, #0x03
    jr nz, frame
    ld a, #0x80
    ldh (0x23), a
    ld a, c
    and a, #0x07
    jr nz, frame
    ld a, c
    and a, #0x38
    add a, a
    add a, a
    ldh (0x13), a
    ld a, #0x86
    ldh (0x14), a
    jr frame

dma_routine:
    ld a, #0xC1
    ldh (0x46), a
    ld a, #40
6$:
    dec a
    jr nz, 6$
    ret
dma_routine_end:
