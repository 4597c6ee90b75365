#!/bin/sh
# The end-to-end debug adapter suite: installs the pinned test client (npm ci,
# from the committed package-lock.json) into a work folder and runs mocha
# against kaveo-headless and, when named, the desktop program (which needs a
# display: the test runs this under tests/own_x_server.sh).
# Usage: run.sh KAVEO_HEADLESS ROM_DIR WORK_DIR [KAVEO_PROGRAM]
# Exits 77 (skipped) only when node or npm is missing.
set -e
headless="$1"
rom_dir="$2"
work="$3"
program="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "skipped: the debug adapter suite needs node and npm"
  exit 77
fi
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/kaveo.test.js" "$work/"
cd "$work"
npm ci --prefer-offline --no-audit --no-fund --loglevel=error
KAVEO_HEADLESS="$headless" KAVEO_ROM_DIR="$rom_dir" KAVEO_PROGRAM="$program" exec ./node_modules/.bin/mocha --timeout 30000 kaveo.test.js
