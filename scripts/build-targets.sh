#!/bin/sh
# build-targets.sh <build dir> "<targets>" [cmake options...]: configures (once)
# and builds only the named targets.
set -e
cd "$(dirname "$0")/.."
dir="$1"; targets="$2"; shift 2
[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "$@"
for t in $targets; do cmake --build "$dir" --target "$t"; done
