; kaveo-rom: -yt 0x02 -ya 1
; kaveo-test: --frames 12
; Reports through cartridge RAM: status at 0xA000 (0x80 while running), the
; bytes DE B0 61 at 0xA001, a NUL-terminated text at 0xA004. After six frames
; it passes, or fails with code 0x03 when button A is held; then it disables
; the RAM, which must not hide the report.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld a, #0x0A
    ld (0x0000), a
    ld a, #0x80
    ld (0xA000), a
    ld a, #0xDE
    ld (0xA001), a
    ld a, #0xB0
    ld (0xA002), a
    ld a, #0x61
    ld (0xA003), a
    ld hl, #running_text
    call put_text

    ld b, #6
frames:
wait_leave:
    ldh a, (0x44)
    cp a, #144
    jr nc, wait_leave
wait_enter:
    ldh a, (0x44)
    cp a, #144
    jr c, wait_enter
    dec b
    jr nz, frames

    ld a, #0x10
    ldh (0x00), a
    ldh a, (0x00)
    ldh a, (0x00)
    bit 0, a
    jr z, a_held
    ld hl, #pass_text
    call put_text
    xor a, a
    jr report
a_held:
    ld hl, #fail_text
    call put_text
    ld a, #0x03
report:
    ld (0xA000), a
    xor a, a
    ld (0x0000), a
idle:
    jr idle

; Copies the text at HL, with its NUL, to 0xA004.
put_text:
    ld de, #0xA004
put_next:
    ld a, (hl+)
    ld (de), a
    inc de
    or a, a
    jr nz, put_next
    ret

running_text:
    .asciz "still running"
pass_text:
    .asciz "cart report: all checks passed"
fail_text:
    .asciz "cart report: A was held"
