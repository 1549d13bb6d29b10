ardour {
  ["type"]    = "dsp",
  name        = "Zelvorn Test Signal",
  category    = "Utility",
  license     = "MIT",
  author      = "zuv",
  description = [[Replaces its input with a test signal that repeats every 1024 samples]]
}

-- The signal depends only on the position inside the block, so with 1024-sample blocks it
-- is the same whenever the plug-in after it started; host-compare writes the same signal
-- as a file for the reference render. Every value is a multiple of 2^-10: exact in float.
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

function dsp_run (ins, outs, n_samples)
  local left, right = outs[1]:array (), outs[2]:array ()
  for i = 1, n_samples do
    local k = (i - 1) % 1024
    left[i] = ((k < 512) and k or (1024 - k)) / 1024 - 0.25
    right[i] = (k % 256) / 512 - 0.25
  end
end
