#!/bin/sh
# build.sh <build dir> [cmake options...]: configures (once) and builds.
set -e
cd "$(dirname "$0")/.."
dir="$1"; shift
[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "$@"
cmake --build "$dir"
