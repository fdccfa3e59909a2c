-- tessavane.vst3 in a headless Ardour 7 session (luasession, Dummy backend),
-- in two processes, as ardour_session.sh runs it:
--   save: a bus with Ardour's sine generator and Tessavane; a parameter set
--         and heard on the bus's meter, the bypass, automation played into
--         the plug-in; then settings to keep, and the session saved.
--   load: the session opened again; the plug-in has the settings it had.
-- Every check prints "ok: ..." or "FAIL: ..."; the last line says whether
-- all passed (luasession itself exits 0 whatever the script does).
local phase = os.getenv("TESSAVANE_ARDOUR_PHASE")
local folder = os.getenv("TESSAVANE_ARDOUR_SESSION")
local name = "tessavane"
local failures = 0

local function check(passed, what)
	print((passed and "ok: " or "FAIL: ") .. what)
	if not passed then failures = failures + 1 end
	return passed
end

local function near(a, b)
	return math.abs(a - b) < 1e-3
end

-- The plug-in's parameter with this label, by the index Ardour's Lua calls
-- take (hidden parameters count too).
local function parameter(plug, label)
	local plugin = plug:to_insert():plugin(0)
	for i = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_label(i) == label then return i end
	end
	check(false, "Ardour lists a parameter \"" .. label .. "\"")
	return nil
end

local function value(plug, label)
	return ARDOUR.LuaAPI.get_processor_param(plug, parameter(plug, label), true)
end

local function set(plug, label, v)
	ARDOUR.LuaAPI.set_processor_param(plug, parameter(plug, label), v)
end

-- The loudest the bus's output was, in dBFS, over the next `ms`.
local function loudest(bus, ms)
	local meter = bus:peak_meter()
	meter:reset_max()
	ARDOUR.LuaAPI.usleep(ms * 1000)
	local level = -200
	for channel = 0, 1 do
		level = math.max(level, meter:meter_level(channel, ARDOUR.MeterType.MeterMaxPeak))
	end
	return level
end

-- What the saved session must bring back, set one right after the other as
-- a user's quick edits or a preset's come: a Note's change (whose words
-- change others' words) before the rest.
local kept = {
	{ "Tap 1 note", 4 }, { "Feedback", 77 }, { "Tempo", 97 }, { "Tap 2 module", 3 }, { "Dry/wet", 30 },
}

AudioEngine:set_backend("None (Dummy)", "", "")

if phase == "save" then
	create_session(folder, name, 48000)
	local bus = Session:new_audio_route(1, 2, nil, 1, "Echoes", ARDOUR.PresentationInfo.Flag.AudioBus,
		ARDOUR.PresentationInfo.max_order):front()
	-- Mono in, stereo out: the bus keeps the plug-in's second output.
	bus:set_strict_io(false)
	-- A 1 kHz sine at -18 dBFS into the plug-in.
	bus:add_processor_by_index(ARDOUR.LuaAPI.new_luaproc(Session, "SinGen"), 0, nil, true)
	local plug = ARDOUR.LuaAPI.new_plugin(Session, "Tessavane", ARDOUR.PluginType.VST3, "")
	if not check(not plug:isnil(), "Ardour makes the VST3 plug-in Tessavane") then os.exit(1) end
	bus:add_processor_by_index(plug, 1, nil, true)
	print("inserted: " .. plug:name() .. ", " .. plug:to_insert():plugin(0):parameter_count() .. " parameters; bus "
		.. bus:n_inputs():n_audio() .. " in, " .. bus:n_outputs():n_audio() .. " out")
	check(bus:n_outputs():n_audio() == 2, "the bus plays both outputs")

	-- Echoes only, and every tap silent: nothing comes out. One tap up, and
	-- its echo of the sine does.
	set(plug, "Dry/wet", 100)
	for tap = 1, 3 do set(plug, "Tap " .. tap .. " level", 0) end
	loudest(bus, 1000) -- the echoes of the start fade
	local silent = loudest(bus, 1000)
	set(plug, "Tap 1 level", 100)
	local echo = loudest(bus, 1500)
	print(string.format("meter: taps silent %.1f dBFS, tap 1 at 100 %% %.1f dBFS", silent, echo))
	check(silent < -80, "echoes only with every tap at 0: silence")
	check(echo > -40, "Tap 1 level set to 100 is heard")

	-- Ardour's bypass switches the plug-in's bypass parameter: the dry sine
	-- comes through at unity, then stops again once it is on.
	set(plug, "Tap 1 level", 0)
	loudest(bus, 1500)
	plug:to_insert():enable(false)
	local bypassed = loudest(bus, 1000)
	local bypassValue = value(plug, "Bypass")
	plug:to_insert():enable(true)
	loudest(bus, 500)
	local back = loudest(bus, 1000)
	print(string.format("meter: bypassed %.1f dBFS (Bypass = %g), on again %.1f dBFS", bypassed, bypassValue, back))
	check(bypassValue == 1, "Ardour's bypass sets the Bypass parameter")
	check(bypassed > -19 and bypassed < -17, "bypassed, the dry sine passes at unity")
	check(back < -80, "on again, the echoes-only mix is silent again")

	-- Dry/wet automated from 100 down to 0 over the second half of the first
	-- second; played once the transport rolls.
	local dryWet = parameter(plug, "Dry/wet")
	local _, list = ARDOUR.LuaAPI.plugin_automation(plug, dryWet)
	local rate = Session:nominal_sample_rate()
	list:add(Temporal.timepos_t(0), 100, false, true)
	list:add(Temporal.timepos_t(rate // 2), 100, false, true)
	list:add(Temporal.timepos_t(rate), 0, false, true)
	list:add(Temporal.timepos_t(rate * 20), 0, false, true)
	local control = plug:to_insert():to_automatable():automation_control(
		Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, dryWet), false)
	control:set_automation_state(ARDOUR.AutoState.Play)
	local stopped = loudest(bus, 500)
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	local early = loudest(bus, 300)
	local rolled = loudest(bus, 1500)
	local automated = value(plug, "Dry/wet")
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	control:set_automation_state(ARDOUR.AutoState.Off)
	print(string.format("automation: stopped %.1f dBFS, rolling %.1f then %.1f dBFS, Dry/wet = %g", stopped, early,
		rolled, automated))
	check(stopped < -80, "before the transport rolls the automation waits")
	check(early < -80, "while the automation holds 100 % the mix stays wet")
	check(near(automated, 0), "the automation brought Dry/wet to 0")
	check(rolled > -19 and rolled < -17, "at Dry/wet 0 the dry sine passes at unity")

	for _, setting in ipairs(kept) do set(plug, setting[1], setting[2]) end
	loudest(bus, 300)
	Session:save_state("", false, false, false, false, false)
	for _, setting in ipairs(kept) do
		local saved = value(plug, setting[1])
		print("saved: " .. setting[1] .. " = " .. saved)
		check(near(saved, setting[2]), setting[1] .. " holds what was set")
	end
	close_session()
elseif phase == "load" then
	load_session(folder, name)
	local bus = Session:route_by_name("Echoes")
	check(not bus:isnil(), "the session has its bus")
	local plug = bus:nth_plugin(1)
	if not check(not plug:isnil() and plug:name() == "Tessavane", "the bus has Tessavane again") then os.exit(1) end
	for _, setting in ipairs(kept) do
		local restored = value(plug, setting[1])
		print("loaded: " .. setting[1] .. " = " .. restored)
		check(near(restored, setting[2]), setting[1] .. " restored")
	end
	check(plug:to_insert():enabled() and value(plug, "Bypass") == 0, "the plug-in is not bypassed")
	local level = loudest(bus, 1000)
	print(string.format("meter: %.1f dBFS", level))
	check(level > -40, "the reloaded plug-in plays the sine through")
	close_session()
end

print(failures == 0 and ("ardour " .. phase .. ": all checks passed") or ("ardour " .. phase .. ": " .. failures .. " failed"))
