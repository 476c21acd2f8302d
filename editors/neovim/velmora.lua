-- velmora-check's findings, labels and completion in Neovim (0.7 and later):
-- put this file in ~/.config/nvim/plugin/ or source it from init.lua. Each
-- folder with a scenario.txt open gets one language server, started in that
-- folder (where the pictures are looked up); the folder's buffers share it,
-- reloading one (:e!) keeps it, and it stops once the last of them is deleted
-- or wiped out. Neovim 0.7 has no vim.lsp.start to reuse a client, so the
-- servers are kept here.
local command = { vim.env.VELMORA_CHECK or 'velmora-check', '--lsp' }

-- folder -> { id = client id, buffers = { [buffer] = true } }
local servers = {}
-- buffer -> the folder whose server it is attached to
local folder_of_buffer = {}

local function folder_of(buffer)
  return vim.fn.fnamemodify(vim.api.nvim_buf_get_name(buffer), ':p:h')
end

local function is_running(server)
  local client = server and vim.lsp.get_client_by_id(server.id)
  -- Called with the client, which later versions take as a method's self.
  return client ~= nil and not client.is_stopped(client)
end

-- The folder's server, started when it has none (or its server has gone).
local function server_for(folder)
  if is_running(servers[folder]) then
    return servers[folder]
  end
  local id = vim.lsp.start_client({
    name = 'velmora',
    cmd = command,
    root_dir = folder,
    on_exit = function(_, _, client_id)
      if servers[folder] and servers[folder].id == client_id then
        servers[folder] = nil
      end
    end,
  })
  if not id then
    return nil
  end
  servers[folder] = { id = id, buffers = {} }
  return servers[folder]
end

-- Takes the buffer off its folder's server, and stops that server when no
-- buffer is left on it.
local function let_go(buffer)
  local folder = folder_of_buffer[buffer]
  folder_of_buffer[buffer] = nil
  local server = folder and servers[folder]
  if not server then
    return
  end
  server.buffers[buffer] = nil
  if next(server.buffers) == nil then
    servers[folder] = nil
    -- Once the buffer is gone: a client stopped while a buffer is being
    -- wiped out clears the findings of that buffer after it has gone, an error.
    vim.schedule(function() vim.lsp.stop_client(server.id) end)
  end
end

local function attach(buffer)
  local folder = folder_of(buffer)
  if folder_of_buffer[buffer] ~= folder then
    let_go(buffer) -- renamed into another folder
  end
  local server = server_for(folder)
  if not server then
    return
  end
  server.buffers[buffer] = true
  folder_of_buffer[buffer] = folder
  vim.lsp.buf_attach_client(buffer, server.id)
end

local group = vim.api.nvim_create_augroup('velmora', { clear = true })
vim.api.nvim_create_autocmd({ 'BufReadPost', 'BufNewFile' }, {
  group = group,
  pattern = 'scenario.txt',
  callback = function(args) attach(args.buf) end,
})
vim.api.nvim_create_autocmd({ 'BufDelete', 'BufWipeout' }, {
  group = group,
  callback = function(args) let_go(args.buf) end,
})
