-- Drives Ardour's headless Lua session tool for the VST 2.4 choice tests:
--   ardour7-lua vstChoices.lua create DIR NAME OUT INDICES
--     a new session at 48 kHz on the dummy backend, one stereo track with
--     the module (found through LXVST_PATH and Ardour's scan cache); for
--     each parameter in INDICES (one a line), every step Ardour's control
--     offers is set in turn through the control, as its generic slider and
--     automation lane set it; then each is left at its second-to-last step
--     and the session is saved;
--   ardour7-lua vstChoices.lua reload DIR NAME OUT INDICES
--     the session loaded again.
-- Both write lines "index step control plugin" for each step set (create)
-- and "final index control plugin" for the values held at the end, where
-- control is the value Ardour's control holds and plugin the value the
-- effect reports to Ardour; "range index lower upper step" gives Ardour's
-- reading of each parameter; then "done".
local function fail(message)
	io.stderr:write("vstChoices.lua: " .. message .. "\n")
	error(message)
end

local function the_insert()
	for route in Session:get_routes():iter() do
		local proc = route:nth_plugin(0)
		if not proc:isnil() then return proc, proc:to_insert() end
	end
	fail("no track holds the plug-in")
end

local function control_of(insert, which)
	local c = insert:to_automatable():automation_control(
		Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, which), false)
	if c:isnil() then fail("no control for parameter " .. which) end
	return c
end

local function descriptor(insert, which)
	local plugin = insert:plugin(0)
	local _, refs = plugin:get_parameter_descriptor(which, ARDOUR.ParameterDescriptor())
	return refs[2]
end

local function plugin_value(insert, which)
	return ARDOUR.LuaAPI.get_plugin_insert_param(insert, which, false)
end

AudioEngine:set_backend("None (Dummy)", "", "")
local command, dir, name, out, list = arg[1], arg[2], arg[3], arg[4], arg[5]
local indices = {}
for line in io.lines(list) do indices[#indices + 1] = tonumber(line) end
local f = assert(io.open(out, "w"))

local insert
if command == "create" then
	if not create_session(dir, name, 48000) then fail("no session created in " .. dir) end
	local tracks = Session:new_audio_track(2, 2, nil, 1, "EQ", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	local proc = ARDOUR.LuaAPI.new_plugin(Session, "Tonalith", ARDOUR.PluginType.LXVST, "")
	if proc:isnil() then fail("Ardour did not find Tonalith (LXVST_PATH=" .. tostring(os.getenv("LXVST_PATH")) .. ")") end
	if tracks:front():add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("the plug-in was not added") end
	insert = proc:to_insert()
	for _, which in ipairs(indices) do
		local d = descriptor(insert, which)
		f:write(string.format("range %d %.9g %.9g %.9g\n", which, d.lower, d.upper, d.step))
		local c = control_of(insert, which)
		local steps = math.floor((d.upper - d.lower) / d.step + 0.5)
		for s = 0, steps do
			c:set_value(math.min(d.lower + s * d.step, d.upper), PBD.GroupControlDisposition.NoGroup)
			f:write(string.format("%d %d %.9g %.9g\n", which, s, c:get_value(), plugin_value(insert, which)))
		end
		c:set_value(math.max(d.upper - d.step, d.lower), PBD.GroupControlDisposition.NoGroup)
	end
	sleep(0.3)
	if Session:save_state("", false, false, false, false, false) ~= 0 then fail("the session was not saved") end
elseif command == "reload" then
	if not load_session(dir, name) then fail("the session in " .. dir .. " did not load") end
	local _
	_, insert = the_insert()
	sleep(0.3)
else
	fail("usage: vstChoices.lua create|reload DIR NAME OUT INDICES")
end
for _, which in ipairs(indices) do
	f:write(string.format("final %d %.9g %.9g\n", which, control_of(insert, which):get_value(), plugin_value(insert, which)))
end
f:write("done\n")
f:close()
close_session()
