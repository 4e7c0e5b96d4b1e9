-- Runs in ardour7-lua (Ardour without a display, dummy audio backend).
-- A new session with one MIDI track playing the multi-out drum kit plugin,
-- its pattern loaded from a preset (the plugin's saved state) and the kick's
-- decay control set. With the track's strict I/O off, Ardour gives the track
-- one output per plugin output: 1-2 the mix, 3-12 the drums, kick first.
-- Only the kick's output (track output 3) feeds the master bus, on both
-- channels, and the session is exported to WAV while the transport rolls.
-- Paths and numbers come from the environment.
local dir = os.getenv("DK_SESSION_DIR")
local out = os.getenv("DK_EXPORT_DIR")
local name = os.getenv("DK_EXPORT_NAME")
local rate = tonumber(os.getenv("DK_RATE"))
local seconds = tonumber(os.getenv("DK_SECONDS"))
local preset = os.getenv("DK_PRESET")
local decay_control = tonumber(os.getenv("DK_KICK_DECAY_CONTROL"))
local decay = tonumber(os.getenv("DK_KICK_DECAY"))
local outputs = tonumber(os.getenv("DK_OUTPUTS"))

-- Ardour connects a track's outputs to the master bus a moment later, from
-- its auto-connect thread; changing the track's I/O while that thread works
-- can deadlock, so every step waits for it: until the track has `count`
-- outputs and the last of them is connected.
local function wait_connected(track, count)
  local io = track:output()
  for _ = 1, 200 do
    if io:n_ports():n_audio() == count and io:audio(count - 1):connected() then return end
    ARDOUR.LuaAPI.usleep(50000)
  end
  error("the track has " .. io:n_ports():n_audio() .. " outputs, not " .. count .. " connected ones")
end

local s = create_session(dir, "drumkit-stems", rate)
assert(s, "cannot create the session")
local pi = ARDOUR.LuaAPI.new_plugin_info("urn:tindermoss:drumkit#multi", ARDOUR.PluginType.LV2)
assert(not pi:isnil(), "the multi-out plugin is not found")
local tl = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                            ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
                            true, pi, nil, nil, 1, "drums",
                            ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tl:front()
wait_connected(track, 2)
local proc = track:nth_plugin(0)
assert(not proc:isnil(), "no plugin on the track")
local plugin = proc:to_insert():plugin(0)
local ps = plugin:preset_by_label(preset)
assert(ps, "preset not found: " .. preset)
assert(plugin:load_preset(ps), "the preset did not load")
-- The n-th control input port, in the plugin's port order.
assert(ARDOUR.LuaAPI.set_processor_param(proc, decay_control, decay), "cannot set the kick's decay")

-- Strict I/O keeps the track at two outputs; without it the track takes
-- all of the plugin's outputs, which Ardour then connects to the master bus.
track:set_strict_io(false)
wait_connected(track, outputs)
local io = track:output()
print("drumkit: the track has " .. outputs .. " outputs")
-- Straight through: no panner spreading the outputs over each other.
track:panner_shell():set_bypassed(true)
local master = s:master_out():input()
for i = 0, outputs - 1 do io:audio(i):disconnect_all() end
local kick = io:audio(2)
assert(kick:connect(master:audio(0):name()) == 0, "cannot connect the kick output")
assert(kick:connect(master:audio(1):name()) == 0, "cannot connect the kick output")
s:save_state("", false, false, false, false, false)

local e = s:simple_export()
-- "WAV @ session-rate", without normalisation.
assert(e:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV export preset")
e:set_range(0, math.floor(seconds * rate))
e:set_folder(out)
e:set_name(name)
assert(e:check_outputs(), "export outputs")
assert(e:run_export(), "export failed")
print("drumkit: exported " .. name)
-- Out now: ardour7-lua now and then aborts while it shuts down, which would
-- lose what is still buffered.
io.stdout:flush()
close_session()
