// The panels' logic that needs no editor, under Node's own test runner.
const test = require('node:test');
const assert = require('node:assert');
const views = require('../views');
const server_check = require('../server_check');

test('the line to show for the cursor', () => {
  // [cursor line, line count, last line empty, shown line]
  const cases = [
    [0, 5, true, 0],
    [3, 5, true, 3],
    [4, 5, true, 3], // the empty line after the last line break
    [4, 5, false, 4], // a last line without a line break after it
    [9, 5, false, 4],
    [0, 1, true, 0], // an empty script
    [-1, 5, true, 0],
  ];
  for (const [line, count, empty, shown] of cases) {
    assert.strictEqual(views.line_to_show(line, count, empty), shown, `cursor on ${line} of ${count}`);
  }
});

// Timers that run only when told to.
function fake_timers() {
  let next = 1;
  const due = new Map();
  return {
    setTimeout: (f, ms) => {
      due.set(next, { f, ms });
      return next++;
    },
    clearTimeout: (id) => due.delete(id),
    pending: () => due.size,
    run_all: () => {
      const all = [...due.values()];
      due.clear();
      all.forEach(({ f }) => f());
    },
  };
}

test('a burst of calls runs the action once, with the last arguments', () => {
  const timers = fake_timers();
  const seen = [];
  const call = views.debounced((x) => seen.push(x), 150, timers);
  call(1);
  call(2);
  call(3);
  assert.strictEqual(timers.pending(), 1);
  timers.run_all();
  assert.deepStrictEqual(seen, [3]);
  call(4);
  timers.run_all();
  assert.deepStrictEqual(seen, [3, 4]);
});

test('a cancelled call does not run', () => {
  const timers = fake_timers();
  const seen = [];
  const call = views.debounced(() => seen.push('ran'), 150, timers);
  call();
  call.cancel();
  timers.run_all();
  assert.deepStrictEqual(seen, []);
});

test('the caption says which line and by which presses', () => {
  const press = { line: -1 };
  const tea = { line: 17, choice: 1, caption: 'お茶にする' };
  const walk = { line: 30, choice: 2, caption: '散歩する' };
  const cases = [
    [{ line: 41, inputs: [press, press, press, press, press, press, tea] }, 'line 42, after 7 presses and the choice お茶にする'],
    [{ line: 0, inputs: [press] }, 'line 1, after 1 press'],
    [{ line: 9, inputs: [press, tea, press, walk] }, 'line 10, after 4 presses and the choices お茶にする, 散歩する'],
    [
      { line: 6, reason: '7: no path from the top reaches this line' },
      'line 7: no path from the top reaches this line',
    ],
    [{ line: 6, reason: 'invalid UTF-8' }, 'line 7: invalid UTF-8'],
  ];
  for (const [answer, caption] of cases) assert.strictEqual(views.caption_of(answer), caption);
});

test('a scene or an end of the map takes the editor to its line; the start and a missing name do not', () => {
  const nodes = [
    { id: 'start', kind: 'start', line: -1 },
    { id: 'scene 12', kind: 'scene', line: 11 },
    { id: 'end 30', kind: 'end', line: 29 },
    { id: 'missing 1', kind: 'missing', line: -1 },
  ];
  const cases = [
    ['scene 12', 11],
    ['end 30', 29],
    ['start', null],
    ['missing 1', null],
    ['scene 99', null],
  ];
  for (const [id, line] of cases) assert.strictEqual(views.node_line(nodes, id), line, id);
});

test('a page loads only its own resources, and scripts only with the nonce', () => {
  for (const kind of ['preview', 'map']) {
    const html = views.page_html(kind, {
      csp_source: 'vscode-webview://abc',
      nonce: 'n0nce',
      style: 'vscode-webview://abc/media/panel.css',
      scripts: ['vscode-webview://abc/views.js', 'vscode-webview://abc/media/map.js'],
      title: 'T "quoted"',
    });
    const policy = html.match(/http-equiv="Content-Security-Policy" content="([^"]*)"/)[1];
    assert.match(policy, /default-src 'none'/);
    assert.match(policy, /script-src 'nonce-n0nce'(;|$)/);
    assert.doesNotMatch(html, /https?:/);
    const scripts = html.match(/<script[^>]*>/g);
    assert.strictEqual(scripts.length, 2);
    for (const tag of scripts) assert.match(tag, /nonce="n0nce"/);
    assert.match(html, /<title>T &quot;quoted&quot;<\/title>/);
  }
});

test('a new panel stands in a column of its own beside the editor', () => {
  // [the editor's column, the columns of the panels open, the new one's]
  const cases = [
    [1, [], 2],
    [1, [2], 3], // the preview beside the editor: the map beside it
    [1, [2, 3], 4],
    [1, [3], 2], // the author moved the map: its column stays its own
    [2, [1], 3],
    [undefined, [], 2],
    [8, [9], 9], // no tenth column
  ];
  for (const [editor, taken, column] of cases) assert.strictEqual(views.panel_column(editor, taken), column, `${editor} ${taken}`);
});

test('a velmora-check that cannot serve is one notice naming the setting', async () => {
  const ok_help = 'usage: velmora-check [FOLDER]\n       velmora-check --lsp    (a language server on stdin and stdout)\n';
  // [what the probe found, the notice's start, or null]
  const cases = [
    [{ error: { code: 'ENOENT', message: 'spawn velmora-check ENOENT' } }, 'No program "velmora-check" was found'],
    [{ error: { code: 'EACCES', message: 'spawn EACCES' } }, 'The program "velmora-check" could not be started (EACCES)'],
    [{ error: { code: null, killed: true, signal: 'SIGTERM' } }, 'The program "velmora-check" could not be started (it did not answer)'],
    [{ help: 'usage: velmora-check [FOLDER]\n' }, 'The program "velmora-check" is too old for this extension'],
    [{ help: ok_help }, null],
  ];
  for (const [found, notice] of cases) {
    const said = server_check.problem_of_probe('velmora-check', found);
    if (notice === null) assert.strictEqual(said, null);
    else assert.ok(said.startsWith(notice) && said.includes('velmora.checkPath') && !said.includes('spawn'), said);
  }
  // The panels need the views; the findings alone do not.
  const views_offered = { 'velmora/shot': true, 'velmora/map': true, 'velmora/play': true };
  assert.strictEqual(server_check.problem_of_capabilities('velmora-check', views_offered), null);
  for (const experimental of [undefined, {}, { 'velmora/map': true }]) {
    assert.match(server_check.problem_of_capabilities('velmora-check', experimental), /too old to show .* velmora\.checkPath/);
  }
  // Real programs: one that is not there, and one that is there but is no velmora-check.
  const missing = await server_check.probe('/no/such/folder/velmora-check');
  assert.strictEqual(missing.error.code, 'ENOENT');
  const node = await server_check.probe(process.execPath);
  assert.match(server_check.problem_of_probe(process.execPath, node), /too old/);
  assert.strictEqual(server_check.fill('{0} and {1}, not {2}', 'a', 'b'), 'a and b, not {2}');
});
