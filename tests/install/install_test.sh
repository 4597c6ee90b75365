#!/bin/sh
# install_test.sh BUILD_DIR: installs Kaveo into a throw-away prefix, as a user
# does with --prefix ~/.local, and checks what the desktop gets: both programs,
# the demo ROM, a valid desktop entry for Game Boy ROMs and the icon. The
# installed headless runner then plays the installed demo ROM.
set -e
build="$1"
[ -d "$build" ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/kaveo bin/kaveo-headless share/kaveo/demo.gb \
         share/applications/kaveo.desktop share/icons/hicolor/scalable/apps/kaveo.svg; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
[ -x "$prefix/bin/kaveo" ] && [ -x "$prefix/bin/kaveo-headless" ] || { echo "programs not executable" >&2; exit 1; }
desktop-file-validate "$prefix/share/applications/kaveo.desktop"
grep -qx 'MimeType=application/x-gameboy-rom;' "$prefix/share/applications/kaveo.desktop" || { echo "desktop entry does not open Game Boy ROMs" >&2; exit 1; }
grep -qx 'Exec=kaveo %f' "$prefix/share/applications/kaveo.desktop" || { echo "desktop entry does not start kaveo with the file" >&2; exit 1; }
# The demo ROM runs from where it was installed, without the build tree.
out=$(cd "$prefix" && HOME="$prefix" "$prefix/bin/kaveo-headless" --frames 60 --save-dir "$prefix/saves" "$prefix/share/kaveo/demo.gb")
echo "$out"
echo "$out" | tail -n 1 | grep -q . || { echo "the installed runner printed nothing" >&2; exit 1; }
echo "install: ok"
