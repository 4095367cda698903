-- Run by ardour_check.sh inside Ardour 7's headless Lua interpreter (ardour7-lua) with
-- the dummy audio backend: a session at 44.1 kHz with one track whose input is a sine
-- (Ardour's own SinGen processor) going into TractMorph (VST 3). Prints what Ardour sees of
-- the plug-in, one "TM key value" line each, and exports the track twice, at Shift Pitch 0
-- and +12, for the driver to compare the two tones; loads a preset file on the way. Folders
-- come from the environment (TM_ARDOUR_SESSION, TM_ARDOUR_EXPORT; HOME holds the presets).
io.stdout:setvbuf("no")
local rate = 44100
local folder = os.getenv("TM_ARDOUR_SESSION")
local exports = os.getenv("TM_ARDOUR_EXPORT")
assert(folder and exports, "TM_ARDOUR_SESSION or TM_ARDOUR_EXPORT not set")
-- Ardour's own preset "WAV @ session-rate" (/usr/share/ardour7/export/wav.preset).
local wavPreset = "75969a1c-3133-4694-864b-a1fa50e43348"

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend and not backend:isnil(), "no dummy backend")
backend:set_device_name("Silence")
backend:set_sample_rate(rate)
assert(AudioEngine:start(false) == 0, "the dummy engine did not start")

local session = create_session(folder, "tractmorph", rate)
assert(session, "no session")

for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 then
    print(string.format("TM listed name=%s creator=%s id=%s category=%s", p.name, p.creator, p.unique_id, p.category))
  end
end

local track = session:new_audio_track(1, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
-- The tone: SinGen in front of the plug-in, heard through input monitoring (no region).
local tone = ARDOUR.LuaAPI.new_luaproc(session, "SinGen")
assert(not tone:isnil(), "Ardour's SinGen processor is missing")
assert(track:add_processor_by_index(tone, 0, nil, true) == 0, "cannot add SinGen")
ARDOUR.LuaAPI.set_processor_param(tone, 0, 220)   -- Hz
ARDOUR.LuaAPI.set_processor_param(tone, 1, -12)   -- dB
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local processor = ARDOUR.LuaAPI.new_plugin(session, "TractMorph", ARDOUR.PluginType.VST3, "")
assert(not processor:isnil(), "TractMorph not found among the VST 3 plug-ins")
assert(track:add_processor_by_index(processor, 1, nil, true) == 0, "cannot add TractMorph")

print("TM rate " .. session:nominal_sample_rate())
print("TM signal_latency " .. processor:signal_latency())
local plugin = processor:to_insert():plugin(0)
for i = 0, plugin:parameter_count() - 1 do
  local _, t = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
  local d = t[2]
  print(string.format("TM param %d toggled=%s lower=%g upper=%g integer=%s name=%s", i, tostring(d.toggled),
                      d.lower, d.upper, tostring(d.integer_step), plugin:parameter_label(i)))
end

local function export(name)
  local ex = session:simple_export()
  ex:set_folder(exports)
  ex:set_name(name)
  -- One second in, two seconds long: past the delay and the tracker's start.
  ex:set_range(rate, 3 * rate)
  assert(ex:set_preset(wavPreset), "no WAV export preset")
  assert(ex:check_outputs(), "nothing to export")
  assert(ex:run_export(), "the export failed")
end

-- A preset file from the user's folder (~/.vst3/presets/Halvard/TractMorph/): found under its
-- name and loaded (Ardour holds a lock of its own while it hands the state over).
local preset = plugin:preset_by_label("child")
print("TM preset found=" .. tostring(preset ~= nil and preset.valid))
if preset and preset.valid then
  print("TM preset loaded=" .. tostring(plugin:load_preset(preset)) .. " shift=" ..
        ARDOUR.LuaAPI.get_processor_param(processor, 0, true))
end

for _, shift in ipairs({0, 12}) do
  ARDOUR.LuaAPI.set_processor_param(processor, 0, shift)
  export("shift" .. shift)
  print(string.format("TM exported shift=%d latency=%d", shift, processor:signal_latency()))
end
close_session()
