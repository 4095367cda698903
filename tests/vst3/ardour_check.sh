#!/bin/sh
# TractMorph's VST 3 bundle in a real host: Ardour 7 (Debian's ardour, headless through
# ardour7-lua and the dummy backend). Ardour's VST 3 scanner must find TractMorph by
# Halvard; in a session the plug-in reports the delay 1120 at 44.1 kHz, Bypass shows as a
# switch, and an export of a 220 Hz sine through it at Shift Pitch +12 has twice the
# frequency of the export at 0 (within 3 %, by sox stat's "Rough frequency", an estimate
# from the signal's slope against its level that scales with a tone's frequency; on this
# tone it reads 155 Hz for the 220 Hz input, so only the ratio of the two is used); the
# preset file child.vstpreset, in the user's VST 3 preset folder, is listed and loads.
# Usage: ardour_check.sh <TractMorph.vst3 bundle> <folder of the .vstpreset files>.
# Exits non-zero with the reason on a mismatch. Ardour's caches, configuration, session
# and home folder live in a scratch folder.
set -eu
bundle=${1:?path of TractMorph.vst3}
presets=${2:?folder of the .vstpreset files}
here=$(cd "$(dirname "$0")" && pwd)
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (Debian package ardour)" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox not found (Debian package sox)" >&2; exit 1; }
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "$scanner not found (Debian package ardour)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tm-ardour-vst3.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/vst3" "$scratch/cache" "$scratch/config" "$scratch/export" \
  "$scratch/home/.vst3/presets/Halvard/TractMorph"
cp -R "$bundle" "$scratch/vst3/TractMorph.vst3"
cp "$presets"/*.vstpreset "$scratch/home/.vst3/presets/Halvard/TractMorph/"
# Ardour skips a bundle newer than its cache entry (stamped in whole seconds by the
# scanner), so the copy is dated back a minute.
find "$scratch/vst3" -exec touch -d "@$(( $(date +%s) - 60 ))" {} +
export XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" VST3_PATH="$scratch/vst3"
export TM_ARDOUR_SESSION="$scratch/session" TM_ARDOUR_EXPORT="$scratch/export"

fail=0
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$scratch/vst3/TractMorph.vst3" || { echo "the scanner failed" >&2; exit 1; }
grep -rqs 'name="TractMorph" vendor="Halvard" category="Fx|Pitch Shift"' "$scratch/cache" ||
  { echo "MISMATCH: the scanner did not index TractMorph by Halvard (Fx|Pitch Shift)" >&2; fail=1; }

HOME="$scratch/home" timeout 120 ardour7-lua "$here/ardour_session.lua" >"$scratch/out.txt" 2>&1 || {
  cat "$scratch/out.txt" >&2
  echo "ardour7-lua failed" >&2
  exit 1
}
grep '^TM ' "$scratch/out.txt" || true

expect() {   # expect <description> <grep pattern>
  if ! grep -q "$2" "$scratch/out.txt"; then
    echo "MISMATCH: $1" >&2
    fail=1
  fi
}
expect "listed as TractMorph by Halvard" '^TM listed name=TractMorph creator=Halvard id=AB22B3D3B9504388909922FD9FC9AF4E '
expect "session at 44100 Hz" '^TM rate 44100$'
expect "signal_latency 1120" '^TM signal_latency 1120$'
expect "Bypass is a switch" '^TM param 5 toggled=true lower=0 upper=1 .*name=Bypass$'
expect "Shift Pitch spans -24..24 in steps" '^TM param 0 toggled=false lower=-24 upper=24 integer=true name=Shift Pitch$'
expect "the preset child listed" '^TM preset found=true$'
expect "the preset child loaded (Shift Pitch +8)" '^TM preset loaded=true shift=8'
expect "both exports made" '^TM exported shift=12 '

frequency() {   # the zero-crossing frequency sox estimates for a file, Hz
  sox "$1" -n stat 2>&1 | sed -n 's/^Rough *frequency: *\([0-9]*\).*/\1/p'
}
f0=$(frequency "$scratch/export/shift0.wav")
f12=$(frequency "$scratch/export/shift12.wav")
echo "tone at Shift Pitch 0: ${f0:-?} Hz, at +12: ${f12:-?} Hz"
if [ -z "$f0" ] || [ -z "$f12" ] || [ "$f0" -le 0 ] ||
   [ $(( f12 * 100 )) -lt $(( f0 * 194 )) ] || [ $(( f12 * 100 )) -gt $(( f0 * 206 )) ]; then
  echo "MISMATCH: +12 semitones is not twice the frequency" >&2
  fail=1
fi
[ "$fail" -eq 0 ] || { cat "$scratch/out.txt" >&2; exit 1; }
echo "Ardour 7 (VST 3): scanned, signal_latency 1120, Bypass a switch, +12 doubles the tone"
