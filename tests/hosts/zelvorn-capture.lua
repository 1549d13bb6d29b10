ardour {
  ["type"]    = "dsp",
  name        = "Zelvorn Test Capture",
  category    = "Utility",
  license     = "MIT",
  author      = "zuv",
  description = [[Records its stereo input into shared memory once armed; passes it through]]
}

-- Shared memory: int 0 arms the capture, int 1 counts captured frames, floats from 2 on
-- hold the frames interleaved. Plain loops: the vector helpers can write past the end.
local capacity = 0

function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

function dsp_init (rate) capacity = math.floor (rate * 30) end

function dsp_configure (ins, outs)
  local shmem = self:shmem ()
  shmem:allocate (2 + 2 * capacity)
  shmem:clear ()
end

function dsp_run (ins, outs, n_samples)
  local shmem = self:shmem ()
  local state = shmem:to_int (0):array ()
  if state[1] == 1 then
    local pos = state[2]
    local data = shmem:to_float (2):array ()
    local left, right = ins[1]:array (), ins[2]:array ()
    for i = 1, n_samples do
      if pos >= capacity then break end
      data[2 * pos + 1] = left[i]
      data[2 * pos + 2] = right[i]
      pos = pos + 1
    end
    state[2] = pos
  end
  for c = 1, 2 do
    if ins[c] ~= outs[c] then
      local src, dst = ins[c]:array (), outs[c]:array ()
      for i = 1, n_samples do dst[i] = src[i] end
    end
  end
end
