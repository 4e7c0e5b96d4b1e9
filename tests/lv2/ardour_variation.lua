-- Runs in ardour7-lua (Ardour without a display, dummy audio backend), for
-- ardour_variation.py, on the session ardour_export.lua's create mode made.
-- DK_MODE=vary: the session loaded, the pattern loaded into the running
-- plugin from the preset DK_PRESET (its saved state), then the control
-- inputs DK_CONTROLS names ("index=value ...", the n-th control input port
-- in the plugin's port order) set; saved once the plugin has had them.
-- ardour_capture.lua then plays the saved session.
local common = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_common.lua")
local dir = os.getenv("DK_SESSION_DIR")
local preset = os.getenv("DK_PRESET")
local controls = os.getenv("DK_CONTROLS")

local function run()
  local s = load_session(dir, "drumkit")
  assert(s, "cannot load the session")
  local track = s:route_by_name("drums")
  assert(not track:isnil(), "the track is gone")
  local proc = track:nth_plugin(0)
  assert(not proc:isnil(), "the plugin is gone")
  common.wait_connected(track, 2, 0)
  local plugin = proc:to_insert():plugin(0)
  local ps = plugin:preset_by_label(preset)
  assert(ps, "preset not found: " .. preset)
  assert(plugin:load_preset(ps), "the preset did not load")
  for index, value in controls:gmatch("(%d+)=([%d.]+)") do
    assert(ARDOUR.LuaAPI.set_processor_param(proc, tonumber(index), tonumber(value)),
           "cannot set control " .. index)
  end
  -- The plugin takes the values with its next cycles, and the pattern it
  -- saves holds them from then on.
  assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 5000), "Ardour does not process")
  s:save_state("", false, false, false, false, false)
  print("drumkit: loaded preset " .. preset .. ", set controls " .. controls)
end

run()
common.close()
