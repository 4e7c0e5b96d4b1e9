-- Runs in ardour7-lua (Ardour without a display, dummy audio backend), like
-- ardour_export.lua, for the VST3 drum kit.
-- DK_MODE=create: a new session at the tempo DK_BPM with one MIDI track
-- holding the VST3 plugin, ahead of it the Lua DSP note source named
-- DK_NOTE_SCRIPT (found in the scratch home's scripts folder), and the
-- plugin's Volume set to DK_VOLUME; saved.
-- DK_MODE=load: that session loaded (its plugin state now holding a
-- pattern), the plugin's Snare tune set to DK_SNARE_TUNE; saved.
-- DK_MODE=song: the session loaded again (its plugin state now holding a
-- song), the plugin's Song mode switched on; saved.
-- As in ardour_export.lua, the track is made in a run of its own.
-- Paths and numbers come from the environment.
local common = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_common.lua")
local dir = os.getenv("DK_SESSION_DIR")
local rate = tonumber(os.getenv("DK_RATE"))
local uid = os.getenv("DK_VST3_UID")
local mode = os.getenv("DK_MODE")

-- Sets the plugin parameter Ardour lists under `label` (VST3 parameters are
-- Ardour's parameters in the plugin's order, DPF's hidden MIDI controller
-- parameters first). The value reaches the plugin with the next processing
-- cycle, and the plugin's state (which the session saves) holds it from
-- then on: wait for a few cycles, as a user would before saving.
local function set_param(proc, label, value)
  local insert = proc:to_insert()
  local plugin = insert:plugin(0)
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_label(i) == label then
      assert(ARDOUR.LuaAPI.set_plugin_insert_param(insert, i, value), "cannot set " .. label)
      assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 5000), "Ardour does not process")
      return
    end
  end
  error("the plugin has no parameter " .. label)
end

-- The drum kit on the track: the processor after the note source.
local function drumkit(track)
  local proc = track:nth_plugin(1)
  assert(not proc:isnil() and proc:name() ~= os.getenv("DK_NOTE_SCRIPT"), "the plugin is gone")
  return proc
end

local function run()
  if mode == "create" then
    local s = create_session(dir, "drumkit", rate)
    assert(s, "cannot create the session")
    local bpm = tonumber(os.getenv("DK_BPM"))
    local tm = Temporal.TempoMap.fetch_writable()
    tm:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
    Temporal.TempoMap.update(tm)

    local pi = ARDOUR.LuaAPI.new_plugin_info(uid, ARDOUR.PluginType.VST3)
    assert(not pi:isnil(), "the VST3 plugin is not found (not in the scanner's cache?)")
    local tl = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
                                true, pi, nil, nil, 1, "drums",
                                ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    local track = tl:front()
    common.wait_connected(track, 2, 0)
    local notes = ARDOUR.LuaAPI.new_luaproc(s, os.getenv("DK_NOTE_SCRIPT"))
    assert(not notes:isnil(), "the note source script is not found")
    assert(track:add_processor_by_index(notes, 0, nil, true) == 0, "cannot add the note source")
    set_param(drumkit(track), "Volume", tonumber(os.getenv("DK_VOLUME")))
    s:save_state("", false, false, false, false, false)
    print("drumkit: created the session")
    return
  end

  local s = load_session(dir, "drumkit")
  assert(s, "cannot load the session")
  local track = s:route_by_name("drums")
  assert(not track:isnil(), "the track is gone")
  common.wait_connected(track, 2, 0)
  if mode == "song" then
    set_param(drumkit(track), "Song mode", 1)
    s:save_state("", false, false, false, false, false)
    print("drumkit: loaded the session, switched song mode on")
    return
  end
  set_param(drumkit(track), "Snare tune", tonumber(os.getenv("DK_SNARE_TUNE")))
  s:save_state("", false, false, false, false, false)
  print("drumkit: loaded the session, set the snare's tune")
end

run()
common.close()
