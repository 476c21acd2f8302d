-- Run as: nvim --headless -u edit_lines.lua scenario.txt
-- with VELMORA_NVIM_CONFIG naming the editor configuration to load and
-- VELMORA_NVIM_OUT a folder. Once the first findings come, writes the
-- buffer's lines to OUT/opened.txt, its findings to OUT/opened.found and
-- whether it counts as modified to OUT/opened.modified; then puts a line in
-- after line 2 and mends line 2 ("tpo" becomes "top"), and once the findings
-- change writes OUT/edited.txt and OUT/edited.found, and the buffer (in its
-- own line ends) to OUT/saved.txt. A finding is LINE:BYTE_COLUMN:MESSAGE,
-- sorted. Quits with status 2 when the findings do not come or change.
dofile(vim.env.VELMORA_NVIM_CONFIG)
local out = vim.env.VELMORA_NVIM_OUT

local function findings()
  local rows = {}
  for _, d in ipairs(vim.diagnostic.get(0)) do
    table.insert(rows, string.format('%d:%d:%s', d.lnum + 1, d.col + 1, d.message))
  end
  table.sort(rows)
  return rows
end

local function write_state(name)
  vim.fn.writefile(vim.api.nvim_buf_get_lines(0, 0, -1, false), out .. '/' .. name .. '.txt')
  vim.fn.writefile(findings(), out .. '/' .. name .. '.found')
end

vim.api.nvim_create_autocmd('VimEnter', {
  callback = function()
    local came = vim.wait(30000, function() return #vim.diagnostic.get(0) > 0 end, 50)
    write_state('opened')
    vim.fn.writefile({ tostring(vim.bo.modified) }, out .. '/opened.modified')
    local before = table.concat(findings(), '\n')
    -- On lines the buffer may not have: what fails is seen in the files.
    pcall(vim.api.nvim_buf_set_lines, 0, 2, 2, true, { '#jmup top' })
    pcall(vim.api.nvim_buf_set_text, 0, 1, 6, 1, 9, { 'top' })
    local changed = vim.wait(30000, function() return table.concat(findings(), '\n') ~= before end, 50)
    write_state('edited')
    vim.cmd('silent write ' .. vim.fn.fnameescape(out .. '/saved.txt'))
    vim.cmd((came and changed) and 'qa!' or 'cquit 2')
  end,
})
