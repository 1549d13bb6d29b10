-- Runs one plug-in in a headless Ardour session and records what it outputs.
-- usage: ardour7-lua ardour-session.lua SESSION_DIR PLUGIN_NAME SECONDS CAPTURE.f32 INPUT [INDEX=VALUE...]
-- INPUT is "silence" or "signal" (the test signal of zelvorn-signal.lua before the plug-in).
-- PLUGIN_NAME is a VST 2 name, or with ZELVORN_PLUGIN_TYPE=VST3 a VST 3 class ID; with
-- ZELVORN_SAVE=1 the session is saved before it closes. With ZELVORN_REOPEN=1 the saved
-- session in SESSION_DIR is opened instead and its plug-in's values printed as lines
-- "restored N VALUE" (PLUGIN_NAME, INPUT and the settings are then not used).
-- Prints the plug-in's parameter names as lines "param N NAME" on stderr, and writes the
-- stereo capture as little-endian 32-bit floats, interleaved, from when the transport
-- rolls. Any failure raises a Lua error, which makes ardour7-lua exit non-zero.
local session_dir, plugin_name, seconds, capture_path, input = arg[1], arg[2], tonumber (arg[3]), arg[4], arg[5]
assert (session_dir and plugin_name and seconds and capture_path and (input == "silence" or input == "signal"),
        "usage: SESSION_DIR PLUGIN SECONDS CAPTURE silence|signal [INDEX=VALUE...]")
local rate, block = 44100, 1024

local function say (text) io.stderr:write (text .. "\n") end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy audio backend")
backend:set_device_name ("Silence")
backend:set_buffer_size (block)
backend:set_driver ("10x Speed")
-- A bus in a new session: the input (or the test signal), the plug-in, the capture.
local function build ()
  assert (create_session (session_dir, "zelvorn-host-test", rate), "cannot create a session")
  -- The Dummy backend's playback ports would add latency and make Ardour run buses ahead.
  Session:master_out ():output ():disconnect_all (nil)

  local routes = Session:new_audio_route (2, 2, nil, 1, "Zelvorn", ARDOUR.PresentationInfo.Flag.AudioBus, -1)
  assert (routes:size () == 1, "cannot add a stereo bus")
  local bus = routes:front ()
  bus:input ():disconnect_all (nil)

  local plugin_type = ARDOUR.PluginType.LXVST
  if os.getenv ("ZELVORN_PLUGIN_TYPE") == "VST3" then plugin_type = ARDOUR.PluginType.VST3 end
  local plugin = ARDOUR.LuaAPI.new_plugin (Session, plugin_name, plugin_type, "")
  assert (not plugin:isnil (), "Ardour does not know the plug-in " .. plugin_name .. " (scan it first)")
  local instance = plugin:to_insert ():plugin (0)
  for n = 0, instance:parameter_count () - 1 do
    local _, refs = instance:get_parameter_descriptor (n, ARDOUR.ParameterDescriptor ())
    say ("param " .. n .. " " .. refs[2].label)
  end

  -- Parameters go in before the plug-in processes its first block, so that its whole run
  -- is one that a render from the same settings reproduces.
  for k = 6, #arg do
    local index, value = arg[k]:match ("^(%d+)=([%d.]+)$")
    assert (index, "bad parameter setting " .. arg[k])
    assert (ARDOUR.LuaAPI.set_processor_param (plugin, tonumber (index), tonumber (value)), "refused " .. arg[k])
    say ("set " .. index .. " " .. ARDOUR.LuaAPI.get_processor_param (plugin, tonumber (index), false))
  end

  local position = 0
  local signal = nil
  if input == "signal" then
    signal = ARDOUR.LuaAPI.new_luaproc (Session, "Zelvorn Test Signal")
    assert (not signal:isnil (), "no test signal script")
    assert (bus:add_processor_by_index (signal, position, nil, true) == 0, "cannot insert the test signal")
    position = position + 1
  end
  assert (bus:add_processor_by_index (plugin, position, nil, true) == 0, "cannot insert the plug-in")
  local capture = ARDOUR.LuaAPI.new_luaproc (Session, "Zelvorn Test Capture")
  assert (not capture:isnil (), "no capture script")
  assert (bus:add_processor_by_index (capture, position + 1, nil, true) == 0, "cannot insert the capture")
  local shmem = capture:to_insert ():plugin (0):to_luaproc ():shmem ()
  return plugin, capture, shmem
end

-- The bus of a saved session, found by its processors' names.
local function reopen ()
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
  assert (plugin and capture, "the bus has no Zelvorn or no capture")
  for index = 0, 2 do
    say ("restored " .. index .. " " .. ARDOUR.LuaAPI.get_processor_param (plugin, index, false))
  end
  return plugin, capture, capture:to_insert ():plugin (0):to_luaproc ():shmem ()
end

local plugin, capture, shmem
if os.getenv ("ZELVORN_REOPEN") == "1" then
  plugin, capture, shmem = reopen ()
else
  plugin, capture, shmem = build ()
end

local frames = math.floor (seconds * rate)
local state = shmem:to_int (0):array ()
state[1] = 1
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
if os.getenv ("ZELVORN_SAVE") == "1" then
  assert (Session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
  say ("saved")
end

-- Dropping every reference lets close_session send effMainsChanged 0 and effClose.
data, state, shmem, capture, plugin = nil, nil, nil, nil, nil
collectgarbage ()
close_session ()
