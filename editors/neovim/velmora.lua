-- velmora-check's findings, labels and completion in Neovim (0.7 and later):
-- put this file in ~/.config/nvim/plugin/ or source it from init.lua. Every
-- buffer named scenario.txt gets a language server of its own, started in
-- the file's folder, where the pictures are looked up.
local command = { vim.env.VELMORA_CHECK or 'velmora-check', '--lsp' }

vim.api.nvim_create_autocmd({ 'BufReadPost', 'BufNewFile' }, {
  pattern = 'scenario.txt',
  callback = function(args)
    local client = vim.lsp.start_client({
      name = 'velmora',
      cmd = command,
      root_dir = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(args.buf), ':p:h'),
    })
    if client then
      vim.lsp.buf_attach_client(args.buf, client)
    end
  end,
})
