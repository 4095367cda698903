#!/bin/sh
# Ardour 7 with the LV2 bundle: tests/lv2/ardour_session.lua in ardour7-lua, in a home
# and a plug-in path of its own. The latency Ardour reads must be the effect's
# initialDelay at 44.1 kHz as the VST host reports it.
# Usage: ardour_test.sh BUNDLE_DIR HOST VST_MODULE LUA_SCRIPT
set -eu
bundle=$1 host=$2 module=$3 script=$4
work=$(mktemp -d /tmp/tm-ardour-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lv2" "$work/home"
ln -s "$bundle" "$work/lv2/TractMorph.lv2"
expected=$("$host" "$module" --info | sed -n 's/^Initial delay: *\([0-9]*\) samples.*/\1/p')
[ -n "$expected" ] || { echo "no initial delay from $host --info"; exit 1; }
out=$(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
      LV2_PATH="$work/lv2:/usr/lib/lv2" TM_SESSION_DIR="$work/session" TM_EXPECTED_LATENCY="$expected" \
      timeout 120 ardour7-lua "$script" 2>&1) || { echo "$out"; exit 1; }
echo "$out" | grep -E '^(FAIL|latency|checked|Error)' || true
if echo "$out" | grep -q -E '^(FAIL|Error)' || ! echo "$out" | grep -q '^checked$'; then
  exit 1
fi
