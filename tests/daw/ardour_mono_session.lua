-- Run by ardour_mono_check.sh inside ardour7-lua with the dummy backend: a mono track with
-- strict I/O (what Ardour's editor gives a new track) records a mono region from the dummy
-- backend's sine input, then plays it through TractMorph as LV2 and as VST2 in turn and
-- exports the session each time, with a dry export for reference. Under strict I/O Ardour
-- maps the track's one channel to the plug-in's left input only.
local rate = 44100
local folder = os.getenv("TM_ARDOUR_SESSION")
local out = os.getenv("TM_EXPORT_DIR")
assert(folder and out, "TM_ARDOUR_SESSION or TM_EXPORT_DIR not set")
-- Ardour's own "WAV @ session-rate" export preset (share/ardour7/export/wav.preset).
local wavPreset = "75969a1c-3133-4694-864b-a1fa50e43348"

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend and not backend:isnil(), "no dummy backend")
backend:set_device_name("Sine Wave")
backend:set_sample_rate(rate)
assert(AudioEngine:start(false) == 0, "the dummy engine did not start")

local session = create_session(folder, "mono", rate)
assert(session, "no session")
local tracks = session:new_audio_track(1, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
track:set_strict_io(true)

-- Record about 3 s from the first capture port.
local input = track:input():audio(0)
input:disconnect_all()
assert(input:connect("system:capture_1") == 0, "cannot connect the track's input")
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
session:maybe_enable_record(false)
session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(3000000)
session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
session:disable_record(false, false)
input:disconnect_all()
for r in track:playlist():region_list():iter() do
  print("TM region " .. r:length():samples())
end

local function export(name)
  local ex = session:simple_export()
  ex:set_folder(out)
  ex:set_name(name)
  ex:set_range(0, 2 * rate)
  ex:set_preset(wavPreset)
  assert(ex:check_outputs(), "nothing to export")
  assert(ex:run_export(), "export " .. name .. " failed")
  print("TM exported " .. name)
end

export("dry")
for _, format in ipairs({{"lv2", ARDOUR.PluginType.LV2}, {"vst2", ARDOUR.PluginType.LXVST}}) do
  local processor = ARDOUR.LuaAPI.new_plugin(session, "TractMorph", format[2], "")
  assert(not processor:isnil(), "TractMorph not found as " .. format[1])
  assert(track:add_processor_by_index(processor, 0, nil, true) == 0, "cannot add TractMorph")
  local map = processor:to_insert():input_map(0)
  print(string.format("TM %s pins %d %d", format[1], map:get(ARDOUR.DataType("audio"), 0),
                      map:get(ARDOUR.DataType("audio"), 1)))
  export(format[1])
  track:remove_processor(processor, nil, true)
end
close_session()
