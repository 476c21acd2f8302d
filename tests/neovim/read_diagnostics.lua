-- Run as: nvim --headless -u read_diagnostics.lua scenario.txt
-- with VELMORA_NVIM_CONFIG naming the editor configuration to load and
-- VELMORA_NVIM_OUT the file to write the buffer's diagnostics to, one a line:
-- LINE:BYTE_COLUMN:SEVERITY:MESSAGE. Quits with status 2 when none arrive.
dofile(vim.env.VELMORA_NVIM_CONFIG)

vim.api.nvim_create_autocmd('VimEnter', {
  callback = function()
    local arrived = vim.wait(30000, function()
      return #vim.diagnostic.get(0) > 0
    end, 50)
    local rows = {}
    for _, d in ipairs(vim.diagnostic.get(0)) do
      table.insert(rows, string.format('%d:%d:%d:%s', d.lnum + 1, d.col, d.severity, d.message))
    end
    vim.fn.writefile(rows, vim.env.VELMORA_NVIM_OUT)
    vim.cmd(arrived and 'qa!' or 'cquit 2')
  end,
})
