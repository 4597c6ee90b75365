; kaveo-rom: -yt 0x01 -yo 2
.include "state_body.inc"
