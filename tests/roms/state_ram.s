; kaveo-rom: -yt 0x1B -ya 4 -yo 2
.include "state_body.inc"
