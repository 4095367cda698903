#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server on a free display number,
# stopped afterwards: for test programs that cannot start a server themselves (the
# Windows build's, run under Wine).
#   run-in-xvfb.sh COMMAND [ARGS...]
set -u
fifo=$(mktemp -u)
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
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
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
