#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine with the private prefix of the build it
# belongs to: <build>/wineprefix, where <build> is the program's directory when that is a
# build directory (every binary lands at the top of its build), else build-win32. The
# 32-bit and the 64-bit build each keep their own prefix; WINEPREFIX set by the caller wins.
# Fails loudly when Wine cannot start: a Windows test is never skipped.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  build=$here/build-win32
  if [ $# -gt 0 ] && [ -f "$(dirname "$1")/CMakeCache.txt" ]; then
    build=$(cd "$(dirname "$1")" && pwd)
  fi
  export WINEPREFIX=$build/wineprefix
fi
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEDEBUG=${WINEDEBUG:--all}
if ! command -v wine >/dev/null 2>&1; then
  echo "wine-run: wine is not installed" >&2
  exit 127
fi
# The prefix is normally made before the tests (run.sh, stage wine_prefix). A test with a
# prefix of its own gets it made here on first use, under a lock so that tests CTest runs
# in parallel never initialise one prefix twice.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock -w 300 9 || exit 1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      timeout 240 wineboot --init >/dev/null 2>&1
      timeout 60 wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-run: Wine could not create its prefix at $WINEPREFIX" >&2
    exit 126
  fi
fi
# A 64-bit program is started by the 64-bit loader itself. The `wine` command starts the
# 32-bit loader, which hands a 64-bit program on to the 64-bit one; under load that hand-over
# has been seen to fail now and then ("ShellExecuteEx failed: Internal error"), failing a
# test for a reason that is not the program's.
loader=wine
if [ $# -gt 0 ] && [ -f "$1" ] && [ -x /usr/lib/wine/wine64 ]; then
  pe_offset=$(od -A n -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  if [ -n "$pe_offset" ]; then
    machine=$(od -A n -t x1 -j $((pe_offset + 4)) -N 2 "$1" 2>/dev/null | tr -d ' ')
    [ "$machine" = 6486 ] && loader=/usr/lib/wine/wine64
  fi
fi
# Wine's own client can lose its connection to the server as a program starts ("wine
# client error:0: recvmsg: Connection reset by peer", seen in a loaded two-core run), which
# fails a test for a reason that is not the program's. A run that fails with that message
# is started once more; a program's own failures are never retried.
scratch=$(mktemp -d 2>/dev/null) && mkfifo "$scratch/stderr" 2>/dev/null || exec "$loader" "$@"
tee "$scratch/errors" <"$scratch/stderr" >&2 &
copier=$!
"$loader" "$@" 2>"$scratch/stderr"
status=$?
wait "$copier"
if [ "$status" -ne 0 ] && grep -q '^wine client error' "$scratch/errors"; then
  rm -rf "$scratch"
  echo "wine-run: Wine lost its server connection; starting $1 once more" >&2
  exec "$loader" "$@"
fi
rm -rf "$scratch"
exit "$status"
