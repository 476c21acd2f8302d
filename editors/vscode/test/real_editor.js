// The packaged extension inside a real VS Code: code-server (as
// scripts/code-server.sh installs it) with velmora.vsix installed in a user
// data and extensions folder of the test's own, a copy of the demo with
// planted faults opened, and its web page driven by Debian's headless chromium
// as an author would: the findings in the Problems panel, hover, go to the
// label, a quick fix, rename, completion, the three panels side by side
// following edits and the cursor, a play by clicks and keys in a pane it fits,
// a report's link, Play from Here on a label, a dark theme, a panel moved by
// the author staying there, and a velmora.checkPath that names no program.
// Every request the page makes is recorded, and one to any host but this
// machine fails the test, as does any that code-server itself sends through
// the proxy it is given. Screenshots go to OUTPUT_FOLDER (real-*.png).
//
//     node test/real_editor.js CODE_SERVER VELMORA_CHECK VSIX OUTPUT_FOLDER
const child_process = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

const [code_server, velmora_check, vsix, output] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!output) {
  console.error('usage: node test/real_editor.js CODE_SERVER VELMORA_CHECK VSIX OUTPUT_FOLDER');
  process.exit(2);
}
const browser_path = process.env.VELMORA_CHROMIUM || '/usr/bin/chromium';
const demo = path.join(__dirname, '..', '..', '..', 'examples', 'demo');
// The whole drive, start to end, is bounded; each wait in it is bounded too.
const whole_ms = 300000;
const wait_ms = 20000;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-real-editor-'));
const processes = [];
let browser = null;

function fail_now(message) {
  console.error(`real editor: ${message}`);
  cleanup();
  process.exit(1);
}

function cleanup() {
  for (const child of processes) {
    // Each was started as its own process group: its children end with it.
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch (error) {
      // already gone
    }
  }
  fs.rmSync(work, { recursive: true, force: true });
}

// The demo with faults an author makes: in the scene tea, a picture that is
// not there (an error that a play meets on the way through the choice
// お茶にする) and a keyword misspelt (a warning with a quick fix).
function make_workspace(name, settings) {
  const folder = path.join(work, name);
  fs.cpSync(demo, folder, { recursive: true });
  const script = path.join(folder, 'scenario.txt');
  const lines = fs.readFileSync(script, 'utf8').split('\n');
  const tea = lines.indexOf('## tea');
  if (tea < 0 || lines[tea + 1] !== '#putChar mio.png C') fail_now('the demo no longer has the scene tea as this test plants faults in');
  lines[tea + 1] = '#putChar mia.png C';
  const jump = lines.indexOf('#jump finale', tea);
  if (jump < 0) fail_now('the demo no longer has #jump finale after ## tea');
  lines[jump] = '#jmup finale';
  fs.writeFileSync(script, lines.join('\n'));
  if (settings) {
    fs.mkdirSync(path.join(folder, '.vscode'));
    fs.writeFileSync(path.join(folder, '.vscode', 'settings.json'), JSON.stringify(settings, null, 2));
  }
  return { folder, script };
}

// velmora-check's own findings on the folder, as `file:line:column: kind: message`.
function findings(folder) {
  const run = child_process.spawnSync(velmora_check, [folder], { encoding: 'utf8' });
  return run.stdout
    .split('\n')
    .map((line) => /^.*scenario\.txt:(\d+):(\d+): (error|warning): (.*)$/.exec(line))
    .filter(Boolean)
    .map((m) => ({ line: Number(m[1]), column: Number(m[2]), kind: m[3], message: m[4] }));
}

function free_port() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// code-server and its extension host send what they ask of other hosts
// through the proxy their environment names: here one that answers nothing
// and notes each host asked for, so that an attempt off the machine by the
// server itself fails the test too.
const proxied = [];
function start_tripwire_proxy() {
  return new Promise((resolve) => {
    const server = net.createServer((socket) => {
      socket.once('data', (data) => {
        const first = data.toString('latin1').split('\r\n')[0];
        proxied.push(first);
        socket.destroy();
      });
      socket.on('error', () => {});
    });
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

function run_code_server(args, env, log_name) {
  const log = fs.openSync(path.join(work, log_name), 'w');
  const child = child_process.spawn(code_server, args, { env, detached: true, stdio: ['ignore', log, log] });
  processes.push(child);
  return child;
}

async function wait_for_port(port, child) {
  const until = Date.now() + wait_ms;
  while (Date.now() < until) {
    if (child.exitCode !== null) fail_now(`code-server ended with status ${child.exitCode} (its log: ${path.join(work, 'code-server.log')})`);
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => {
        socket.end();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  fail_now(`code-server did not listen on 127.0.0.1:${port} within ${wait_ms / 1000} s`);
}


// The user settings: the built velmora-check, and nothing that would ask a
// host elsewhere (telemetry, updates, experiments, the extension gallery's
// recommendations, npm's type packages).
function user_settings(check_path) {
  return {
    'velmora.checkPath': check_path,
    'security.workspace.trust.enabled': false,
    'telemetry.telemetryLevel': 'off',
    'update.mode': 'none',
    'extensions.autoCheckUpdates': false,
    'extensions.autoUpdate': false,
    'extensions.ignoreRecommendations': true,
    'workbench.enableExperiments': false,
    'workbench.settings.enableNaturalLanguageSearch': false,
    'typescript.disableAutomaticTypeAcquisition': true,
    'npm.fetchOnlinePackageInfo': false,
    'git.enabled': false,
    'workbench.startupEditor': 'none',
    'workbench.tips.enabled': false,
    'workbench.colorTheme': 'Default Light Modern',
    'editor.hover.delay': 300,
    'editor.minimap.enabled': false,
    'files.autoSave': 'off',
    'window.commandCenter': false,
  };
}

// Requests the page and its frames make, and the hosts they went to; a host
// other than this machine's is a failure.
const loopback = new Set(['127.0.0.1', 'localhost', '[::1]']);
// A panel's files have addresses on a host of their own name, which the
// panel's service worker answers from the extension's folder (through this
// machine's code-server): those never reach the network, and are let be.
const off_machine = new Map(); // request → its address
let requests = 0;
function off_host(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch (error) {
    return true;
  }
  if (['data:', 'blob:', 'about:', 'vscode-webview:', 'vscode-file:', 'chrome-extension:'].includes(parsed.protocol)) return false;
  return !loopback.has(parsed.hostname);
}
function record(request) {
  requests += 1;
  if (off_host(request.url())) off_machine.set(request, request.url());
}
function answered(response) {
  if (response.fromServiceWorker()) off_machine.delete(response.request());
}
// The context sees the pages' requests; their web sockets, each page its own.
function watch_sockets(page) {
  page.on('websocket', (socket) => {
    requests += 1;
    if (off_host(socket.url().replace(/^ws/, 'http'))) off_machine.set(socket, socket.url());
  });
}

const failures = [];
let shots = 0;

// check NAME, ACTION: one of the drive's checks; its failure is noted with a
// screenshot, and the drive goes on with the next.
async function check(page, name, action) {
  const started = Date.now();
  try {
    await action();
    console.log(`ok: ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    const shot = path.join(output, `real-failed-${++shots}.png`);
    await page.screenshot({ path: shot }).catch(() => {});
    failures.push(`${name}: ${String(error.message || error).split('\n')[0]} (screenshot ${shot})`);
    console.log(`FAILED: ${name}: ${error.message || error}`);
    await page.keyboard.press('Escape').catch(() => {});
  }
}

// Waits until `probe` answers something other than null or false, at most `ms`.
async function until(what, probe, ms = wait_ms) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    last = await probe();
    if (last !== null && last !== undefined && last !== false) return last;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms / 1000} s`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The editor's cursor as its status bar shows it: {line, column}, from 1.
async function cursor(page) {
  const text = await page.locator('[id="status.editor.selection"]').innerText({ timeout: wait_ms });
  const m = /Ln (\d+), Col (\d+)/.exec(text);
  return m ? { line: Number(m[1]), column: Number(m[2]) } : null;
}

async function run_command(page, title) {
  await page.keyboard.press('F1');
  const input = page.locator('.quick-input-widget input.input');
  await input.waitFor({ state: 'visible', timeout: wait_ms });
  await input.fill(`>${title}`);
  const item = page.locator('.quick-input-list .monaco-list-row', { hasText: title }).first();
  await item.waitFor({ state: 'visible', timeout: wait_ms });
  await page.keyboard.press('Enter');
  await page.locator('.quick-input-widget').waitFor({ state: 'hidden', timeout: wait_ms });
}

// The line (from 1) of the scenario editor's cursor, as its line numbers
// show it, whichever part of the workbench has the focus.
async function cursor_line(page) {
  const number = page.locator('.monaco-editor .line-numbers.active-line-number').first();
  return Number(await number.innerText({ timeout: wait_ms }));
}

// Puts the cursor on line `line` (from 1), `column` characters in.
async function go_to(page, line, column = 0) {
  // A click on the script's tab makes its editor the active one, wherever
  // the focus was (a panel's page takes the keys otherwise).
  await page.locator('.tabs-container .tab', { hasText: 'scenario.txt' }).first().click();
  await page.locator('[id="status.editor.selection"]').waitFor({ state: 'visible', timeout: wait_ms });
  await page.locator('.monaco-editor textarea').first().focus();
  const input = page.locator('.quick-input-widget input.input');
  let asked = 0;
  await until('the line to go to asked for', async () => {
    if (await input.isVisible()) return true;
    if (asked++ % 10 === 0) await page.keyboard.press('Control+g');
    return false;
  });
  await input.fill(`:${line}:${column + 1}`);
  await page.keyboard.press('Enter');
  await until(`the cursor at line ${line}`, async () => {
    const at = await cursor(page);
    return at && at.line === line && at.column === column + 1;
  });
}

// Saves the editor's text (again, while an edit is still on its way) until
// the file holds what `expect_text` looks for.
async function save(page, file, expect_text) {
  let pressed = 0;
  return until(`${path.basename(file)} saved`, async () => {
    if (pressed++ % 10 === 0) await page.keyboard.press('Control+s');
    const text = fs.readFileSync(file, 'utf8');
    return expect_text(text) ? text : null;
  });
}

// The lines of the logs under `folder` that match `pattern`.
function log_lines(folder, pattern) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !entry.name.endsWith('.log')) continue;
    const file = path.join(entry.path || entry.parentPath, entry.name);
    found.push(...fs.readFileSync(file, 'utf8').split('\n').filter((line) => pattern.test(line)));
  }
  return found;
}

// The frame of a panel's page: the one whose body is of class `kind`.
async function panel_frame(page, kind) {
  return until(`the ${kind} panel's page`, async () => {
    for (const frame of page.frames()) {
      if (frame.isDetached()) continue;
      const is_it = await frame.evaluate((k) => Boolean(document.body && document.body.classList.contains(k)), kind).catch(() => false);
      if (is_it) return frame;
    }
    return null;
  });
}

const text_of = (frame, selector) => frame.locator(selector).first().innerText({ timeout: wait_ms });

async function start_editor(settings_check_path, proxy_port) {
  const user_data = path.join(work, 'user-data');
  const extensions = path.join(work, 'extensions');
  fs.mkdirSync(path.join(user_data, 'User'), { recursive: true });
  fs.writeFileSync(path.join(user_data, 'User', 'settings.json'), JSON.stringify(user_settings(settings_check_path), null, 2));
  const port = await free_port();
  const config = path.join(work, 'config.yaml');
  fs.writeFileSync(config, `bind-addr: 127.0.0.1:${port}\nauth: none\ncert: false\n`);
  // Everything code-server keeps goes under the test's folder, not in ~.
  const env = {
    ...process.env,
    HOME: path.join(work, 'home'),
    XDG_CONFIG_HOME: path.join(work, 'home', '.config'),
    XDG_DATA_HOME: path.join(work, 'home', '.local', 'share'),
    EXTENSIONS_GALLERY: '{"serviceUrl":""}',
    HTTP_PROXY: `http://127.0.0.1:${proxy_port}`,
    HTTPS_PROXY: `http://127.0.0.1:${proxy_port}`,
    http_proxy: `http://127.0.0.1:${proxy_port}`,
    https_proxy: `http://127.0.0.1:${proxy_port}`,
    NO_PROXY: '127.0.0.1,localhost',
    no_proxy: '127.0.0.1,localhost',
  };
  const common = ['--config', config, '--user-data-dir', user_data, '--extensions-dir', extensions];
  const install = child_process.spawnSync(code_server, [...common, '--install-extension', vsix], {
    env,
    encoding: 'utf8',
    timeout: wait_ms * 3,
  });
  if (install.status !== 0) fail_now(`--install-extension ${vsix} failed: ${(install.stderr || install.stdout || '').trim()}`);
  const child = run_code_server(
    [...common, '--auth', 'none', '--bind-addr', `127.0.0.1:${port}`, '--disable-telemetry', '--disable-update-check',
      '--disable-workspace-trust', '--disable-getting-started-override', '--ignore-last-opened'],
    env,
    'code-server.log',
  );
  await wait_for_port(port, child);
  return { port, user_data };
}

// Opens `folder` in the workbench, and its scenario.txt in an editor.
async function open_workbench(page, port, folder) {
  await page.goto(`http://127.0.0.1:${port}/?folder=${encodeURIComponent(folder)}`, { timeout: wait_ms });
  await page.locator('.monaco-workbench').waitFor({ state: 'visible', timeout: wait_ms });
  await page.locator('.explorer-folders-view, .explorer-viewlet').first().waitFor({ state: 'attached', timeout: wait_ms });
  await page.keyboard.press('Control+p');
  const input = page.locator('.quick-input-widget input.input');
  await input.waitFor({ state: 'visible', timeout: wait_ms });
  await input.fill('scenario.txt');
  await page.locator('.quick-input-list .monaco-list-row', { hasText: 'scenario.txt' }).first().waitFor({ timeout: wait_ms });
  await page.keyboard.press('Enter');
  await page.locator('.monaco-editor .view-lines').first().waitFor({ state: 'visible', timeout: wait_ms });
  await page.locator('.monaco-editor textarea').first().focus();
}

async function main() {
  fs.mkdirSync(output, { recursive: true });
  const real = make_workspace('demo');
  const missing = make_workspace('missing', { 'velmora.checkPath': path.join(work, 'no-such-folder', 'velmora-check') });
  const expected = findings(real.folder);
  // The demo is clean: the findings are the two planted ones.
  if (expected.map((f) => f.kind).join() !== 'error,warning') {
    fail_now(`the planted faults did not give one error and one warning: ${JSON.stringify(expected)}`);
  }
  const tripwire = await start_tripwire_proxy();
  const { port, user_data } = await start_editor(velmora_check, tripwire.address().port);
  browser = await chromium.launch({
    executablePath: browser_path,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--lang=en-US'],
  });
  const context = await browser.newContext({ viewport: { width: 1600, height: 900 }, locale: 'en-US' });
  context.on('request', record);
  context.on('response', answered);
  const page = await context.newPage();
  watch_sockets(page);
  await open_workbench(page, port, real.folder);
  const lines = fs.readFileSync(real.script, 'utf8').split('\n');
  const line_of = (text) => {
    const at = lines.indexOf(text);
    if (at < 0) fail_now(`the planted demo has no line ${text}`);
    return at + 1;
  };
  // The scene tea is renamed below.
  const tea = line_of('## tea');

  await check(page, 'the findings in the Problems panel', async () => {
    await page.keyboard.press('Control+Shift+m');
    const panel = page.locator('.markers-panel');
    await panel.waitFor({ state: 'visible', timeout: wait_ms });
    for (const finding of expected) {
      await until(`"${finding.message}" in the Problems panel`, async () => {
        const rows = await panel.locator('.monaco-list-row').allInnerTexts();
        return rows.some((row) => row.includes(finding.message) && row.includes(`[Ln ${finding.line}, Col ${finding.column}]`));
      });
    }
    await page.screenshot({ path: path.join(output, 'real-problems.png') });
    await page.locator('.monaco-editor textarea').first().focus();
  });


  await check(page, 'a hover on a text line says how much of the message box it fills', async () => {
    await go_to(page, 4, 3);
    await page.keyboard.press('Control+k');
    await page.keyboard.press('Control+i');
    await page.locator('.monaco-hover', { hasText: "this text fills 2 of the message box's 5 lines" }).first()
      .waitFor({ state: 'visible', timeout: wait_ms });
    await page.keyboard.press('Escape');
  });

  await check(page, 'F12 on a jump goes to its label', async () => {
    await go_to(page, line_of('#jump park'), '#jump '.length + 1);
    await page.keyboard.press('F12');
    await until('the cursor on ## park', async () => (await cursor_line(page)) === line_of('## park'));
  });

  const jmup = line_of('#jmup finale');
  await check(page, 'the quick fix writes #jump for #jmup', async () => {
    await go_to(page, jmup, 2);
    // The editor may ask for the line's actions before it has the line's
    // findings back, and then says it has none: ask again, as an author would.
    const fix = page.locator('.action-widget .monaco-list-row', { hasText: '#jump' }).first();
    await until('the quick fix offered', async () => {
      await page.keyboard.press('Control+.');
      try {
        await fix.waitFor({ state: 'visible', timeout: 2000 });
        return true;
      } catch (error) {
        await page.keyboard.press('Escape');
        return false;
      }
    });
    await until('the fix chosen', async () => {
      if ((await page.locator('.action-widget .monaco-list-row.focused', { hasText: '#jump' }).count()) === 1) return true;
      await page.keyboard.press('ArrowDown');
      return false;
    });
    await page.keyboard.press('Enter');
    const text = await save(page, real.script, (t) => t.split('\n')[jmup - 1] === '#jump finale');
    if (text.includes('#jmup')) throw new Error('the misspelt keyword is still there');
    await until('the warning gone from the Problems panel', async () =>
      !(await page.locator('.markers-panel').innerText()).includes('#jmup'));
  });

  await check(page, 'F2 renames a label and the choice that leads to it', async () => {
    await go_to(page, line_of('## tea'), 4);
    await page.keyboard.press('F2');
    const input = page.locator('.rename-box input');
    await input.waitFor({ state: 'visible', timeout: wait_ms });
    await input.fill('ocha');
    await page.keyboard.press('Enter');
    const text = await save(page, real.script, (t) => t.includes('## ocha'));
    const renamed = text.split('\n');
    if (!renamed.includes('#branch 1 お茶にする ocha more') || renamed.includes('## tea')) {
      throw new Error(`the choice was not renamed with its label: ${JSON.stringify(renamed.filter((l) => l.includes('お茶')))}`);
    }
  });

  await check(page, 'completion after #jump offers the labels', async () => {
    await go_to(page, line_of('#end'), '#end'.length);
    await page.keyboard.press('Enter');
    await page.keyboard.type('#jump f');
    await page.keyboard.press('Control+Space');
    const item = page.locator('.suggest-widget .monaco-list-row', { hasText: 'finale' }).first();
    await item.waitFor({ state: 'visible', timeout: wait_ms });
    await page.keyboard.press('Enter');
    await save(page, real.script, (t) => t.trimEnd().endsWith('#end\n#jump finale'));
    // The line goes again, so that the script plays as before.
    await page.keyboard.press('Control+Shift+k');
    await page.keyboard.press('Backspace');
    await save(page, real.script, (t) => !t.includes('#end\n#jump'));
  });

  await check(page, 'the preview shows the line at the cursor and follows edits', async () => {
    const park_text = line_of('## park') + 2;
    await go_to(page, park_text, 0);
    await run_command(page, 'Velmora: Show Preview');
    const frame = await panel_frame(page, 'preview');
    await until(`the preview of line ${park_text}`, async () =>
      (await text_of(frame, '#caption')).startsWith(`line ${park_text},`) && (await frame.locator('#picture img').count()) === 1);
    const before = await frame.locator('#picture img').getAttribute('src');
    await go_to(page, park_text, 0);
    await page.keyboard.type('はい、');
    await until('a new picture after the edit', async () => {
      const image = frame.locator('#picture img');
      return (await image.count()) === 1 && (await image.getAttribute('src')) !== before;
    });
    await go_to(page, tea + 2, 0);
    await until('the preview following the cursor', async () => (await text_of(frame, '#caption')).startsWith(`line ${tea + 2},`));
    await page.screenshot({ path: path.join(output, 'real-preview.png') });
    await page.keyboard.press('Control+z');
    await save(page, real.script, (t) => !t.includes('はい、'));
  });

  await check(page, 'the story map shows the scenes, marks the cursor\'s and goes to a scene clicked', async () => {
    await go_to(page, line_of('## walk') + 1, 0);
    await run_command(page, 'Velmora: Show Story Map');
    const frame = await panel_frame(page, 'map');
    const scene = (name) => frame.locator('g.node', { hasText: name }).first();
    await until('the map\'s scenes', async () => (await frame.locator('g.node').count()) >= 5 && (await scene('finale').count()) === 1);
    await until('the cursor\'s scene marked', async () => (await frame.locator('g.node.here', { hasText: 'walk' }).count()) === 1);
    // The map opens beside the preview, not over it: each is the tab on
    // view in a group of its own.
    await until('the preview and the map on view together', async () => {
      const on_view = await page.locator('.editor-group-container .tab.active').allInnerTexts();
      return ['Velmora Preview', 'Velmora Story Map'].every((title) => on_view.some((tab) => tab.includes(title)));
    });
    await scene('finale').click();
    await until('the cursor on ## finale', async () => (await cursor_line(page)) === line_of('## finale'));
    // An edit draws the map again: a rename shows there.
    await go_to(page, line_of('## walk'), 4);
    await page.keyboard.press('F2');
    await page.locator('.rename-box input').fill('sanpo');
    await page.keyboard.press('Enter');
    await until('the renamed scene on the map', async () => (await scene('sanpo').count()) === 1);
    await page.screenshot({ path: path.join(output, 'real-map.png') });
    await page.keyboard.press('Control+z');
    await save(page, real.script, (t) => t.includes('## walk'));
  });

  // The panels take the height the Problems panel had.
  await page.keyboard.press('Control+j');
  await page.locator('.markers-panel').waitFor({ state: 'hidden', timeout: wait_ms });
  const tea_picture = line_of('#putChar mia.png C');
  await check(page, 'a play by clicks and keys, with the report on its way linked to its line', async () => {
    await go_to(page, 1, 0);
    await run_command(page, 'Velmora: Play from the Start');
    const frame = await panel_frame(page, 'play');
    const caption = () => text_of(frame, '#caption');
    await until('the first screen', async () => (await frame.locator('#window img').count()) === 1);
    const first = await caption();
    // A click on the message box goes on, as in the player.
    const box = await frame.locator('#window img').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.85);
    await until('the screen after a click', async () => (await caption()) !== first);
    // Space on the window goes on; at the choice, 1 takes the first.
    await frame.locator('#window').focus();
    for (let i = 0; i < 8 && (await frame.locator('#window button.choice').count()) === 0; ++i) {
      const shown = await caption();
      await page.keyboard.press('Space');
      await until('the screen after Space', async () => (await caption()) !== shown);
    }
    await until('the choice buttons', async () => (await frame.locator('#window button.choice').count()) === 2);
    // The window is scaled down to its pane, which it fills, and the page
    // does not scroll sideways.
    const fit = await frame.evaluate(() => ({
      pane: document.documentElement.clientWidth,
      page: document.documentElement.scrollWidth,
      picture: document.querySelector('#window img').getBoundingClientRect().width,
    }));
    if (!(fit.page <= fit.pane && fit.picture <= fit.pane && fit.picture < 900)) {
      throw new Error(`the window does not fit its pane: ${JSON.stringify(fit)}`);
    }
    // The editor's cursor follows the play, and the preview the cursor.
    const choice_line = line_of('#branch 2 散歩する walk more') + 1;
    await until(`the cursor on line ${choice_line}`, async () => (await cursor_line(page)) === choice_line);
    const preview = await panel_frame(page, 'preview');
    await until(`the preview of line ${choice_line}`, async () => (await text_of(preview, '#caption')).startsWith(`line ${choice_line},`));
    await page.screenshot({ path: path.join(output, 'real-play.png') });
    // A click where the scaled window shows the first button chooses it.
    const first_button = await frame.locator('#window button.choice', { hasText: 'お茶にする' }).boundingBox();
    await page.mouse.click(first_button.x + first_button.width / 2, first_button.y + first_button.height / 2);
    const link = frame.locator('#report_list a', { hasText: 'mia.png' }).first();
    await link.waitFor({ state: 'visible', timeout: wait_ms });
    // The editor's cursor follows the play.
    await until('the cursor on the line shown', async () => (await cursor_line(page)) > tea);
    await go_to(page, 1, 0);
    await link.click();
    await until(`the cursor on line ${tea_picture}`, async () => (await cursor_line(page)) === tea_picture);
  });

  await check(page, 'Play from Here on a label line starts at the first stop after it', async () => {
    const park = line_of('## park');
    // The scene's #back, then its first text line: where a play stops.
    const stop = park + 2;
    await go_to(page, park, 0);
    await run_command(page, 'Velmora: Play from Here');
    const frame = await panel_frame(page, 'play');
    await until('the play from the scene', async () =>
      (await text_of(frame, '#caption')).startsWith(`Playing from line ${stop}, the first stop after line ${park}: line ${stop}`));
  });

  await check(page, 'an edit ends the play and offers to play again', async () => {
    const frame = await panel_frame(page, 'play');
    await go_to(page, 1, 0);
    await page.keyboard.type('#');
    const again = frame.locator('#again');
    await again.waitFor({ state: 'visible', timeout: wait_ms });
    await page.keyboard.press('Control+z');
    await save(page, real.script, (t) => t.startsWith('# Velmora'));
  });

  await check(page, 'a dark theme reaches the panels', async () => {
    await page.keyboard.press('Control+k');
    await page.keyboard.press('Control+t');
    const input = page.locator('.quick-input-widget input.input');
    await input.waitFor({ state: 'visible', timeout: wait_ms });
    await input.fill('Dark Modern');
    await page.locator('.quick-input-list .monaco-list-row', { hasText: 'Dark Modern' }).first().waitFor({ timeout: wait_ms });
    await page.keyboard.press('Enter');
    await until('the workbench dark', () => page.locator('.monaco-workbench.vs-dark').count());
    for (const kind of ['preview', 'map', 'play']) {
      const frame = await panel_frame(page, kind);
      await until(`the ${kind} panel dark`, () => frame.evaluate(() => document.body.classList.contains('vscode-dark')));
    }
    await page.screenshot({ path: path.join(output, 'real-dark.png') });
  });

  await check(page, 'a panel the author moved is shown where it was put', async () => {
    const group_of = async (title) => {
      const group = page.locator('.editor-group-container', { has: page.locator('.tab', { hasText: title }) });
      return (await group.count()) === 1 ? (await group.boundingBox()).x : null;
    };
    // The preview's tab dragged into the script's group, as an author drags
    // it, and asked for again there: it stays with the script.
    const tab = await page.locator('.tabs-container .tab', { hasText: 'Velmora Preview' }).first().boundingBox();
    const script_group = await page
      .locator('.editor-group-container', { has: page.locator('.tab', { hasText: 'scenario.txt' }) })
      .boundingBox();
    await page.mouse.move(tab.x + tab.width / 2, tab.y + tab.height / 2);
    await page.mouse.down();
    await page.mouse.move(script_group.x + script_group.width / 2, script_group.y + script_group.height / 2, { steps: 10 });
    await page.mouse.up();
    await until('the preview in the script\'s group', async () => (await group_of('Velmora Preview')) === (await group_of('scenario.txt')));
    await go_to(page, 1, 0);
    await run_command(page, 'Velmora: Show Preview');
    await until('the preview on view', async () =>
      (await page.locator('.editor-group-container .tab.active', { hasText: 'Velmora Preview' }).count()) === 1);
    if ((await group_of('Velmora Preview')) !== (await group_of('scenario.txt'))) {
      throw new Error('the preview left the group it was moved to');
    }
  });

  // A velmora.checkPath that names no program (the folder's own setting),
  // in a window of its own: the author is told, and the editor goes on.
  const second = await context.newPage();
  watch_sockets(second);
  await check(second, 'a velmora.checkPath that names no program is told', async () => {
    await open_workbench(second, port, missing.folder);
    const notice = second.locator('.notification-toast', { hasText: 'velmora.checkPath' });
    await notice.waitFor({ state: 'visible', timeout: wait_ms });
    if ((await second.locator('.notification-toast').count()) !== 1) throw new Error('more than one notice');
    const said = (await notice.locator('.notification-list-item-message').innerText()).trim();
    // The panels say the same in their one line, and no dialog stops the author.
    await run_command(second, 'Velmora: Play from the Start');
    const play = await panel_frame(second, 'play');
    await until('the play panel\'s line', async () => (await text_of(play, '#caption')) === said);
    if ((await second.locator('.monaco-dialog-box').count()) > 0) throw new Error('a dialog opened');
    await second.screenshot({ path: path.join(output, 'real-missing.png') });
    // The extension itself started, whatever the program: its activation did not fail.
    const failed = log_lines(path.join(user_data, 'logs'), /Activating extension .?velmora\.velmora.? failed/);
    if (failed.length > 0) throw new Error(`the extension's activation failed: ${failed[0]}`);
    await notice.locator('.monaco-button', { hasText: 'Open Setting' }).click();
    await second.locator('.settings-editor .setting-item-contents', { hasText: 'Check Path' }).first()
      .waitFor({ state: 'visible', timeout: wait_ms });
  });
}

const watchdog = setTimeout(() => fail_now(`the drive took more than ${whole_ms / 1000} s`), whole_ms);
main()
  .then(async () => {
    clearTimeout(watchdog);
    if (browser) await browser.close().catch(() => {});
    console.log(`${requests} requests, ${off_machine.size} of them off this machine; ${proxied.length} asked of the proxy`);
    for (const url of off_machine.values()) failures.push(`a request off this machine: ${url}`);
    for (const line of proxied) failures.push(`code-server asked the proxy: ${line}`);
    for (const failure of failures) console.error(`real editor: ${failure}`);
    cleanup();
    process.exit(failures.length === 0 ? 0 : 1);
  })
  .catch((error) => fail_now(error.stack || String(error)));
