-- Runs in ardour7-lua (Ardour without a display, dummy audio backend): the
-- saved session in DK_SESSION_DIR loaded, the tap (TAP_SCRIPT in
-- ardour_common.py, found in the scratch home's scripts folder) added at the
-- end of the master bus for this run only, the transport rolled from the
-- session's frame DK_START (0, its start, when not given) in real time until
-- the tap holds the first DK_FRAMES frames from there,
-- and what it holds written to DK_CAPTURE as a 32-bit float stereo WAV file
-- at the session's rate. Nothing is saved: the session stays as it was.
local common = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_common.lua")
local dir = os.getenv("DK_SESSION_DIR")
local path = os.getenv("DK_CAPTURE")
local frames = tonumber(os.getenv("DK_FRAMES"))
local start = tonumber(os.getenv("DK_START") or "0")
local tap_name = os.getenv("DK_TAP")
local RTS = ARDOUR.TransportRequestSource.TRS_UI

-- The frames the tap keeps (left, then right, after its flag word) as a WAV
-- file: a float format chunk and the frames interleaved.
local function write_wav(shmem, rate)
  local data = shmem:to_float(1):array()
  local f = assert(io.open(path, "wb"))
  local bytes = frames * 8
  f:write("RIFF", string.pack("<I4", 36 + bytes), "WAVE",
          "fmt ", string.pack("<I4I2I2I4I4I2I2", 16, 3, 2, rate, rate * 8, 8, 32),
          "data", string.pack("<I4", bytes))
  local chunk = {}
  for k = 1, frames do
    chunk[#chunk + 1] = string.pack("<ff", data[k], data[frames + k])
    if #chunk == 4096 or k == frames then
      f:write(table.concat(chunk))
      chunk = {}
    end
  end
  f:close()
end

local function run()
  local s = load_session(dir, "drumkit")
  assert(s, "cannot load the session")
  local tap = ARDOUR.LuaAPI.new_luaproc(s, tap_name)
  assert(not tap:isnil(), "the tap script is not found")
  assert(s:master_out():add_processor_by_index(tap, -1, nil, true) == 0, "cannot add the tap")
  assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 5000), "Ardour does not process")
  s:request_locate(start, false, ARDOUR.LocateTransportDisposition.MustStop, RTS)
  assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 5000), "Ardour does not process")
  s:request_roll(RTS)
  local rate = s:nominal_sample_rate()
  -- Real time, and some more for the cycles the tap still waits for.
  local deadline = frames / rate + 30
  local waited = 0
  local shmem = tap:to_insert():plugin(0):to_luaproc():shmem()
  while shmem:atomic_get_int(0) == 0 do
    assert(waited < deadline, "the tap never held " .. frames .. " frames")
    ARDOUR.LuaAPI.usleep(100000)
    waited = waited + 0.1
  end
  s:request_stop(false, false, RTS)
  write_wav(shmem, rate)
  print("drumkit: captured " .. frames .. " frames of the master bus")
end

run()
common.close()
