-- velmora-check's findings, labels and completion in Neovim (0.7 and later):
-- put this file in ~/.config/nvim/plugin/ or source it from init.lua. Each
-- folder with a scenario.txt open gets one language server, started in that
-- folder (where the pictures are looked up); the folder's buffers share it,
-- reloading one (:e!) keeps it, and it stops once the last of them is deleted
-- or wiped out. Neovim 0.7 has no vim.lsp.start to reuse a client, so the
-- servers are kept here.
local command = { vim.env.VELMORA_CHECK or 'velmora-check', '--lsp' }

-- The setup's own messages in the language of Neovim's messages (v:lang):
-- Japanese where it starts with "ja", English otherwise. Each is written in
-- English, with %1, %2, ... for what is put in; the language server's own
-- texts come in the language it was started in.
local japanese = {
  ['line %1: %2'] = '%1行目：%2',
  ['line %1, after 1 press'] = '%1行目、クリック1回の後',
  ['line %1, after %2 presses'] = '%1行目、クリック%2回の後',
  ['line %1, after 1 press and the choice %2'] = '%1行目、クリック1回で選択肢「%2」を選んだ後',
  ['line %1, after %2 presses and the choice %3'] = '%1行目、クリック%2回で選択肢「%3」を選んだ後',
  ['line %1, after %2 presses and the choices %3'] = '%1行目、クリック%2回で選択肢（%3）を選んだ後',
  ['%1, %2'] = '%1、%2',
  ['%1: %2'] = '%1：%2',
  ['this buffer is not a scenario.txt served by velmora-check'] = 'このバッファーはvelmora-checkが扱うscenario.txtではありません。',
  ['cannot write %1: %2'] = '%1に書き込めません：%2',
  ['no map'] = 'マップがありません。',
  ["Graphviz's dot is not installed; the map's DOT is in %1"] = 'Graphvizのdotがインストールされていません。マップのDOTは%1にあります。',
  ['dot could not draw %1'] = 'dotは%1を描けませんでした。',
  ['the story map: %1'] = 'マップ：%1',
  ["The window at the cursor's line, as a PNG file"] = 'カーソルの行のウィンドウをPNGファイルに書き出します',
  ['The story map as an SVG file (needs Graphviz)'] = 'マップをSVGファイルに書き出します（Graphvizが必要です）',
}

-- v:lang as a language tag ("ja_JP.UTF-8" -> "ja-JP"); nil for "C" and
-- "POSIX", where the server takes the system's.
local function editor_locale()
  local tag = (vim.v.lang or ''):gsub('[.@].*$', ''):gsub('_', '-')
  if tag == '' or tag == 'C' or tag == 'POSIX' then
    return nil
  end
  return tag
end

local function text(message, ...)
  local lang = (vim.v.lang or ''):lower()
  local template = lang:sub(1, 2) == 'ja' and japanese[message] or message
  local args = { ... }
  return (template:gsub('%%(%d+)', function(n)
    local value = args[tonumber(n)]
    return value ~= nil and tostring(value) or '%' .. n
  end))
end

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
    -- The server speaks the language of Neovim's messages, as it takes an
    -- editor's display language: "ja_JP.UTF-8" is sent as "ja-JP".
    before_init = function(params)
      params.locale = editor_locale()
    end,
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

-- The player ends a line at LF, CRLF or a lone CR (as old Macs wrote them).
-- Neovim ends lines only where its 'fileformat' does and keeps any other CR
-- in a line, where the server, which reads the text as the player does, sees
-- a line end: the two would count lines apart. Such a buffer is given the
-- player's lines once read, with no undo step and still unmodified. A file
-- with lone CRs alone keeps them ('fileformat' "mac"); another is written
-- with its 'fileformat''s line ends.
local function lines_as_the_player_reads(buffer)
  local lines = vim.api.nvim_buf_get_lines(buffer, 0, -1, false)
  local dos = vim.bo[buffer].fileformat == 'dos'
  local split, found = {}, false
  for i, line in ipairs(lines) do
    if line:find('\r', 1, true) then
      found = true
      -- A CR at the end stood before the line's LF (one line end), or ended the file.
      if not dos or (i == #lines and not vim.bo[buffer].endofline) then
        line = (line:gsub('\r$', ''))
      end
      for part in (line .. '\r'):gmatch('(.-)\r') do
        table.insert(split, part)
      end
    else
      table.insert(split, line)
    end
  end
  if not found then
    return
  end
  local undolevels = vim.bo[buffer].undolevels
  vim.bo[buffer].undolevels = -1
  vim.api.nvim_buf_set_lines(buffer, 0, -1, false, split)
  if #lines == 1 and not vim.bo[buffer].endofline then
    vim.bo[buffer].fileformat = 'mac'
  end
  vim.bo[buffer].undolevels = undolevels
  vim.bo[buffer].modified = false
end

local group = vim.api.nvim_create_augroup('velmora', { clear = true })
vim.api.nvim_create_autocmd({ 'BufReadPost', 'BufNewFile' }, {
  group = group,
  pattern = 'scenario.txt',
  callback = function(args)
    lines_as_the_player_reads(args.buf)
    attach(args.buf)
  end,
})
vim.api.nvim_create_autocmd({ 'BufDelete', 'BufWipeout' }, {
  group = group,
  callback = function(args) let_go(args.buf) end,
})

-- The views of the open text (unsaved changes and all), as the language
-- server makes them:
--   :VelmoraShot [FILE.png]  the window when a play stops at the cursor's line
--   :VelmoraMap [FILE.svg]   the story map, drawn by Graphviz's dot
-- Each writes its file (a temporary one when none is named) and opens it with
-- the system's viewer: g:velmora_viewer, else xdg-open (open on macOS); an
-- empty g:velmora_viewer only writes.
local function viewer()
  if vim.g.velmora_viewer ~= nil then
    return vim.g.velmora_viewer
  end
  return vim.fn.has('mac') == 1 and 'open' or 'xdg-open'
end

local function show_file(path)
  local program = viewer()
  if program ~= '' then
    vim.fn.jobstart({ program, path }, { detach = true })
  end
end

local function say(message, level)
  vim.notify('velmora: ' .. message, level or vim.log.levels.INFO)
end

-- Neovim 0.7 has no base64 of its own.
local base64_values = {}
do
  local alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
  for i = 1, #alphabet do
    base64_values[alphabet:byte(i)] = i - 1
  end
end
local function from_base64(text)
  local out, bits, count = {}, 0, 0
  for i = 1, #text do
    local value = base64_values[text:byte(i)]
    if value then
      bits = bits * 64 + value
      count = count + 6
      if count >= 8 then
        count = count - 8
        local scale = 2 ^ count
        out[#out + 1] = string.char(math.floor(bits / scale))
        bits = bits % scale
      end
    end
  end
  return table.concat(out)
end

local function write_bytes(path, bytes)
  local file, why = io.open(path, 'wb')
  if not file then
    return false, why
  end
  file:write(bytes)
  file:close()
  return true
end

-- "line 23, after 8 presses and the choice お茶にする", or why no play stops there.
local function caption_of(answer)
  if answer.reason then
    -- The server's words start with the line's number, as --shot's do.
    local line, why = tostring(answer.reason):match('^(%d+):%s*(.*)$')
    return text('line %1: %2', line or answer.line + 1, why or answer.reason)
  end
  local inputs = answer.inputs or {}
  local choices = {}
  for _, input in ipairs(inputs) do
    if input.line >= 0 then
      table.insert(choices, input.caption)
    end
  end
  local line, count = answer.line + 1, #inputs
  if #choices > 1 then
    local list = choices[1]
    for i = 2, #choices do
      list = text('%1, %2', list, choices[i])
    end
    return text('line %1, after %2 presses and the choices %3', line, count, list)
  elseif #choices == 1 then
    if count == 1 then
      return text('line %1, after 1 press and the choice %2', line, choices[1])
    end
    return text('line %1, after %2 presses and the choice %3', line, count, choices[1])
  end
  if count == 1 then
    return text('line %1, after 1 press', line)
  end
  return text('line %1, after %2 presses', line, count)
end

-- Asks the buffer's server; `done` gets the result. Neovim sends the
-- buffer's changes before the request.
local function ask(method, params, done)
  local buffer = vim.api.nvim_get_current_buf()
  local server = servers[folder_of_buffer[buffer] or '']
  local client = server and vim.lsp.get_client_by_id(server.id)
  if not client then
    say(text('this buffer is not a scenario.txt served by velmora-check'), vim.log.levels.ERROR)
    return
  end
  params.textDocument = { uri = vim.uri_from_bufnr(buffer) }
  client.request(method, params, function(err, result)
    if err then
      say(err.message or tostring(err), vim.log.levels.ERROR)
    else
      done(result)
    end
  end, buffer)
end

local function target(given, suffix)
  if given ~= nil and given ~= '' then
    return vim.fn.fnamemodify(given, ':p')
  end
  return vim.fn.tempname() .. suffix
end

vim.api.nvim_create_user_command('VelmoraShot', function(opts)
  local path = target(opts.args, '.png')
  local line = vim.api.nvim_win_get_cursor(0)[1] - 1
  ask('velmora/shot', { position = { line = line, character = 0 } }, function(answer)
    if not answer.image then
      say(caption_of(answer), vim.log.levels.WARN)
      return
    end
    local ok, why = write_bytes(path, from_base64(answer.image))
    if not ok then
      say(text('cannot write %1: %2', path, tostring(why)), vim.log.levels.ERROR)
      return
    end
    say(text('%1: %2', caption_of(answer), path))
    show_file(path)
  end)
end, { nargs = '?', complete = 'file', desc = text("The window at the cursor's line, as a PNG file") })

vim.api.nvim_create_user_command('VelmoraMap', function(opts)
  local path = target(opts.args, '.svg')
  ask('velmora/map', {}, function(answer)
    if not answer.dot then
      say(answer.reason or text('no map'), vim.log.levels.WARN)
      return
    end
    local dot_file = vim.fn.fnamemodify(path, ':r') .. '.dot'
    write_bytes(dot_file, answer.dot)
    if vim.fn.executable('dot') ~= 1 then
      say(text("Graphviz's dot is not installed; the map's DOT is in %1", dot_file), vim.log.levels.WARN)
      return
    end
    vim.fn.jobstart({ 'dot', '-Tsvg', '-o', path, dot_file }, {
      on_exit = function(_, status)
        if status ~= 0 then
          say(text('dot could not draw %1', dot_file), vim.log.levels.ERROR)
          return
        end
        say(text('the story map: %1', path))
        show_file(path)
      end,
    })
  end)
end, { nargs = '?', complete = 'file', desc = text('The story map as an SVG file (needs Graphviz)') })
