// What the play panel decides without the editor or the page's elements:
// which input a key or a click gives, as the player's window takes them; the
// inputs, lines and reports of a play so far, undone by Back and Restart; the
// line a report names; the caption; and the line to play again from after an
// edit. Loaded by the extension and by the play panel's page.
(function (exports) {
  'use strict';

  // Whether the server's experimental capabilities offer velmora/play/*:
  // `"play": true`, a list of its methods, or the methods by name.
  function offers_play(experimental) {
    if (!experimental || typeof experimental !== 'object') return false;
    const play = experimental.play;
    if (play === true || (Array.isArray(play) && play.length > 0)) return true;
    if (play && typeof play === 'object' && Object.keys(play).length > 0) return true;
    return Boolean(experimental['velmora/play'] || experimental['velmora/play/start']);
  }

  const inside = (r, x, y) => r && x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;

  // The button under the point (x, y) of the picture: the one made last lies
  // in front.
  function button_at(buttons, x, y) {
    let found = null;
    for (const button of buttons || []) if (inside(button, x, y)) found = button;
    return found;
  }

  // Whether any of `button` lies on the window of `screen` ({width,
  // height}): the player's buttons from row 7 on stand below it, where no
  // click reaches them (keys and Tab still do).
  function button_shown(button, screen) {
    return button.x < screen.width && button.y < screen.height && button.x + button.width > 0 && button.y + button.height > 0;
  }

  // The input that a left click at (x, y) of the picture gives: the button
  // there is chosen; on the message box (`screen.box` where the server tells
  // it, else anywhere else on the picture) a press, only while a press goes on.
  function click_input(screen, x, y) {
    if (!(x >= 0 && y >= 0 && x < screen.width && y < screen.height)) return null;
    const button = button_at(screen.buttons, x, y);
    if (button) return { choice: button.row };
    const on_box = screen.box ? inside(screen.box, x, y) : x >= 0 && y >= 0 && x < screen.width && y < screen.height;
    return on_box && screen.advancing ? 'press' : null;
  }

  const go_on_keys = new Set([' ', 'Enter']);

  // What a key does, as the player's window takes it: `key` is a page's
  // keydown ({key, repeat, ctrlKey, altKey, metaKey}), `on_button` whether a
  // choice button has the focus. Answers {input, taken}: the input to give
  // (null for none) and whether the key is the play's (the page then keeps it
  // from scrolling). Space and Return go on while a press goes on, so never
  // while buttons are up; 1 to 9 choose in that row while buttons are up (the
  // server picks the button there, and answers a row with none with the same
  // screen); a held key counts once; a key with Ctrl, Alt or Meta is the
  // editor's. A focused button takes its own Space (the page's button presses
  // itself) and ignores Return.
  function key_input(key, screen, on_button) {
    const none = { input: null, taken: false };
    if (key.ctrlKey || key.altKey || key.metaKey) return none;
    if (/^[1-9]$/.test(key.key)) {
      const choosing = !key.repeat && (screen.buttons || []).length > 0;
      return { input: choosing ? { choice: Number(key.key) } : null, taken: true };
    }
    if (go_on_keys.has(key.key)) {
      if (on_button) return { input: null, taken: key.key === 'Enter' || key.repeat };
      return { input: !key.repeat && screen.advancing ? 'press' : null, taken: true };
    }
    return none;
  }

  // A play's way so far: one entry for each input given since it began (the
  // first for its first screen), each the line it stopped at and the reports
  // written on the way. `recorded` answers the way after `screen` came as the
  // answer to `input` ('start', 'press', 'back', 'restart' or {choice}). An
  // input that did nothing (a press while none goes on, Back at the first
  // screen) keeps the way; Back and Restart drop what they undo.
  function recorded(way, input, screen) {
    const entry = { line: screen.line, reports: screen.reports || [] };
    const count = typeof screen.inputs === 'number' ? screen.inputs : way.length;
    if (input === 'start') return [entry];
    if (count >= way.length) return [...way, entry];
    const kept = way.slice(0, count + 1);
    // Restart plays the way to the first screen again, with its reports.
    if (input === 'restart') kept[count] = entry;
    // Back tells what its replay met that the way did not (a picture gone since).
    else kept[count] = { line: screen.line, reports: [...kept[count].reports, ...(screen.reports || [])] };
    return kept;
  }

  // The lines the play stopped at so far, for the story map: the server's
  // own list where it gives one.
  function path_of(way, screen) {
    if (screen && Array.isArray(screen.path)) return screen.path;
    return way.map((entry) => entry.line).filter((line) => line >= 0);
  }

  function reports_of(way) {
    return way.flatMap((entry) => entry.reports);
  }

  // The 0-based line that a report ("scenario.txt:12: …", the file name as
  // the player was given it) names; null for one that names none.
  function report_line(report) {
    const match = /^(.*?):(\d+):/.exec(report);
    return match && match[1] !== '' ? Number(match[2]) - 1 : null;
  }

  const from_where = (start) => (start === null ? 'from the start' : `from line ${start + 1}`);

  // The line above the picture: where the play began and where it is;
  // `asked`, where the play was asked to start at a line before `start` that
  // plays pass over, says so.
  function play_caption(start, screen, asked) {
    const at = screen.line < 0 ? 'the start screen' : `line ${screen.line + 1}`;
    const count = screen.inputs || 0;
    const after = count === 0 ? '' : count === 1 ? ', after 1 input' : `, after ${count} inputs`;
    const from = typeof asked === 'number' && start !== null ? `from line ${start + 1}, the first stop after line ${asked + 1}` : from_where(start);
    return `Playing ${from}: ${at}${after}${screen.ended ? '; the story has ended' : ''}`;
  }

  // Where `line` (0-based) stands after the editor's `changes` (each
  // {range: {start: {line}, end: {line}}, text}, all against the text before
  // them): lines put in or taken out above it move it; a change that holds
  // it leaves it at the change's first line.
  function line_after_changes(line, changes) {
    let base = line;
    let moved_by = 0;
    const in_order = [...changes].sort((a, b) => a.range.start.line - b.range.start.line);
    for (const { range, text } of in_order) {
      const added = (text.match(/\r\n|\r|\n/g) || []).length;
      if (range.end.line < line) moved_by += added - (range.end.line - range.start.line);
      else if (range.start.line < line) base = range.start.line;
    }
    return Math.max(0, base + moved_by);
  }

  // The line to play again from once an edit ended the play: the line then
  // shown, moved with the edit; from the top where the start screen was shown.
  function again_from(shown_line, changes) {
    if (typeof shown_line !== 'number' || shown_line < 0) return null;
    return line_after_changes(shown_line, changes || []);
  }

  // The play panel's page between its head and its scripts (views.page_html
  // makes the rest): the caption with Back and Restart, the window, the note
  // of an ended play, and the reports.
  const page_body = [
    '<header><span id="caption">The play starts when the server answers.</span>',
    '<span class="tools"><button id="back" title="Undo the last input">Back</button>',
    '<button id="restart" title="Start again from where the play began">Restart</button></span></header>',
    '<main id="play">',
    '<div id="note" role="status" hidden><span id="note_text"></span> <button id="again"></button></div>',
    '<div id="window" tabindex="0" role="application" aria-label="The window"></div>',
    '<section id="reports"><h2 id="reports_title"></h2><ol id="report_list"></ol></section>',
    '</main>',
  ].join('\n');
  // The files the page loads, as paths in the extension.
  const page_scripts = [['playing.js'], ['media', 'play.js']];

  Object.assign(exports, {
    page_body,
    page_scripts,
    offers_play,
    button_at,
    button_shown,
    click_input,
    key_input,
    recorded,
    path_of,
    reports_of,
    report_line,
    play_caption,
    from_where,
    line_after_changes,
    again_from,
  });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.velmora_playing = {}));
