; kaveo-test: --frames 30
; Benchmark load: all four channels at their highest pitches (squares and wave
; at frequency 0x7FF: 4 and 2 cycles a step, noise at 8 cycles a shift) while
; the program works through most of each frame and waits for VBlank in HALT.
SOUND_OFF = 0
.include "bench_scene.inc"
.include "bench_high_pitch.inc"
