-- Run as: nvim --headless -u write_views.lua scenario.txt
-- with VELMORA_NVIM_CONFIG naming the editor configuration to load and
-- VELMORA_NVIM_OUT a folder. Changes the buffer without saving it (line 2
-- becomes VELMORA_NVIM_LINE), puts the cursor on line 2, and writes
-- :VelmoraShot's picture to OUT/shot.png and :VelmoraMap's to OUT/map.svg,
-- opened by the viewer g:velmora_viewer (VELMORA_NVIM_VIEWER); then asks
-- for the shot of line 6 (OUT/tea.png) and for the map in a buffer that is
-- no scenario. The messages shown go to OUT/messages.txt, one a line. Quits
-- with status 2 when a file does not come.
dofile(vim.env.VELMORA_NVIM_CONFIG)
vim.g.velmora_viewer = vim.env.VELMORA_NVIM_VIEWER
local messages = {}
vim.notify = function(message) table.insert(messages, message) end

local out = vim.env.VELMORA_NVIM_OUT
local function written(path)
  return vim.wait(30000, function() return vim.fn.filereadable(path) == 1 end, 50)
end

vim.api.nvim_create_autocmd('VimEnter', {
  callback = function()
    -- The server has the text once its first findings come.
    vim.wait(30000, function() return #vim.diagnostic.get(0) > 0 end, 50)
    vim.api.nvim_buf_set_lines(0, 1, 2, false, { vim.env.VELMORA_NVIM_LINE })
    vim.api.nvim_win_set_cursor(0, { 2, 0 })
    vim.cmd('VelmoraShot ' .. out .. '/shot.png')
    local shot = written(out .. '/shot.png')
    vim.cmd('VelmoraMap ' .. out .. '/map.svg')
    local map = written(out .. '/map.svg')
    -- The viewer is started once each file is whole.
    vim.wait(5000, function() return #vim.fn.readfile(out .. '/viewed') >= 2 end, 50)
    -- Line 6, reached by the choice.
    vim.api.nvim_win_set_cursor(0, { 6, 0 })
    vim.cmd('VelmoraShot ' .. out .. '/tea.png')
    local tea = written(out .. '/tea.png')
    vim.cmd('enew')
    vim.cmd('VelmoraMap')
    vim.fn.writefile(messages, out .. '/messages.txt')
    vim.cmd((shot and map and tea) and 'qa!' or 'cquit 2')
  end,
})
