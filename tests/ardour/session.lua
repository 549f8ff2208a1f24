-- Drives Ardour's headless Lua session tool for the session tests:
--   ardour7-lua session.lua create DIR NAME OUT SETTINGS [deactivated]
--     a new session at 48 kHz on the dummy backend, one stereo track with
--     the plug-in, the parameters in SETTINGS ("port value" lines) set as
--     plain values, saved; with "deactivated", the plug-in is deactivated
--     (Ardour's bypass) before the settings and saved so;
--   ardour7-lua session.lua reload DIR NAME OUT [PRESET]
--     the session loaded again, the plug-in activated if it was not, then
--     the factory preset labelled PRESET loaded if one is given, saved again.
-- Both write every parameter port's value as Ardour holds it to OUT
-- ("port value" lines, then "done"), so that a failure anywhere leaves OUT
-- without its last line.
local uri = "urn:brenmark:tonalith"

local function fail(message)
	io.stderr:write("session.lua: " .. message .. "\n")
	error(message)
end

-- Ardour's parameter numbers count control inputs only; the plug-in's ports
-- are numbered in its description. Both ways, from Ardour's own mapping.
local function port_map(plugin)
	local which_of = {}
	for which = 0, plugin:parameter_count() - 1 do
		-- A call with a reference argument returns the arguments as they
		-- came back in a table after the result.
		local port, refs = plugin:nth_parameter(which, true)
		if refs[2] and plugin:parameter_is_input(port) and plugin:parameter_is_control(port) then
			which_of[port] = which
		end
	end
	return which_of
end

local function the_plugin()
	for route in Session:get_routes():iter() do
		local proc = route:nth_plugin(0)
		if not proc:isnil() then
			local plugin = proc:to_insert():plugin(0)
			if plugin:unique_id() == uri then return proc, plugin end
		end
	end
	fail("no track holds the plug-in")
end

-- Lets the engine run a few cycles: the plug-in takes its ports' values in
-- its run, and its saved state comes from what it has taken.
local function settle() sleep(0.3) end

local function write_values(out, proc, plugin)
	local f = assert(io.open(out, "w"))
	local which_of = port_map(plugin)
	local ports = {}
	for port in pairs(which_of) do ports[#ports + 1] = port end
	table.sort(ports)
	for _, port in ipairs(ports) do
		local value, refs = ARDOUR.LuaAPI.get_processor_param(proc, which_of[port], true)
		if not refs[3] then fail("port " .. port .. " was not read") end
		-- %.9g writes every float exactly.
		f:write(string.format("%d %.9g\n", port, value))
	end
	f:write("done\n")
	f:close()
end

local function save()
	if Session:save_state("", false, false, false, false, false) ~= 0 then fail("the session was not saved") end
end

AudioEngine:set_backend("None (Dummy)", "", "")
local command, dir, name, out = arg[1], arg[2], arg[3], arg[4]

if command == "create" then
	local settings = arg[5]
	if not create_session(dir, name, 48000) then fail("no session created in " .. dir) end
	local tracks = Session:new_audio_track(2, 2, nil, 1, "EQ", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	local track = tracks:front()
	local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
	if proc:isnil() then fail("Ardour did not find " .. uri .. " (LV2_PATH=" .. tostring(os.getenv("LV2_PATH")) .. ")") end
	if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("the plug-in was not added") end
	local plugin = proc:to_insert():plugin(0)
	local which_of = port_map(plugin)
	if arg[6] == "deactivated" then
		settle()
		proc:deactivate()
	end
	for line in io.lines(settings) do
		local port, value = line:match("^(%d+) (%S+)$")
		port = tonumber(port)
		if not which_of[port] then fail("no control port " .. tostring(port)) end
		if not ARDOUR.LuaAPI.set_processor_param(proc, which_of[port], tonumber(value)) then
			fail("port " .. port .. " was not set")
		end
	end
	settle()
	save()
	write_values(out, proc, plugin)
elseif command == "reload" then
	local preset = arg[5]
	if not load_session(dir, name) then fail("the session in " .. dir .. " did not load") end
	local proc, plugin = the_plugin()
	if not proc:active() then proc:activate() end
	if preset then
		local record = plugin:preset_by_label(preset)
		if not record then fail("no preset labelled " .. preset) end
		if not plugin:load_preset(record) then fail("the preset " .. preset .. " did not load") end
	end
	settle()
	save()
	write_values(out, proc, plugin)
else
	fail("usage: session.lua create DIR NAME OUT SETTINGS [deactivated] | reload DIR NAME OUT [PRESET]")
end
close_session()
