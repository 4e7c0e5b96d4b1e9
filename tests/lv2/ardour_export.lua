-- Runs in ardour7-lua (Ardour without a display, dummy audio backend).
-- DK_MODE=create: a new session with one MIDI track playing the drum kit
-- plugin, its pattern loaded from a preset (the plugin's saved state), saved.
-- DK_MODE=reopen: the saved session loaded again as it is.
-- Either way the session is then exported to WAV while the transport rolls.
-- Paths and numbers come from the environment.
local dir = os.getenv("DK_SESSION_DIR")
local out = os.getenv("DK_EXPORT_DIR")
local name = os.getenv("DK_EXPORT_NAME")
local rate = tonumber(os.getenv("DK_RATE"))
local seconds = tonumber(os.getenv("DK_SECONDS"))
local preset = os.getenv("DK_PRESET")
local mode = os.getenv("DK_MODE")

local s
if mode == "create" then
  s = create_session(dir, "drumkit", rate)
  assert(s, "cannot create the session")
  local pi = ARDOUR.LuaAPI.new_plugin_info("urn:tindermoss:drumkit", ARDOUR.PluginType.LV2)
  assert(not pi:isnil(), "the plugin is not found")
  local tl = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                              ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
                              true, pi, nil, nil, 1, "drums",
                              ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local proc = tl:front():nth_plugin(0)
  assert(not proc:isnil(), "no plugin on the track")
  local plugin = proc:to_insert():plugin(0)
  local ps = plugin:preset_by_label(preset)
  assert(ps, "preset not found: " .. preset)
  assert(plugin:load_preset(ps), "the preset did not load")
  print("drumkit: loaded preset " .. preset)
  s:save_state("", false, false, false, false, false)
else
  s = load_session(dir, "drumkit")
  assert(s, "cannot load the session")
  local track = s:route_by_name("drums")
  assert(not track:isnil(), "the track is gone")
  assert(not track:nth_plugin(0):isnil(), "the plugin is gone")
  print("drumkit: reopened the session")
end

local e = s:simple_export()
-- "WAV @ session-rate": the shipped preset without normalisation (the default
-- one normalises, which would hide the plugin's level).
assert(e:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV export preset")
e:set_range(0, math.floor(seconds * rate))
e:set_folder(out)
e:set_name(name)
assert(e:check_outputs(), "export outputs")
assert(e:run_export(), "export failed")
print("drumkit: exported " .. name)
close_session()
