-- Run by ardour_check.sh inside Ardour 7's headless Lua interpreter (ardour7-lua) with
-- the dummy audio backend: makes a session at 44.1 kHz, adds TractMorph to a track and
-- prints what Ardour sees of it, one "key value" line each, for the driver to check.
-- The session folder comes from the environment (TM_ARDOUR_SESSION).
local rate = 44100
local folder = os.getenv("TM_ARDOUR_SESSION")
assert(folder, "TM_ARDOUR_SESSION not set")

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend and not backend:isnil(), "no dummy backend")
backend:set_device_name("Silence")
backend:set_sample_rate(rate)
assert(AudioEngine:start(false) == 0, "the dummy engine did not start")

local session = create_session(folder, "tractmorph", rate)
assert(session, "no session")
local tracks = session:new_audio_track(1, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local processor = ARDOUR.LuaAPI.new_plugin(session, "TractMorph", ARDOUR.PluginType.LXVST, "")
assert(not processor:isnil(), "TractMorph not found among the VST2 plug-ins")
assert(track:add_processor_by_index(processor, 0, nil, true) == 0, "cannot add TractMorph")

print("TM rate " .. session:nominal_sample_rate())
print("TM signal_latency " .. processor:signal_latency())
local plugin = processor:to_insert():plugin(0)
for i = 0, plugin:parameter_count() - 1 do
  local _, t = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
  local d = t[2]
  print(string.format("TM param %d toggled=%s lower=%g upper=%g step=%g name=%s", i, tostring(d.toggled),
                      d.lower, d.upper, d.step, plugin:parameter_label(i)))
end
close_session()
