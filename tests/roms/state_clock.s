; kaveo-rom: -yt 0x0F -yo 2
.include "state_body.inc"
