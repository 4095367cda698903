#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server on a free display number,
# stopped afterwards: for test programs that cannot start a server themselves (the
# Windows build's, run under Wine).
#   run-in-xvfb.sh [--window-manager] COMMAND [ARGS...]
# --window-manager: Debian's openbox with its packaged configuration (click to focus)
# manages the server's windows while the command runs, as on a user's desktop.
# With WINEPREFIX set, the Wine server of that prefix is ended with the X server: its
# desktop process belongs to this server, and a later run gets a fresh one.
set -u
manager=""
if [ "${1:-}" = --window-manager ]; then
  manager=yes
  shift
fi
fifo=$(mktemp -u)
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
server=$!
number=""
read -r -t 10 number <&3 || true
exec 3<&-
if [ -z "$number" ]; then
  echo "run-in-xvfb: Xvfb did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
export DISPLAY=":$number"
wm=""
if [ -n "$manager" ]; then
  # openbox runs its start-up command once it manages the screen.
  ready=$(mktemp -u)
  openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml --startup "touch $ready" >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 500); do
    [ -f "$ready" ] && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.02
  done
  if [ ! -f "$ready" ]; then
    echo "run-in-xvfb: openbox did not start (Debian package openbox)" >&2
    kill "$wm" "$server" 2>/dev/null
    exit 1
  fi
  rm -f "$ready"
fi
"$@"
status=$?
if [ -n "${WINEPREFIX:-}" ] && command -v wineserver >/dev/null 2>&1; then
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
fi
if [ -n "$wm" ]; then
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
fi
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
