-- Run as: nvim --headless -u count_servers.lua first/scenario.txt
-- with VELMORA_NVIM_CONFIG naming the editor configuration to load,
-- VELMORA_NVIM_SECOND a scenario.txt in another folder, and VELMORA_NVIM_OUT
-- the file to write to. Each step runs its commands, then waits (10 s at
-- most) for the number of language servers (velmora-check --lsp children of
-- this Neovim) it wants, and for the current buffer's diagnostics where it
-- wants them; one line a step, with "ok" or what was found instead, and a
-- last one for the error messages that Neovim gave.
dofile(vim.env.VELMORA_NVIM_CONFIG)

-- The children of this process whose command line holds --lsp, zombies aside.
local function servers()
  local count = 0
  local me = vim.fn.getpid()
  for _, stat_path in ipairs(vim.fn.glob('/proc/[0-9]*/stat', true, true)) do
    local ok, stat = pcall(vim.fn.readfile, stat_path)
    -- After the command name in parentheses: the state, then the parent's id.
    local state, parent = (ok and table.concat(stat, ' ') or ''):match('%) (%S) (%d+)')
    if state and state ~= 'Z' and tonumber(parent) == me then
      local read, cmdline = pcall(vim.fn.readfile, stat_path:gsub('stat$', 'cmdline'), 'b')
      if read and table.concat(cmdline, '\n'):find('%-%-lsp') then
        count = count + 1
      end
    end
  end
  return count
end

local function diagnosed()
  return #vim.diagnostic.get(0) > 0
end

local first, second
-- { what is done, how many servers then, whether the current buffer shows findings }
local steps = {
  { 'opened', function() first = vim.api.nvim_get_current_buf() end, 1, true },
  { 'edit! three times', function()
    for _ = 1, 3 do vim.cmd('edit!') end
  end, 1, true },
  { 'a second folder opened', function()
    vim.cmd('edit ' .. vim.fn.fnameescape(vim.env.VELMORA_NVIM_SECOND))
    second = vim.api.nvim_get_current_buf()
  end, 2, true },
  { 'back to the first, edit!', function()
    vim.cmd('buffer ' .. first)
    vim.cmd('edit!')
  end, 2, true },
  { 'second wiped out', function() vim.cmd('bwipeout ' .. second) end, 1, true },
  { 'first deleted', function() vim.cmd('bdelete ' .. first) end, 0, false },
}

-- Nested, so that the commands run the autocommands they run when typed.
vim.api.nvim_create_autocmd('VimEnter', {
  nested = true,
  callback = function()
    local rows = {}
    for _, step in ipairs(steps) do
      local name, run, want_servers, want_findings = unpack(step)
      run()
      local settled = vim.wait(10000, function()
        return servers() == want_servers and diagnosed() == want_findings
      end, 50)
      table.insert(rows, settled and name .. ': ok' or string.format('%s: %d servers, %s',
        name, servers(), diagnosed() and 'findings shown' or 'no findings shown'))
    end
    -- Stopping a server must not trip Neovim's own clean-up either.
    table.insert(rows, vim.v.errmsg == '' and 'no error messages: ok' or 'error message: ' .. vim.v.errmsg:gsub('%c', ' '))
    vim.fn.writefile(rows, vim.env.VELMORA_NVIM_OUT)
    vim.cmd('qa!')
  end,
})
