-- What the Ardour test scripts share (ardour_export.lua, ardour_stems.lua,
-- ardour_vst3.lua, each loading this file): waiting for Ardour to connect a
-- track, exporting a range to WAV (for the one test whose export ardour7-export
-- cannot make: ardour_common.py says why), and closing the session so that
-- ardour7-lua's teardown cannot spoil what the run wrote.
local M = {}

-- The copies of the session's export object that s:simple_export() hands to
-- Lua. This Ardour frees some of an export's channels twice when such a copy
-- is destroyed (in gdb: ~PortExportChannel under the copy's __gc, aborting
-- with "double free or corruption" now and then), so the copies are kept to
-- the very end, for ardour7-lua's teardown, after the session is closed and
-- every file is complete.
local exports = {}

-- Ardour connects a track's outputs (a new track's, or a loaded session's)
-- a moment later, from its auto-connect thread; changing the track's I/O
-- while that thread works can deadlock. Waits until the track has `count`
-- audio outputs and output `port` (0-based) is connected.
function M.wait_connected(track, count, port)
  local io = track:output()
  for _ = 1, 200 do
    if io:n_ports():n_audio() == count and io:audio(port):connected() then return end
    ARDOUR.LuaAPI.usleep(50000)
  end
  error("the track has " .. io:n_ports():n_audio() .. " outputs, not " .. count ..
        " with output " .. (port + 1) .. " connected")
end

-- Waits until the WAV file at path is complete (its RIFF header gives the
-- file's size), so that nothing after the export decides whether it is.
local function wait_written(path)
  for _ = 1, 200 do
    local f = io.open(path, "rb")
    if f then
      local head = f:read(8) or ""
      local size = f:seek("end")
      f:close()
      if #head == 8 and head:sub(1, 4) == "RIFF" and string.unpack("<I4", head, 5) + 8 == size then
        return
      end
    end
    ARDOUR.LuaAPI.usleep(50000)
  end
  error("the export " .. path .. " was never completed")
end

-- Exports [0, frames) of the session's master bus to folder/name.wav while
-- the transport rolls, with the shipped "WAV @ session-rate" preset (16-bit
-- stereo; the default preset normalises, which would hide the level).
function M.export_wav(s, folder, name, frames)
  local e = s:simple_export()
  exports[#exports + 1] = e
  assert(e:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV export preset")
  e:set_range(0, frames)
  e:set_folder(folder)
  e:set_name(name)
  assert(e:check_outputs(), "export outputs")
  assert(e:run_export(), "export failed")
  wait_written(folder .. "/" .. name .. ".wav")
end

-- Closes the session. Lua's references to its routes and processors must go
-- first, while the session lives: a route that Lua's teardown destroys after
-- close_session touches its freed session (valgrind: invalid reads in ~IO
-- and ~Stripable under the route's __gc). So each script keeps them local
-- to a function that has returned when it calls this, and they are
-- collected here.
function M.close()
  collectgarbage()
  close_session()
end

return M
