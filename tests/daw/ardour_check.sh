#!/bin/sh
# TractMorph in a real host: Ardour 7 (Debian's ardour, headless through ardour7-lua and
# the dummy backend) loads the VST2 module, and what it reads of it is checked: the
# processor's signal_latency (initialDelay) is 1120 at 44.1 kHz, the three buttons are
# toggles, every other parameter keeps the 0..1 range.
# Usage: ardour_check.sh <TractMorph.so>. Exits non-zero with the reason on a mismatch.
# Ardour finds VST2 modules through LXVST_PATH and its scanner's cache; both, and its
# configuration, live in a scratch folder, so the user's own Ardour setup is untouched.
set -eu
plugin=${1:?path of TractMorph.so}
here=$(cd "$(dirname "$0")" && pwd)
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (Debian package ardour)" >&2; exit 1; }
scanner=/usr/lib/ardour7/ardour-vst-scanner
[ -x "$scanner" ] || { echo "$scanner not found (Debian package ardour)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tm-ardour.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/vst" "$scratch/cache" "$scratch/config"
cp "$plugin" "$scratch/vst/TractMorph.so"
# Ardour takes a module newer than its cache entry for one that changed since the scan
# and skips it; the scanner stamps the entry with whole seconds, so the copy is dated
# back a minute.
touch -d "@$(( $(date +%s) - 60 ))" "$scratch/vst/TractMorph.so"
export XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" LXVST_PATH="$scratch/vst"
export TM_ARDOUR_SESSION="$scratch/session"

LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$scratch/vst/TractMorph.so"
ardour7-lua "$here/ardour_session.lua" >"$scratch/out.txt" 2>&1 || {
  cat "$scratch/out.txt" >&2
  echo "ardour7-lua failed" >&2
  exit 1
}
grep '^TM ' "$scratch/out.txt" || true

fail=0
expect() {   # expect <description> <grep pattern>
  if ! grep -q "$2" "$scratch/out.txt"; then
    echo "MISMATCH: $1" >&2
    fail=1
  fi
}
expect "session at 44100 Hz" '^TM rate 44100$'
expect "signal_latency 1120" '^TM signal_latency 1120$'
for i in 5 9 10; do
  expect "parameter $i is a toggle" "^TM param $i toggled=true lower=0 upper=1 "
done
for i in 0 1 2 3 4 6 7 8 11; do
  expect "parameter $i is no toggle and spans 0..1" "^TM param $i toggled=false lower=0 upper=1 "
done
expect "Shift Pitch steps by a semitone (1/48)" '^TM param 0 .* step=0.0208333 '
[ "$fail" -eq 0 ] || { cat "$scratch/out.txt" >&2; exit 1; }
echo "Ardour 7: signal_latency 1120, switches as toggles"
