; Kaveo's demo cartridge (MBC3 with clock, 8 KB battery RAM).
; A diagonal pattern scrolls behind a panel that shows the cartridge clock
; (latched once a frame) and how many times the cartridge has been started,
; a count kept in battery RAM. The D-pad moves the smiley, A plays a chime,
; START brings the smiley back to the middle.

; Tiles (data at 0x8000, shared by the background, the window and the sprite)
G_SP = 0
G_0 = 1
G_COLON = 11
G_A = 12
G_D = 13
G_E = 14
G_I = 15
G_K = 16
G_M = 17
G_N = 18
G_O = 19
G_P = 20
G_R = 21
G_S = 22
G_T = 23
G_U = 24
G_V = 25
FONT_TILES = 26
T_STRIPES = 32
T_DOTS = 33
T_RULE = 34
T_SMILEY = 40

; Window map rows (the panel is the bottom five rows of the screen)
PANEL = 0x9C00
CLOCK_AT = PANEL + 2 * 32 + 9
RUNS_AT = PANEL + 3 * 32 + 9

; Variables in high RAM
pad_now = 0xFF80
pad_before = 0xFF81
smiley_x = 0xFF82
smiley_y = 0xFF83
frame_count = 0xFF84
clock_tiles = 0xC000    ; HH:MM:SS as eight tiles, copied in the vertical blank

.area _HEADER (ABS)
.org 0x40
    reti                ; the vertical blank only ends the HALT of the main loop

.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFFF
wait_vblank:
    ldh a, (0x44)
    cp a, #144
    jr c, wait_vblank
    xor a, a
    ldh (0x40), a

    call load_tiles
    call draw_background
    call draw_panel
    call count_this_start
    call clear_sprites

    ; sound: powered, both sides at full volume, every channel on both sides
    ld a, #0x80
    ldh (0x26), a
    ld a, #0x77
    ldh (0x24), a
    ld a, #0xFF
    ldh (0x25), a

    ld a, #80
    ldh (smiley_x), a
    ld a, #80
    ldh (smiley_y), a
    xor a, a
    ldh (pad_now), a
    ldh (pad_before), a
    ldh (frame_count), a
    ldh (0x42), a
    ldh (0x43), a
    call read_clock

    ld a, #0xE4
    ldh (0x47), a
    ld a, #0xD0         ; smiley: white face, black outline
    ldh (0x48), a
    ld a, #104
    ldh (0x4A), a
    ld a, #7
    ldh (0x4B), a
    ; LCD on, window map 0x9C00, window on, tiles at 0x8000, map 0x9800,
    ; 8x16 sprites on
    ld a, #0xF7
    ldh (0x40), a

    ld a, #0x01
    ld (0xFFFF), a
    xor a, a
    ldh (0x0F), a
    ei

main_loop:
    halt
    nop
    ; vertical blank: video memory first
    ; the smiley is two 8x16 sprites side by side
    ld hl, #0xFE00
    ldh a, (smiley_y)
    ld (hl+), a
    ld b, a
    ldh a, (smiley_x)
    ld (hl+), a
    inc l
    inc l
    ld (hl), b
    inc l
    add a, #8
    ld (hl), a
    ld hl, #clock_tiles
    ld de, #CLOCK_AT
    ld b, #8
copy_clock:
    ld a, (hl+)
    ld (de), a
    inc de
    dec b
    jr nz, copy_clock
    ; the background drifts right every frame and down every other frame
    ldh a, (0x43)
    inc a
    ldh (0x43), a
    ldh a, (frame_count)
    inc a
    ldh (frame_count), a
    and a, #1
    jr z, logic
    ldh a, (0x42)
    inc a
    ldh (0x42), a

logic:
    call read_pad
    call move_smiley
    call play_chime
    call read_clock
    jr main_loop

; Buttons held into pad_now (down up left right start select B A, 1 = held);
; the previous frame's into pad_before.
read_pad:
    ldh a, (pad_now)
    ldh (pad_before), a
    ld a, #0x20
    ldh (0x00), a
    ldh a, (0x00)
    ldh a, (0x00)
    cpl
    and a, #0x0F
    swap a
    ld b, a
    ld a, #0x10
    ldh (0x00), a
    ldh a, (0x00)
    ldh a, (0x00)
    ldh a, (0x00)
    ldh a, (0x00)
    cpl
    and a, #0x0F
    or a, b
    ldh (pad_now), a
    ld a, #0x30
    ldh (0x00), a
    ret

move_smiley:
    ldh a, (pad_now)
    ld b, a
    ldh a, (smiley_x)
    bit 4, b
    jr z, not_right
    cp a, #152
    jr nc, not_right
    inc a
not_right:
    bit 5, b
    jr z, not_left
    cp a, #9
    jr c, not_left
    dec a
not_left:
    ldh (smiley_x), a
    ldh a, (smiley_y)
    bit 7, b
    jr z, not_down
    cp a, #144
    jr nc, not_down
    inc a
not_down:
    bit 6, b
    jr z, not_up
    cp a, #17
    jr c, not_up
    dec a
not_up:
    ldh (smiley_y), a
    bit 3, b
    ret z
    ld a, #80
    ldh (smiley_x), a
    ld a, #80
    ldh (smiley_y), a
    ret

; A newly pressed: a bell-like note on square 1 with a wave-channel octave below.
play_chime:
    ldh a, (pad_before)
    cpl
    ld b, a
    ldh a, (pad_now)
    and a, b
    bit 0, a
    ret z
    xor a, a
    ldh (0x10), a
    ld a, #0x80         ; duty 50 %
    ldh (0x11), a
    ld a, #0xF4         ; volume 15, fading
    ldh (0x12), a
    ld a, #0x83         ; 0x783: about 1047 Hz
    ldh (0x13), a
    ld a, #0x87
    ldh (0x14), a
    ld a, #0xA0         ; square 2 a fifth above, softer
    ldh (0x16), a
    ld a, #0x93
    ldh (0x17), a
    ld a, #0xAD         ; 0x7AD: about 1568 Hz
    ldh (0x18), a
    ld a, #0x87
    ldh (0x19), a
    ret

; Latches the cartridge clock and turns hours, minutes and seconds into tiles.
read_clock:
    ld a, #0x0A
    ld (0x0000), a
    xor a, a
    ld (0x6000), a
    inc a
    ld (0x6000), a
    ld hl, #clock_tiles
    ld a, #0x0A
    call clock_digits
    ld a, #G_COLON
    ld (hl+), a
    ld a, #0x09
    call clock_digits
    ld a, #G_COLON
    ld (hl+), a
    ld a, #0x08
    call clock_digits
    xor a, a
    ld (0x0000), a
    ret

; A = clock register; its value as two digit tiles at HL (HL advances).
clock_digits:
    ld (0x4000), a
    ld a, (0xA000)
    ld b, #0
tens:
    cp a, #10
    jr c, ones
    sub a, #10
    inc b
    jr tens
ones:
    ld c, a
    ld a, b
    cp a, #10
    jr c, tens_ok
    ld a, #9            ; a register written out of range still shows two digits
tens_ok:
    add a, #G_0
    ld (hl+), a
    ld a, c
    add a, #G_0
    ld (hl+), a
    ret

; Adds one to the start count in battery RAM (0xA003, behind the marker "KAV")
; and writes it into the panel.
count_this_start:
    ld a, #0x0A
    ld (0x0000), a
    xor a, a
    ld (0x4000), a
    ld hl, #0xA000
    ld a, (hl+)
    cp a, #0x4B
    jr nz, first_start
    ld a, (hl+)
    cp a, #0x41
    jr nz, first_start
    ld a, (hl)
    cp a, #0x56
    jr z, add_start
first_start:
    ld hl, #0xA000
    ld a, #0x4B
    ld (hl+), a
    ld a, #0x41
    ld (hl+), a
    ld a, #0x56
    ld (hl+), a
    xor a, a
    ld (hl+), a
    ld (hl), a
add_start:
    ld hl, #0xA003
    ld a, (hl+)
    ld h, (hl)
    ld l, a
    inc hl
    ld a, l
    ld (0xA003), a
    ld a, h
    ld (0xA004), a
    xor a, a
    ld (0x0000), a

    ; five decimal digits
    ld de, #divisors
    ld bc, #RUNS_AT
next_digit:
    ld a, (de)
    inc de
    push de
    push af
    ld a, (de)
    ld d, a
    pop af
    ld e, a
    push bc
    ld b, #0
subtract:
    ld a, l
    sub a, e
    ld c, a
    ld a, h
    sbc a, d
    jr c, digit_done
    ld h, a
    ld l, c
    inc b
    jr subtract
digit_done:
    ld a, b
    pop bc
    add a, #G_0
    ld (bc), a
    inc bc
    pop de
    inc de
    ld a, e
    cp a, #<divisors_end
    jr nz, next_digit
    ret

divisors:
    .dw 10000, 1000, 100, 10, 1
divisors_end:

load_tiles:
    ; the font: one bit per pixel, drawn in colour 3
    ld hl, #0x8000
    ld de, #font
    ld b, #FONT_TILES * 8
font_byte:
    ld a, (de)
    inc de
    ld (hl+), a
    ld (hl+), a
    dec b
    jr nz, font_byte
    ld hl, #0x8000 + T_STRIPES * 16
    ld de, #pattern_tiles
    ld b, #3 * 16
    call copy_bytes
    ld hl, #0x8000 + T_SMILEY * 16
    ld de, #smiley
    ld b, #4 * 16
    jp copy_bytes

; B bytes from DE to HL.
copy_bytes:
    ld a, (de)
    inc de
    ld (hl+), a
    dec b
    jr nz, copy_bytes
    ret

; 32 x 32 checkerboard of the two pattern tiles.
draw_background:
    ld hl, #0x9800
    ld c, #32
bg_row:
    ld b, #32
bg_column:
    ld a, b
    xor a, c
    and a, #1
    add a, #T_STRIPES
    ld (hl+), a
    dec b
    jr nz, bg_column
    dec c
    jr nz, bg_row
    ret

draw_panel:
    ld hl, #PANEL
    ld b, #20
rule:
    ld a, #T_RULE
    ld (hl+), a
    dec b
    jr nz, rule
    ld hl, #PANEL + 32
    ld bc, #4 * 32
blank:
    xor a, a
    ld (hl+), a
    dec bc
    ld a, b
    or a, c
    jr nz, blank
    ld de, #PANEL + 1 * 32 + 5
    ld hl, #title_text
    call put_text
    ld de, #PANEL + 2 * 32 + 3
    ld hl, #time_text
    call put_text
    ld de, #PANEL + 3 * 32 + 3
    ld hl, #runs_text
    call put_text
    ld de, #PANEL + 4 * 32 + 1
    ld hl, #help_text
    jp put_text

; Tiles from HL to DE until 0xFF.
put_text:
    ld a, (hl+)
    cp a, #0xFF
    ret z
    ld (de), a
    inc de
    jr put_text

clear_sprites:
    ld hl, #0xFE00
    ld b, #160
    xor a, a
clear_oam:
    ld (hl+), a
    dec b
    jr nz, clear_oam
    ld hl, #0xFE02
    ld a, #T_SMILEY
    ld (hl), a
    ld l, #0x06
    ld a, #T_SMILEY + 2
    ld (hl), a
    ret

title_text:
    .db G_K, G_A, G_V, G_E, G_O, G_SP, G_D, G_E, G_M, G_O, 0xFF
time_text:
    .db G_T, G_I, G_M, G_E, 0xFF
runs_text:
    .db G_R, G_U, G_N, G_S, 0xFF
help_text:
    .db G_P, G_A, G_D, G_SP, G_M, G_O, G_V, G_E, G_SP, G_SP, G_A, G_SP, G_S, G_O, G_U, G_N, G_D, 0xFF

font:
    .db 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 ; space
    .db 0x3C, 0x66, 0x6E, 0x76, 0x66, 0x66, 0x3C, 0x00 ; 0
    .db 0x18, 0x38, 0x18, 0x18, 0x18, 0x18, 0x7E, 0x00 ; 1
    .db 0x3C, 0x66, 0x06, 0x0C, 0x30, 0x60, 0x7E, 0x00 ; 2
    .db 0x3C, 0x66, 0x06, 0x1C, 0x06, 0x66, 0x3C, 0x00 ; 3
    .db 0x0C, 0x1C, 0x3C, 0x6C, 0x7E, 0x0C, 0x0C, 0x00 ; 4
    .db 0x7E, 0x60, 0x7C, 0x06, 0x06, 0x66, 0x3C, 0x00 ; 5
    .db 0x3C, 0x60, 0x7C, 0x66, 0x66, 0x66, 0x3C, 0x00 ; 6
    .db 0x7E, 0x06, 0x0C, 0x18, 0x30, 0x30, 0x30, 0x00 ; 7
    .db 0x3C, 0x66, 0x66, 0x3C, 0x66, 0x66, 0x3C, 0x00 ; 8
    .db 0x3C, 0x66, 0x66, 0x3E, 0x06, 0x0C, 0x38, 0x00 ; 9
    .db 0x00, 0x18, 0x18, 0x00, 0x18, 0x18, 0x00, 0x00 ; :
    .db 0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00 ; A
    .db 0x78, 0x6C, 0x66, 0x66, 0x66, 0x6C, 0x78, 0x00 ; D
    .db 0x7E, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x7E, 0x00 ; E
    .db 0x3C, 0x18, 0x18, 0x18, 0x18, 0x18, 0x3C, 0x00 ; I
    .db 0x66, 0x6C, 0x78, 0x70, 0x78, 0x6C, 0x66, 0x00 ; K
    .db 0x63, 0x77, 0x7F, 0x6B, 0x63, 0x63, 0x63, 0x00 ; M
    .db 0x66, 0x76, 0x7E, 0x7E, 0x6E, 0x66, 0x66, 0x00 ; N
    .db 0x3C, 0x66, 0x66, 0x66, 0x66, 0x66, 0x3C, 0x00 ; O
    .db 0x7C, 0x66, 0x66, 0x7C, 0x60, 0x60, 0x60, 0x00 ; P
    .db 0x7C, 0x66, 0x66, 0x7C, 0x78, 0x6C, 0x66, 0x00 ; R
    .db 0x3C, 0x66, 0x60, 0x3C, 0x06, 0x66, 0x3C, 0x00 ; S
    .db 0x7E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00 ; T
    .db 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x3C, 0x00 ; U
    .db 0x66, 0x66, 0x66, 0x66, 0x66, 0x3C, 0x18, 0x00 ; V

; Two bytes per row: low plane, high plane.
pattern_tiles:
    ; light diagonal stripes
    .db 0xC0, 0x00, 0x60, 0x00, 0x30, 0x00, 0x18, 0x00
    .db 0x0C, 0x00, 0x06, 0x00, 0x03, 0x00, 0x81, 0x00
    ; the same stripes with a dark dot
    .db 0xC0, 0x00, 0x60, 0x00, 0x30, 0x00, 0x18, 0x00
    .db 0x0C, 0x00, 0x06, 0x30, 0x03, 0x30, 0x81, 0x00
    ; the panel's top rule: a dark line over white
    .db 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00
    .db 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
smiley:
    ; left half: tiles 40 (top) and 41 (bottom)
    .db 0x07, 0x07, 0x1F, 0x18, 0x3F, 0x20, 0x7F, 0x40
    .db 0x7F, 0x43, 0xFF, 0x83, 0xFF, 0x80, 0xFF, 0x80
    .db 0xFF, 0x90, 0xFF, 0x88, 0x7F, 0x47, 0x7F, 0x40
    .db 0x3F, 0x20, 0x1F, 0x18, 0x07, 0x07, 0x00, 0x00
    ; right half: tiles 42 (top) and 43 (bottom)
    .db 0xE0, 0xE0, 0xF8, 0x18, 0xFC, 0x04, 0xFE, 0x02
    .db 0xFE, 0x32, 0xFF, 0x31, 0xFF, 0x01, 0xFF, 0x01
    .db 0xFF, 0x09, 0xFF, 0x11, 0xFE, 0xE2, 0xFE, 0x02
    .db 0xFC, 0x04, 0xF8, 0x18, 0xE0, 0xE0, 0x00, 0x00
