; kaveo-rom: -yt 0x10 -ya 1 -yo 2
; The save-state fuzz target's cartridge: clock and 8 KB of battery RAM.
.include "state_body.inc"
