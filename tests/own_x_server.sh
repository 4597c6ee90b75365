#!/bin/sh
# own_x_server.sh <program> [arguments...]: runs the program inside an X server
# of its own (1280x1024, 24 bits). Xvfb picks a free display number itself and
# writes it to a descriptor (-displayfd), so two suites started at the same
# moment never share a server, as they could when each guessed a free number
# from the lock files. The server is stopped by its process id at the end, and
# the program's exit status is this script's. -noreset: by default the server
# resets whenever its last client leaves (each xdotool call of a test polling
# for a window is one), and a program connecting during a reset is refused;
# SDL then quietly falls back to a video driver without a window.
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/kaveo-x-server-XXXXXX") || exit 1
mkfifo "$work/display" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/log" &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap 'stop; exit 1' HUP INT TERM
number=""
read -r number <"$work/display"
case "$number" in
  '' | *[!0-9]*)
    echo "own_x_server.sh: Xvfb did not start:" >&2
    cat "$work/log" >&2
    stop
    exit 1
    ;;
esac
DISPLAY=":$number"
# No program started inside waits on a message box.
KAVEO_UNATTENDED=1
export DISPLAY KAVEO_UNATTENDED
unset XAUTHORITY
"$@"
status=$?
stop
exit "$status"
