-- Run by tests/lv2/ardour_test.sh in ardour7-lua (Ardour's headless interpreter, dummy
-- audio backend): the plug-in as Ardour lists, inserts and shows it. Prints one
-- "FAIL: ..." line per failed check and "checked" at the end; the expected latency comes
-- in the environment (TM_EXPECTED_LATENCY).
local failures = 0
local function check(ok, what)
  if not ok then
    print("FAIL: " .. what)
    failures = failures + 1
  end
end

AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(os.getenv("TM_SESSION_DIR"), "tm", 44100)
check(s ~= nil, "no session")

local listed = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.unique_id == "urn:halvard:tractmorph" and p.type == ARDOUR.PluginType.LV2 then
    listed = p.name == "TractMorph" and p.creator == "Halvard"
  end
end
check(listed, "TractMorph by Halvard not listed under LV2")

local track = s:new_audio_track(1, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(s, "urn:halvard:tractmorph", ARDOUR.PluginType.LV2, "")
check(not proc:isnil(), "the plug-in does not load")
track:add_processor_by_index(proc, 0, nil, true)
local plug = proc:to_insert():plugin(0)

-- How Ardour shows each control input: a switch, named choices, integer steps.
local shown = {}
for j = 0, plug:parameter_count() - 1 do
  if plug:parameter_is_control(j) and plug:parameter_is_input(j) then
    local _, t = plug:get_parameter_descriptor(j, ARDOUR.ParameterDescriptor())
    shown[plug:parameter_label(j)] = t[2]
  end
end
for _, name in ipairs({"Bypass", "Alienize Btn", "Tempo Sync Btn"}) do
  check(shown[name] and shown[name].toggled, name .. " is not a switch")
end
for _, name in ipairs({"Vocal Range", "Note Length"}) do
  check(shown[name] and shown[name].enumeration, name .. " is not a choice")
end
for _, name in ipairs({"Shift Pitch", "Mutation", "Mutant Mix", "Dialect"}) do
  check(shown[name] and shown[name].integer_step and not shown[name].toggled, name .. " is not integer-stepped")
end
check(shown["Shift Pitch"] and shown["Shift Pitch"].lower == -24 and shown["Shift Pitch"].upper == 24,
      "Shift Pitch is not -24..24")
check(shown["Throat Width"] and shown["Throat Width"].logarithmic, "Throat Width is not logarithmic")

local latency = proc:signal_latency()
print("latency " .. latency)
check(latency == tonumber(os.getenv("TM_EXPECTED_LATENCY")), "latency " .. latency .. ", expected " .. os.getenv("TM_EXPECTED_LATENCY"))

local preset = plug:preset_by_label("deeper")
check(preset and preset.valid, "preset deeper not found")
if preset and preset.valid then
  plug:load_preset(preset)
  check(ARDOUR.LuaAPI.get_processor_param(proc, 0, true) == -5, "preset deeper does not set Shift Pitch -5")
end

close_session()
if failures == 0 then print("checked") end
