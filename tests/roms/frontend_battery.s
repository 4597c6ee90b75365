; kaveo-rom: -yt 0x10 -yp 0x149=0x02
; MBC3 with clock, RAM and battery, for the battery-file tests: every start
; adds one to the run counter at 0xA000 and writes the marker 0x5A at 0xA001,
; then idles with the RAM still enabled. Without the marker the RAM is fresh
; (it reads 0xFF) and the counter starts from 0, as a game checks its save.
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
    xor a, a
    ld (0x4000), a
    ld a, (0xA001)
    cp a, #0x5A
    jr z, counted
    xor a, a
    ld (0xA000), a
counted:
    ld a, (0xA000)
    inc a
    ld (0xA000), a
    ld a, #0x5A
    ld (0xA001), a
idle:
    jr idle
