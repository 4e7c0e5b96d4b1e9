-- Runs in ardour7-lua (Ardour without a display, dummy audio backend), like
-- ardour_export.lua, for the VST3 drum kit.
-- DK_MODE=create: a new session at the tempo DK_BPM with one MIDI track
-- holding the VST3 plugin, a MIDI region on it with the notes DK_NOTES, and
-- the plugin's Volume set to DK_VOLUME; saved.
-- DK_MODE=load: that session loaded (its plugin state now holding a
-- pattern), the plugin's Snare tune set to DK_SNARE_TUNE; saved.
-- DK_MODE=export: the saved session loaded as it is and exported to
-- DK_EXPORT_DIR/DK_EXPORT_NAME.wav while the transport rolls.
-- As in ardour_export.lua, the track is made in a run of its own; the
-- export is made in a run of its own too, from the session as saved.
-- Paths and numbers come from the environment.
local common = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_common.lua")
local dir = os.getenv("DK_SESSION_DIR")
local rate = tonumber(os.getenv("DK_RATE"))
local seconds = tonumber(os.getenv("DK_SECONDS"))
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

-- The MIDI region, at the session start over `frames` frames. This Ardour's
-- Lua has no call that makes a MIDI source or imports a file, but bouncing
-- a range of the (empty) track without its processors makes a MIDI region
-- with a source of its own; the notes go into its model as one diff
-- command, and the region into the track's playlist. notes: "ticks:note:
-- velocity" items separated by spaces, ticks counted from the start at 1920
-- a beat, on MIDI channel 10, each a sixteenth long. Returns their number.
local function add_region(s, track, frames, notes)
  local t = track:to_track()
  local region = t:bounce_range(0, frames, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(),
                                false, "drum notes")
  assert(region and not region:isnil(), "cannot make a MIDI region")
  local model = region:to_midiregion():midi_source(0):model()
  local cmd = model:new_note_diff_command("drum notes")
  local count = 0
  for ticks, note, vel in notes:gmatch("(%d+):(%d+):(%d+)") do
    ticks = tonumber(ticks)
    cmd:add(ARDOUR.LuaAPI.new_noteptr(9, Temporal.Beats(ticks // 1920, ticks % 1920),
                                      Temporal.Beats(0, 480), tonumber(note), tonumber(vel)))
    count = count + 1
  end
  model:apply_command(s, cmd)
  t:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
  return count
end

local function run()
  local frames = math.floor(seconds * rate)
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
    local proc = track:nth_plugin(0)
    assert(not proc:isnil(), "no plugin on the track")
    local count = add_region(s, track, frames, os.getenv("DK_NOTES"))
    set_param(proc, "Volume", tonumber(os.getenv("DK_VOLUME")))
    s:save_state("", false, false, false, false, false)
    print("drumkit: created the session, a MIDI region of " .. count .. " notes")
    return
  end

  local s = load_session(dir, "drumkit")
  assert(s, "cannot load the session")
  local track = s:route_by_name("drums")
  assert(not track:isnil(), "the track is gone")
  local proc = track:nth_plugin(0)
  assert(not proc:isnil(), "the plugin is gone")
  common.wait_connected(track, 2, 0)
  if mode == "export" then
    local name = os.getenv("DK_EXPORT_NAME")
    common.export_wav(s, os.getenv("DK_EXPORT_DIR"), name, frames)
    print("drumkit: exported " .. name)
    return
  end
  set_param(proc, "Snare tune", tonumber(os.getenv("DK_SNARE_TUNE")))
  s:save_state("", false, false, false, false, false)
  print("drumkit: loaded the session, set the snare's tune")
end

run()
common.close()
