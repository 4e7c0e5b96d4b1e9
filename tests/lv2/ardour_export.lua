-- Runs in ardour7-lua (Ardour without a display, dummy audio backend).
-- DK_MODE=create: a new session with one MIDI track holding the drum kit
-- plugin, saved.
-- DK_MODE=preset: that session loaded, the pattern loaded into the running
-- plugin from a preset (the plugin's saved state), saved again.
-- ardour_capture.lua then plays the saved session. Paths and numbers come
-- from the environment.
--
-- The track is made in a run of its own: a run that made the track and
-- went on at once now and then failed with "Port already exists" for the
-- new track's output.
local common = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_common.lua")
local dir = os.getenv("DK_SESSION_DIR")
local rate = tonumber(os.getenv("DK_RATE"))
local preset = os.getenv("DK_PRESET")
local mode = os.getenv("DK_MODE")

local function run()
  if mode == "create" then
    local s = create_session(dir, "drumkit", rate)
    assert(s, "cannot create the session")
    local pi = ARDOUR.LuaAPI.new_plugin_info("urn:tindermoss:drumkit", ARDOUR.PluginType.LV2)
    assert(not pi:isnil(), "the plugin is not found")
    local tl = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
                                true, pi, nil, nil, 1, "drums",
                                ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    -- Saved with the track's outputs connected to the master bus.
    common.wait_connected(tl:front(), 2, 0)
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
  -- Saved with the track's outputs connected, as loaded.
  common.wait_connected(track, 2, 0)
  local plugin = proc:to_insert():plugin(0)
  local ps = plugin:preset_by_label(preset)
  assert(ps, "preset not found: " .. preset)
  assert(plugin:load_preset(ps), "the preset did not load")
  s:save_state("", false, false, false, false, false)
  print("drumkit: loaded preset " .. preset)
end

run()
common.close()
