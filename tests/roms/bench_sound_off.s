; kaveo-test: --frames 30
; Benchmark load: bench_high_pitch's program with the sound unit powered off
; once its channels are set up. Holding all four channels at their highest
; pitches should cost little more than this.
SOUND_OFF = 1
.include "bench_scene.inc"
.include "bench_high_pitch.inc"
