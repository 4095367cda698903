#!/usr/bin/env bash
# Runs a cross-built Windows test program under Wine with the build's private prefix.
# Fails loudly when Wine cannot start: a Windows test is never skipped.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build-win32/wineprefix}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEDEBUG=${WINEDEBUG:--all}
if ! command -v wine >/dev/null 2>&1; then
  echo "wine-run: wine is not installed" >&2
  exit 127
fi
# The prefix is made once, before the tests (run.sh, stage wine_prefix): tests that
# CTest runs in parallel must not each start creating it.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-run: no Wine prefix at $WINEPREFIX; make it first (./run.sh test does, in its" \
       "wine_prefix stage, or: WINEPREFIX=$WINEPREFIX WINEDLLOVERRIDES='$WINEDLLOVERRIDES' wineboot --init)" >&2
  exit 126
fi
exec wine "$@"
