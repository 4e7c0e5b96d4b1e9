-- Runs in ardour7-lua (Ardour without a display, dummy audio backend), like
-- ardour_export.lua, for the multi-out drum kit plugin.
-- DK_MODE=create: a new session with one MIDI track holding the multi-out
-- plugin, saved.
-- DK_MODE=route: that session loaded; the pattern loaded into the running
-- plugin from a preset (its saved state) and the kick's decay control set;
-- the track's strict I/O turned off, so that Ardour gives the track one
-- output per plugin output (1-2 the mix, 3-12 the drums, kick first); only
-- the kick's output (track output 3) connected, to both master inputs;
-- saved.
-- ardour_capture.lua then plays the saved session. As in ardour_export.lua,
-- the track is made in a run of its own; so are the track's outputs, which
-- the route run makes. Paths and numbers come from the environment.
local common = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_common.lua")
local dir = os.getenv("DK_SESSION_DIR")
local rate = tonumber(os.getenv("DK_RATE"))
local preset = os.getenv("DK_PRESET")
local decay_control = tonumber(os.getenv("DK_KICK_DECAY_CONTROL"))
local decay = tonumber(os.getenv("DK_KICK_DECAY"))
local outputs = tonumber(os.getenv("DK_OUTPUTS"))
local mode = os.getenv("DK_MODE")

local function run()
  if mode == "create" then
    local s = create_session(dir, "drumkit", rate)
    assert(s, "cannot create the session")
    local pi = ARDOUR.LuaAPI.new_plugin_info("urn:tindermoss:drumkit#multi", ARDOUR.PluginType.LV2)
    assert(not pi:isnil(), "the multi-out plugin is not found")
    local tl = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
                                true, pi, nil, nil, 1, "drums",
                                ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    common.wait_connected(tl:front(), 2, 1)
    assert(not tl:front():nth_plugin(0):isnil(), "no plugin on the track")
    s:save_state("", false, false, false, false, false)
    print("drumkit: created the session")
    return
  end

  local s = load_session(dir, "drumkit")
  assert(s, "cannot load the session")
  local track = s:route_by_name("drums")
  assert(not track:isnil(), "the track is gone")
  local proc = track:nth_plugin(0)
  assert(not proc:isnil(), "the plugin is gone")

  common.wait_connected(track, 2, 1)
  local plugin = proc:to_insert():plugin(0)
  local ps = plugin:preset_by_label(preset)
  assert(ps, "preset not found: " .. preset)
  assert(plugin:load_preset(ps), "the preset did not load")
  -- The n-th control input port, in the plugin's port order.
  assert(ARDOUR.LuaAPI.set_processor_param(proc, decay_control, decay), "cannot set the kick's decay")
  track:set_strict_io(false)
  common.wait_connected(track, outputs, outputs - 1)
  -- Straight through: no panner spreading the outputs over each other.
  track:panner_shell():set_bypassed(true)
  local io = track:output()
  local master = s:master_out():input()
  for i = 0, outputs - 1 do io:audio(i):disconnect_all() end
  local kick = io:audio(2)
  assert(kick:connect(master:audio(0):name()) == 0, "cannot connect the kick output")
  assert(kick:connect(master:audio(1):name()) == 0, "cannot connect the kick output")
  s:save_state("", false, false, false, false, false)
  print("drumkit: routed the kick output to the master bus")
end

run()
common.close()
