#!/bin/sh
# Installs the Debian packages Kaveo builds and tests with, only those missing.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config libsdl2-dev libimgui-dev libepoxy-dev libstb-dev
libgtest-dev googletest libbenchmark-dev sdcc xvfb xauth x11-apps x11-utils imagemagick xdotool zenity
libgl1-mesa-dri libegl-mesa0 clang-14 libclang-rt-14-dev valgrind x11-xkb-utils desktop-file-utils
libjansson-dev libzip-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
