#!/bin/sh
# Installs what is missing, builds the program and the demo ROM only (the tests
# and benchmarks are the test command's), and starts Kaveo on the ROM named, or
# on the bundled demo ROM when none is named.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build-targets.sh build kaveo -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ $# -eq 0 ]; then
  set -- build/roms/demo.gb
fi
exec build/src/frontend/kaveo "$@"
