#!/bin/sh
# For trying the plug-ins by hand in Ardour 7's graphical window (Debian's ardour): makes a
# scratch home with Ardour's dummy audio backend preset (a sine on every input, 44.1 kHz,
# no first-run wizard, no audio/MIDI setup dialog), a session with a track per format,
# "lv2voice" with the LV2 bundle, "vstvoice" with the Linux VST2 module and, when the build
# has it, "vst3voice" with the VST 3 bundle, and starts Ardour on
# $DISPLAY (an Xvfb server will do: Xvfb :50 -screen 0 1600x1000x24 & DISPLAY=:50 ...).
# The user's own Ardour configuration is never read or written.
# Usage: tools/ardour_gui_session.sh BUILD_DIR [SCRATCH_DIR]
#   BUILD_DIR holds TractMorph.so, TractMorph.lv2/ (and TractMorph.vst3/); SCRATCH_DIR (made if missing,
#   default a new folder under /tmp) keeps the home, the plug-ins and the session.
# In the Mixer (the "Mix" button), double-click a TractMorph entry to open its editor,
# Alt+double-click for Ardour's generic controls; a track's "In" button feeds it the sine.
set -eu
build=$(cd "${1:?build folder}" && pwd)
scratch=${2:-$(mktemp -d "${TMPDIR:-/tmp}/tm-ardour-gui.XXXXXX")}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
[ -f "$build/TractMorph.so" ] && [ -d "$build/TractMorph.lv2" ] || { echo "no plug-ins in $build" >&2; exit 1; }
command -v ardour >/dev/null && command -v ardour7-lua >/dev/null || { echo "Ardour 7 not found (Debian package ardour)" >&2; exit 1; }

home=$scratch/home
rm -rf "$home" "$scratch/lv2" "$scratch/vst" "$scratch/vst3" "$scratch/session"
mkdir -p "$home/.config/ardour7" "$home/.cache" "$home/.local/share" "$scratch/lv2" "$scratch/vst" "$scratch/vst3"
# Ardour's marker of a user who has seen the first-run wizard.
touch "$home/.config/ardour7/.a7"
# The dummy backend is hidden unless asked for; the engine state starts it on its own.
cat >"$home/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Sine Wave" input-device="" output-device="" sample-rate="44100" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
cp -r "$build/TractMorph.lv2" "$scratch/lv2/"
cp "$build/TractMorph.so" "$scratch/vst/"
# Ardour skips a module newer than its scan; the scanner stamps whole seconds.
touch -d "@$(( $(date +%s) - 60 ))" "$scratch/vst/TractMorph.so"

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
export LV2_PATH="$scratch/lv2:/usr/lib/lv2" LXVST_PATH="$scratch/vst" VST3_PATH="$scratch/vst3"
# The scanner records the module under the path it is given: an absolute one.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -q -f "$scratch/vst/TractMorph.so"
vst3=""
if [ -d "$build/TractMorph.vst3" ]; then
  cp -R "$build/TractMorph.vst3" "$scratch/vst3/"
  find "$scratch/vst3" -exec touch -d "@$(( $(date +%s) - 60 ))" {} +
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$scratch/vst3/TractMorph.vst3"
  vst3='add("vst3voice", "TractMorph", ARDOUR.PluginType.VST3)'
fi

cat >"$scratch/make_session.lua" <<EOF
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Sine Wave")
backend:set_sample_rate(44100)
assert(AudioEngine:start(false) == 0, "the dummy engine did not start")
local s = create_session("$scratch/session", "tractmorph", 44100)
assert(s, "no session")
local function add(name, id, kind)
  local t = s:new_audio_track(1, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
  local p = ARDOUR.LuaAPI.new_plugin(s, id, kind, "")
  assert(not p:isnil(), name .. ": TractMorph not found")
  t:add_processor_by_index(p, 0, nil, true)
end
add("lv2voice", "urn:halvard:tractmorph", ARDOUR.PluginType.LV2)
add("vstvoice", "TractMorph", ARDOUR.PluginType.LXVST)
$vst3
s:save_state("", false, false, false, false, false)
close_session()
EOF
ardour7-lua "$scratch/make_session.lua" >"$scratch/make_session.log" 2>&1 || { cat "$scratch/make_session.log" >&2; exit 1; }
echo "scratch folder: $scratch (Ardour's output in ardour.log)"
exec ardour "$scratch/session/tractmorph.ardour" >"$scratch/ardour.log" 2>&1
