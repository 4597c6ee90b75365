; kaveo-rom: -yt 0x06 -yo 4
.include "state_body.inc"
