#!/bin/sh
# A mono voice keeps its level in Ardour 7 in both formats: on a mono track with strict I/O
# (ardour_mono_session.lua) Ardour feeds the plug-in's left input only, and the LV2 export
# must come out within 0.5 dB of the VST2 export (the VST2 module learns of the missing
# right input from the host's pin request; the LV2 bundle sees a silent right input).
# Usage: ardour_mono_check.sh <TractMorph.so> <TractMorph.lv2 folder>
set -eu
plugin=${1:?path of TractMorph.so}
bundle=${2:?path of TractMorph.lv2}
here=$(cd "$(dirname "$0")" && pwd)
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (Debian package ardour)" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox not found" >&2; exit 1; }
scanner=/usr/lib/ardour7/ardour-vst-scanner

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tm-ardour-mono.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/vst" "$scratch/lv2" "$scratch/cache" "$scratch/config" "$scratch/out"
cp "$plugin" "$scratch/vst/TractMorph.so"
# Dated back a minute: Ardour skips a module newer than its scanner's cache entry.
touch -d "@$(( $(date +%s) - 60 ))" "$scratch/vst/TractMorph.so"
cp -R "$bundle" "$scratch/lv2/TractMorph.lv2"
export XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" LXVST_PATH="$scratch/vst" \
  LV2_PATH="$scratch/lv2" TM_ARDOUR_SESSION="$scratch/session" TM_EXPORT_DIR="$scratch/out"

LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$scratch/vst/TractMorph.so"
ardour7-lua "$here/ardour_mono_session.lua" >"$scratch/log.txt" 2>&1 || {
  cat "$scratch/log.txt" >&2
  echo "ardour7-lua failed" >&2
  exit 1
}
grep '^TM ' "$scratch/log.txt" || true

rms() { sox "$scratch/out/$1.wav" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'; }
dry=$(rms dry) lv2=$(rms lv2) vst2=$(rms vst2)
echo "RMS dry $dry, LV2 $lv2, VST2 $vst2"
awk -v d="$dry" -v l="$lv2" -v v="$vst2" 'BEGIN {
  if (d <= 0 || l <= 0 || v <= 0) { print "an export is silent" > "/dev/stderr"; exit 1 }
  diff = 20 * log(l / v) / log(10)
  printf "LV2 against VST2: %+.2f dB\n", diff
  if (diff < -0.5 || diff > 0.5) { print "MISMATCH: the LV2 level differs from the VST2 level by more than 0.5 dB" > "/dev/stderr"; exit 1 }
}'
