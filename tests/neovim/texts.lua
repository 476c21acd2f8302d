-- Run as: nvim --headless -u texts.lua with VELMORA_NVIM_CONFIG naming the
-- editor configuration. Every message the configuration gives to text(...)
-- has its Japanese entry with the same placeholders (%1, %2, ...), no entry
-- is left over, and each entry is Japanese, not the English left in place.
-- Writes the faults found, one a line, and quits with status 1 on any.
local source = table.concat(vim.fn.readfile(vim.env.VELMORA_NVIM_CONFIG), '\n')
local faults = {}

local function placeholders(message)
  local found = {}
  for n in message:gmatch('%%(%d+)') do
    table.insert(found, n)
  end
  table.sort(found)
  return table.concat(found, ' ')
end

local entries = {}
for quote, english, _, japanese in source:gmatch('\n%s*%[(["\'])(.-)%1%]%s*=%s*(["\'])(.-)%3,') do
  entries[english] = japanese
end

local used = {}
for call in source:gmatch('[^%w_]text%(([^\n]*)') do
  local _, message = call:match('^%s*(["\'])(.-)%1%s*[,)]')
  if message then
    used[message] = true
    if not entries[message] then
      table.insert(faults, string.format('"%s" has no Japanese entry', message))
    end
  elseif not call:match('^message,') then
    table.insert(faults, 'text() is given something other than one string literal: text(' .. call)
  end
end

local count = 0
for english, japanese in pairs(entries) do
  count = count + 1
  if not used[english] then
    table.insert(faults, string.format('"%s" is an entry no code uses', english))
  end
  if placeholders(english) ~= placeholders(japanese) then
    table.insert(faults, string.format('"%s" -> "%s" changes the placeholders', english, japanese))
  end
  -- Kana, kanji or full-width punctuation (all of them 3 bytes in UTF-8 from
  -- U+3000 on).
  if not japanese:find('[\227-\233]') and not japanese:find('\239\188') then
    table.insert(faults, string.format('"%s" -> "%s" is not Japanese', english, japanese))
  end
end
if count == 0 then
  table.insert(faults, 'no Japanese entries were found')
end

for _, fault in ipairs(faults) do
  io.stderr:write(fault .. '\n')
end
vim.cmd(#faults == 0 and 'qa!' or 'cquit 1')
