-- What the Ardour test scripts share (ardour_export.lua, ardour_stems.lua,
-- ardour_vst3.lua and ardour_capture.lua, each loading this file): waiting
-- for Ardour to connect a track, and closing the session so that
-- ardour7-lua's teardown cannot spoil what the run wrote.
local M = {}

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
