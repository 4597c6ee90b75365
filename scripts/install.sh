#!/bin/sh
# install.sh [PREFIX]: installs what is missing, builds the two programs and the
# demo ROM, and installs them with the desktop entry and icon under PREFIX
# (default ~/.local, where a user's programs go without root).
set -e
cd "$(dirname "$0")/.."
prefix="${1:-$HOME/.local}"
scripts/install-deps.sh
scripts/build-targets.sh build "kaveo kaveo-headless" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --install build --prefix "$prefix"
echo "Installed Kaveo under $prefix"
