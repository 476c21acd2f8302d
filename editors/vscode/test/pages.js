// The panels' pages in a real browser: Debian's chromium, headless, loads
// each page with a stand-in for the editor's messaging API, is fed what the
// extension would feed it (the language server's answers on the demo's
// script, the map drawn by the WebAssembly Graphviz), and shows it. What the
// pages show is checked, and a screenshot of each is kept in OUTPUT_FOLDER.
//
//     node test/pages.js PATH_TO_VELMORA_CHECK OUTPUT_FOLDER
const assert = require('assert');
const child_process = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { chromium } = require('playwright-core');
const views = require('../views');

const extension_root = path.join(__dirname, '..');
const demo = path.join(extension_root, '..', '..', 'examples', 'demo');
const browser_path = process.env.VELMORA_CHROMIUM || '/usr/bin/chromium';

const playing = require('../playing');
const play_page = require('./play_page');

// velmora-check --lsp with the demo's script open, unsaved changes and all.
class server {
  constructor(check) {
    this.process = child_process.spawn(check, ['--lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.buffer = Buffer.alloc(0);
    this.waiting = new Map();
    this.next_id = 1;
    this.process.stdout.on('data', (data) => this.read(data));
  }

  read(data) {
    this.buffer = Buffer.concat([this.buffer, data]);
    for (;;) {
      const head_end = this.buffer.indexOf('\r\n\r\n');
      if (head_end < 0) return;
      const length = Number(/Content-Length: *(\d+)/i.exec(this.buffer.subarray(0, head_end).toString())[1]);
      if (this.buffer.length < head_end + 4 + length) return;
      const message = JSON.parse(this.buffer.subarray(head_end + 4, head_end + 4 + length).toString('utf8'));
      this.buffer = this.buffer.subarray(head_end + 4 + length);
      const answer = this.waiting.get(message.id);
      if (answer && !message.method) {
        this.waiting.delete(message.id);
        if (message.error) answer.reject(new Error(`${message.error.code}: ${message.error.message}`));
        else answer.resolve(message.result);
      }
    }
  }

  send(message) {
    const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }), 'utf8');
    this.process.stdin.write(`Content-Length: ${body.length}\r\n\r\n`);
    this.process.stdin.write(body);
  }

  request(method, params) {
    const id = this.next_id++;
    this.send({ id, method, params });
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
  }

  notify(method, params) {
    this.send({ method, params });
  }

  async stop() {
    await this.request('shutdown', null);
    this.notify('exit', null);
  }
}

// A page as the extension makes it, with file URLs where the webview has its own.
function write_page(folder, kind) {
  const file = (...parts) => pathToFileURL(path.join(extension_root, ...parts)).href;
  const html = views.page_html(kind, {
    csp_source: 'file:',
    nonce: 'test-nonce',
    style: file('media', 'panel.css'),
    scripts: kind === 'map' ? [file('views.js'), file('media', 'map.js')] : [file('media', 'preview.js')],
    title: kind,
    ...(kind === 'play' ? { scripts: playing.page_scripts.map((parts) => file(...parts)), body: playing.page_body } : {}),
  });
  const page_file = path.join(folder, `${kind}.html`);
  fs.writeFileSync(page_file, html);
  return pathToFileURL(page_file).href;
}

// The editor's side: what the page sends is kept in window.sent; the theme's
// colours are those of a dark theme, as the editor sets them on the page.
function stand_in_for_the_editor() {
  window.sent = [];
  window.acquireVsCodeApi = () => ({
    postMessage: (message) => window.sent.push(message),
    getState: () => window.saved_state,
    setState: (state) => {
      window.saved_state = state;
    },
  });
  const theme = {
    '--vscode-editor-background': '#1e1e1e',
    '--vscode-editor-foreground': '#d4d4d4',
    '--vscode-sideBar-background': '#252526',
    '--vscode-descriptionForeground': '#cccccc',
    '--vscode-panel-border': '#444444',
    '--vscode-font-family': 'sans-serif',
    '--vscode-font-size': '13px',
    '--vscode-button-secondaryBackground': '#3a3d41',
    '--vscode-button-secondaryForeground': '#ffffff',
  };
  document.addEventListener('DOMContentLoaded', () => {
    for (const [name, value] of Object.entries(theme)) document.documentElement.style.setProperty(name, value);
  });
}

async function open_page(context, url, problems) {
  const page = await context.newPage();
  page.on('console', (m) => m.type() === 'error' && problems.push(`${url}: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`${url}: ${e.message}`));
  page.on('request', (r) => r.url().startsWith('file:') || problems.push(`${url}: fetched ${r.url()}`));
  await page.goto(url);
  await page.waitForFunction(() => window.sent.some((m) => m.type === 'ready'));
  return page;
}

async function check_preview(context, folder, answer, problems) {
  const page = await open_page(context, write_page(folder, 'preview'), problems);
  await page.setViewportSize({ width: answer.width + 40, height: answer.height + 70 });
  const message = { type: 'shot', caption: views.caption_of(answer), ...answer };
  await page.evaluate((m) => window.postMessage(m, '*'), message);
  await page.waitForFunction(() => document.querySelector('#picture img') && document.querySelector('#picture img').complete);
  const shown = await page.evaluate(() => {
    const image = document.querySelector('#picture img');
    return {
      natural: [image.naturalWidth, image.naturalHeight],
      on_page: [image.getBoundingClientRect().width, image.getBoundingClientRect().height],
      caption: document.getElementById('caption').textContent,
      frame: getComputedStyle(document.body).backgroundColor,
    };
  });
  assert.deepStrictEqual(shown.natural, [answer.width, answer.height], 'the picture is the window at its size');
  assert.deepStrictEqual(shown.on_page, [answer.width, answer.height], 'one pixel of the picture to one of the page');
  assert.strictEqual(shown.caption, 'line 23, after 8 presses and the choice お茶にする');
  assert.strictEqual(shown.frame, 'rgb(30, 30, 30)', "the frame takes the theme's colour");
  await page.screenshot({ path: path.join(folder, 'preview-panel.png') });

  // A line no play stops at: the reason in place of the picture.
  const reason = { line: 20, reason: '21: no step stops at this line' };
  await page.evaluate((m) => window.postMessage(m, '*'), { type: 'shot', caption: views.caption_of(reason), ...reason });
  const why = await page.evaluate(() => [document.querySelectorAll('#picture img').length, document.getElementById('caption').textContent]);
  assert.deepStrictEqual(why, [0, 'line 21: no step stops at this line']);
  await page.close();
}

async function check_map(context, folder, answer, svg, problems) {
  const page = await open_page(context, write_page(folder, 'map'), problems);
  await page.evaluate((m) => window.postMessage(m, '*'), { type: 'map', svg, nodes: answer.nodes, caption: 'scenario.txt' });
  await page.waitForSelector('#map svg');
  const titles = await page.$$eval('#map g.node title', (all) => all.map((t) => t.textContent));
  assert.deepStrictEqual(titles.sort(), answer.nodes.map((n) => n.id).sort(), 'every node of the map is drawn');
  const clickable = await page.$$eval('#map g.node.goes_somewhere title', (all) => all.map((t) => t.textContent));
  assert.deepStrictEqual(
    clickable.sort(),
    answer.nodes.filter((n) => n.kind === 'scene' || n.kind === 'end').map((n) => n.id).sort(),
  );
  await page.screenshot({ path: path.join(folder, 'map-panel.png') });

  // A click on a scene sends its label line; one on the start sends nothing.
  const tea = answer.nodes.find((n) => n.kind === 'scene' && n.name === 'tea');
  await page.click(`#map g.node:has(title:text-is("${tea.id}"))`);
  await page.click('#map g.node:has(title:text-is("start"))');
  const sent = await page.evaluate(() => window.sent.filter((m) => m.type === 'reveal'));
  assert.deepStrictEqual(sent, [{ type: 'reveal', line: tea.line }]);
  assert.strictEqual(tea.line, 20);

  // Zooming in makes the drawing larger, and the page scrolls it.
  const width = () => page.$eval('#map svg', (s) => s.getBoundingClientRect().width);
  const before = await width();
  await page.click('#zoom_in');
  await page.click('#zoom_in');
  const after = await width();
  assert.ok(Math.abs(after / before - 1.5625) < 0.01, `zoomed from ${before} to ${after}`);
  await page.close();
}

async function main() {
  const [check, folder] = process.argv.slice(2);
  if (!check || !folder) throw new Error('usage: node test/pages.js PATH_TO_VELMORA_CHECK OUTPUT_FOLDER');
  fs.mkdirSync(folder, { recursive: true });

  const lsp = new server(check);
  await lsp.request('initialize', { processId: null, rootUri: null, capabilities: {} });
  lsp.notify('initialized', {});
  const uri = pathToFileURL(path.join(demo, 'scenario.txt')).href;
  const text = fs.readFileSync(path.join(demo, 'scenario.txt'), 'utf8');
  lsp.notify('textDocument/didOpen', { textDocument: { uri, languageId: 'velmora', version: 1, text } });
  const shot = await lsp.request('velmora/shot', { textDocument: { uri }, position: { line: 22, character: 0 } });
  const map = await lsp.request('velmora/map', { textDocument: { uri } });
  const play_shots = await play_page.demo_shots(lsp, uri);
  await lsp.stop();
  const svg = (await require('@viz-js/viz').instance()).renderString(map.dot, { format: 'svg' });

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-pages-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: browser_path,
    headless: true,
    viewport: { width: 880, height: 720 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--allow-file-access-from-files',
    ],
  });
  const problems = [];
  try {
    await context.addInitScript(stand_in_for_the_editor);
    await check_preview(context, folder, shot, problems);
    await check_map(context, folder, map, svg, problems);
    await play_page.check_play(context, folder, play_shots, problems, { open_page, write_page });
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  assert.deepStrictEqual(problems, [], 'the pages load only their own files, without errors');
  console.log(`the preview, the story map and the play pages show what they are sent; screenshots in ${folder}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
