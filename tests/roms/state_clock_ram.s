; kaveo-rom: -yt 0x10 -ya 16 -yo 2
.include "state_body.inc"
