-- Drives Ardour's headless Lua session tool for the VST3 session test:
--   ardour7-lua vst3Session.lua create DIR NAME OUT
--     a new session at 48 kHz on the dummy backend, one stereo track with the
--     bundle (found through Ardour's scan cache), the factory preset
--     "Master EQ" loaded, then a few parameters set through Ardour's own
--     controls as plain values, and saved;
--   ardour7-lua vst3Session.lua reload DIR NAME OUT
--     the session loaded again and saved again.
-- Both write "value LABEL CONTROL PLUGIN" for each parameter set (Ardour's
-- control and the plug-in's value as Ardour reads it), then "done".
-- A second track, EQ2, holds the VST 2.4 module (found through LXVST_PATH)
-- in the same flow, and both write "latency STAGE FORMAT ROUTE PLUGIN": the
-- latency Ardour compensates on the track and the one it holds for the
-- insert, once inserted (1x), after the preset (4x) and after the reload.
-- Ardour 7.3 re-reads a VST3 latency when the plug-in asks it to restart,
-- and its headless tool offers no run loop: the bundle asks from Ardour's
-- process thread, and Ardour takes the new latency at the end of that cycle.
-- Nothing here reactivates an insert.
io.stdout:setvbuf("no")
local settings = { ["F0 Gain"] = 6.5, ["F1 Freq"] = 1234.5, ["F2 Q"] = 2.2, ["F3 Bypass"] = 1 }
local labels = { "F0 Gain", "F1 Freq", "F2 Q", "F3 Bypass" }

local function fail(message)
	io.stderr:write("vst3Session.lua: " .. message .. "\n")
	error(message)
end

local function the_insert(track)
	local route = Session:route_by_name(track)
	if route:isnil() or route:nth_plugin(0):isnil() then fail("track " .. track .. " holds no plug-in") end
	return route:nth_plugin(0), route
end

-- Both inserts report a new latency from Ardour's next cycles: this waits
-- until Ardour holds on both the latency this stage brings, for at most
-- twenty seconds (a loaded machine runs the dummy backend's cycles late);
-- then they hold another, which the test shows.
local latencies = {}
local function note_latency(stage, expected)
	local vst3, vst3route = the_insert("EQ")
	local vst2, vst2route = the_insert("EQ2")
	local function arrived()
		return vst2:signal_latency() == expected and vst2route:signal_latency() == expected
			and vst3:signal_latency() == expected and vst3route:signal_latency() == expected
	end
	for _ = 1, 200 do
		if arrived() then break end
		sleep(0.1)
	end
	for _, t in ipairs({ { "VST3", vst3, vst3route }, { "VST2", vst2, vst2route } }) do
		latencies[#latencies + 1] = string.format("latency %s %s %d %d", stage, t[1], t[3]:signal_latency(),
			t[2]:signal_latency())
	end
end

-- Ardour's parameter number of a label.
local function which_of(plugin, label)
	for which = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_label(which) == label then return which end
	end
	fail("no parameter labelled " .. label)
end

local function control_of(insert, which)
	local c = insert:to_automatable():automation_control(
		Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, which), false)
	if c:isnil() then fail("no control for parameter " .. which) end
	return c
end

local function save()
	if Session:save_state("", false, false, false, false, false) ~= 0 then fail("the session was not saved") end
end

AudioEngine:set_backend("None (Dummy)", "", "")
local command, dir, name, out = arg[1], arg[2], arg[3], arg[4]
local proc
if command == "create" then
	if not create_session(dir, name, 48000) then fail("no session created in " .. dir) end
	local tracks = Session:new_audio_track(2, 2, nil, 1, "EQ", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	proc = ARDOUR.LuaAPI.new_plugin(Session, "Tonalith", ARDOUR.PluginType.VST3, "")
	if proc:isnil() then fail("Ardour did not find Tonalith.vst3") end
	if tracks:front():add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("the plug-in was not added") end
	local others = Session:new_audio_track(2, 2, nil, 1, "EQ2", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	local vst2 = ARDOUR.LuaAPI.new_plugin(Session, "Tonalith", ARDOUR.PluginType.LXVST, "")
	if vst2:isnil() then fail("Ardour did not find the VST 2.4 module") end
	if others:front():add_processor_by_index(vst2, 0, nil, true) ~= 0 then fail("the module was not added") end
	sleep(0.3)
	note_latency("inserted", 0)
	for _, insert in ipairs({ proc, vst2 }) do
		local plugin = insert:to_insert():plugin(0)
		local preset = plugin:preset_by_label("Master EQ")
		if not preset then fail("no factory preset Master EQ") end
		if not plugin:load_preset(preset) then fail("the preset did not load") end
	end
	sleep(0.3)
	note_latency("preset", 20)
	local plugin = proc:to_insert():plugin(0)
	for _, label in ipairs(labels) do
		control_of(proc:to_insert(), which_of(plugin, label)):set_value(settings[label], PBD.GroupControlDisposition.NoGroup)
	end
	sleep(0.3)
	save()
elseif command == "reload" then
	if not load_session(dir, name) then fail("the session in " .. dir .. " did not load") end
	proc = the_insert("EQ")
	sleep(0.3)
	save()
	note_latency("reloaded", 20)
else
	fail("usage: vst3Session.lua create|reload DIR NAME OUT")
end
local insert = proc:to_insert()
local plugin = insert:plugin(0)
local f = assert(io.open(out, "w"))
for _, label in ipairs(labels) do
	local which = which_of(plugin, label)
	f:write(string.format("value %s %.9g %.9g\n", label:gsub(" ", "_"), control_of(insert, which):get_value(),
		ARDOUR.LuaAPI.get_plugin_insert_param(insert, which, false)))
end
for _, line in ipairs(latencies) do f:write(line .. "\n") end
f:write("done\n")
f:close()
close_session()
