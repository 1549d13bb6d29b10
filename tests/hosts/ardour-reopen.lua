-- Reopens a session that ardour-session.lua saved and records its master bus again.
-- usage: ardour7-lua ardour-reopen.lua SESSION_DIR SECONDS CAPTURE.f32
-- Prints the plug-in's restored values as lines "restored N VALUE" on stderr and writes
-- the capture as ardour-session.lua does. Any failure raises a Lua error.
local session_dir, seconds, capture_path = arg[1], tonumber (arg[2]), arg[3]
assert (session_dir and seconds and capture_path, "usage: SESSION_DIR SECONDS CAPTURE")
local rate, block = 44100, 1024

local function say (text) io.stderr:write (text .. "\n") end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy audio backend")
backend:set_device_name ("Silence")
backend:set_buffer_size (block)
backend:set_driver ("10x Speed")
assert (load_session (session_dir, "zelvorn-host-test"), "cannot load the session")

local bus = Session:route_by_name ("Zelvorn")
assert (not bus:isnil (), "the session has no bus Zelvorn")
local plugin, capture = nil, nil
local n = 0
while true do
  local proc = bus:nth_plugin (n)
  if proc:isnil () then break end
  if proc:display_name () == "Zelvorn" then plugin = proc end
  if proc:display_name () == "Zelvorn Test Capture" then capture = proc end
  n = n + 1
end
assert (plugin, "the bus has no Zelvorn")
assert (capture, "the bus has no capture")
for index = 0, 2 do
  say ("restored " .. index .. " " .. ARDOUR.LuaAPI.get_processor_param (plugin, index, false))
end

local shmem = capture:to_insert ():plugin (0):to_luaproc ():shmem ()
local frames = math.floor (seconds * rate)
shmem:to_int (0):array ()[1] = 1
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
local waited = 0
while shmem:to_int (0):array ()[2] < frames do
  ARDOUR.LuaAPI.usleep (20000)
  waited = waited + 1
  assert (waited < 3000, "the transport did not roll")
end
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)

local data = shmem:to_float (2):array ()
local out = assert (io.open (capture_path, "wb"))
local chunk = {}
for i = 1, 2 * frames do
  chunk[#chunk + 1] = string.pack ("<f", data[i])
  if #chunk == 4096 then out:write (table.concat (chunk)) chunk = {} end
end
out:write (table.concat (chunk))
out:close ()
say ("captured " .. frames)

data, shmem, capture, plugin, bus = nil, nil, nil, nil, nil
collectgarbage ()
close_session ()
