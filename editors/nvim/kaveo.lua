-- nvim-dap configuration for Kaveo: put this in your Neovim configuration
-- (for example ~/.config/nvim/after/plugin/kaveo.lua).
local dap = require('dap')

-- `kaveo --dap` opens the game window; `kaveo-headless --dap` runs without one.
dap.adapters.kaveo = {
  type = 'executable',
  command = 'kaveo',
  args = { '--dap' },
}
-- A Kaveo started with --dap-port 4711 (attach only).
dap.adapters.kaveo_port = {
  type = 'server',
  host = '127.0.0.1',
  port = 4711,
}

dap.configurations.asm = {
  {
    type = 'kaveo',
    request = 'launch',
    name = 'Debug the game in Kaveo',
    program = function() return vim.fn.input('ROM: ', vim.fn.getcwd() .. '/', 'file') end,
    stopOnEntry = true,
  },
  {
    type = 'kaveo_port',
    request = 'attach',
    name = 'Attach to a running Kaveo',
  },
}
