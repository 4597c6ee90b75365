#!/bin/sh
# Installs what is missing, builds, and starts Kaveo on the ROM named, or on the
# bundled demo ROM when none is named.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ $# -eq 0 ]; then
  set -- build/roms/demo.gb
fi
exec build/src/frontend/kaveo "$@"
