; A steady 440 Hz square wave on channel 2, both sides, for the desktop
; program's sound output tests; the picture stays off.
.area _HEADER (ABS)
.org 0x100
    nop
    jp start
.org 0x150
start:
    di
    ld sp, #0xDFF0
    ld a, #0x80
    ldh (0x26), a   ; NR52: sound on
    ld a, #0x77
    ldh (0x24), a   ; NR50: full volume both sides
    ld a, #0xFF
    ldh (0x25), a   ; NR51: every channel to both sides
    ld a, #0x80
    ldh (0x16), a   ; NR21: 50% duty
    ld a, #0xF0
    ldh (0x17), a   ; NR22: volume 15, no envelope
    ld a, #0xD6
    ldh (0x18), a   ; NR23: frequency 0x6D6 = 440 Hz
    ld a, #0x86
    ldh (0x19), a   ; NR24: trigger, no length
idle:
    jr idle
