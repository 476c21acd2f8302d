// The panels' pages in a real browser: Debian's chromium, headless, loads
// each page with a stand-in for the editor's messaging API, is fed what the
// extension would feed it (the language server's answers on the demo's
// script and on generated stories of up to 2,000 scenes), and shows it. What
// the pages show is checked, and screenshots are kept in OUTPUT_FOLDER.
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
const server_check = require('../server_check');
const stories = require('./stories');

const extension_root = path.join(__dirname, '..');
const demo = path.join(extension_root, '..', '..', 'examples', 'demo');
const browser_path = process.env.VELMORA_CHROMIUM || '/usr/bin/chromium';

const playing = require('../playing');
const play_page = require('./play_page');
const { play_session } = require('../play_session');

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

  // A generated story of `scenes` scenes, open in the server with its map.
  async open_story(scenes) {
    const uri = pathToFileURL(path.join(os.tmpdir(), `velmora-story-${scenes}`, 'scenario.txt')).href;
    const text = stories.story(scenes);
    this.versions = this.versions || new Map();
    this.versions.set(uri, 1);
    this.notify('textDocument/didOpen', { textDocument: { uri, languageId: 'velmora', version: 1, text } });
    return { uri, text, answer: await this.request('velmora/map', { textDocument: { uri } }) };
  }

  // The story's map after its `line` (0-based) is replaced by `text`.
  async edit_story(story, line, text) {
    const version = this.versions.get(story.uri) + 1;
    this.versions.set(story.uri, version);
    const range = { start: { line, character: 0 }, end: { line: line + 1, character: 0 } };
    const contentChanges = [{ range, text: `${text}\n` }];
    this.notify('textDocument/didChange', { textDocument: { uri: story.uri, version }, contentChanges });
    return this.request('velmora/map', { textDocument: { uri: story.uri } });
  }

  around(story, label) {
    return this.request('velmora/map', { textDocument: { uri: story.uri }, label });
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
    scripts: kind === 'map' ? [file('views.js'), file('media', 'map_layout.js'), file('media', 'map.js')] : [file('media', 'preview.js')],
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

  // A pane narrower than the window: the picture scaled down to it, its shape kept.
  await page.setViewportSize({ width: 500, height: 400 });
  const scaled = await page.$eval('#picture img', (image) => [image.getBoundingClientRect().width, image.getBoundingClientRect().height]);
  assert.ok(scaled[0] < 500 && scaled[0] > 440 && Math.abs(scaled[0] / scaled[1] - answer.width / answer.height) < 0.01, `scaled to ${scaled}`);

  // A line no play stops at: the reason in place of the picture.
  const reason = { line: 20, reason: '21: no step stops at this line' };
  await page.evaluate((m) => window.postMessage(m, '*'), { type: 'shot', caption: views.caption_of(reason), ...reason });
  const why = await page.evaluate(() => [document.querySelectorAll('#picture img').length, document.getElementById('caption').textContent]);
  assert.deepStrictEqual(why, [0, 'line 21: no step stops at this line']);
  await page.close();
}

// Without a program to ask, each panel says the extension's notice in its
// one line and nothing else: no raw error, no picture.
async function check_missing_program(context, folder, problems) {
  const line = server_check.problem_of_probe('/no/such/velmora-check', { error: { code: 'ENOENT', message: 'spawn /no/such/velmora-check ENOENT' } });
  assert.match(line, /velmora\.checkPath/);
  const messages = views.problem_messages(line);
  for (const kind of ['preview', 'map', 'play']) {
    const page = await open_page(context, write_page(folder, kind), problems);
    await page.setViewportSize({ width: 626, height: 500 });
    await page.evaluate((m) => window.postMessage(m, '*'), messages[kind]);
    await page.waitForFunction((l) => document.getElementById('caption').textContent === l, line);
    const shown = await page.evaluate(() => ({
      pictures: document.querySelectorAll('main img, main svg:not(.probe)').length,
      said: document.querySelector('main').innerText.trim(),
    }));
    assert.deepStrictEqual(shown, { pictures: 0, said: '' }, `${kind}: the caption alone says it`);
    if (kind === 'preview') await page.screenshot({ path: path.join(folder, 'preview-missing-program.png') });
    await page.close();
  }
}

// A message from the extension, once the page has taken it.
async function post(page, message) {
  await page.evaluate((m) => new Promise((done) => {
    window.postMessage(m, '*');
    setTimeout(done, 50);
  }), message);
}

// The map as the extension feeds it: the server's answer, and the page's
// caption. Resolves once the page has drawn it (or said why it could not).
async function send_map(page, message) {
  const count = await page.evaluate(() => window.sent.filter((m) => m.type === 'drawn' || m.type === 'failed').length);
  await page.evaluate((m) => window.postMessage(m, '*'), { type: 'map', caption: 'scenario.txt', ...message });
  await page.waitForFunction((n) => window.sent.filter((m) => m.type === 'drawn' || m.type === 'failed').length > n, count, { timeout: 60000 });
  return page.evaluate(() => window.sent.filter((m) => m.type === 'drawn' || m.type === 'failed').pop());
}

// The DOT's nodes and edges as --map writes them, one statement a line.
function dot_statements(dot) {
  const nodes = [...dot.matchAll(/^  "((?:[^"\\]|\\.)*)" \[label=/gm)].map((m) => m[1]);
  const edges = [...dot.matchAll(/^  "((?:[^"\\]|\\.)*)" -> "((?:[^"\\]|\\.)*)"/gm)].map((m) => `${m[1]}->${m[2]}`);
  return { nodes, edges };
}

// What the drawing shows, checked in the page: every line of a node's text
// lies inside its box; no two texts (a node's, an edge label's) overlap, and
// no edge label crosses a box. Answers the faults found, and the drawn
// nodes' and edges' titles.
async function drawn_faults(page) {
  return page.evaluate(() => {
    const faults = [];
    const inside = (a, b) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.width <= b.x + b.width + 0.5 && a.y + a.height <= b.y + b.height + 0.5;
    const union = (boxes) => {
      const x = Math.min(...boxes.map((b) => b.x));
      const y = Math.min(...boxes.map((b) => b.y));
      return { x, y, width: Math.max(...boxes.map((b) => b.x + b.width)) - x, height: Math.max(...boxes.map((b) => b.y + b.height)) - y };
    };
    const things = []; // {box, what, kind}
    for (const group of document.querySelectorAll('#map g.node:not(.again)')) {
      const what = group.querySelector('title').textContent;
      const rect = group.querySelector('rect').getBBox();
      const texts = [...group.querySelectorAll('text')].map((t) => t.getBBox());
      for (const text of texts) if (!inside(text, rect)) faults.push(`${what}: its text (${Math.round(text.width)} px) runs out of its box (${Math.round(rect.width)} px)`);
      things.push({ box: rect, what, kind: 'node' });
    }
    for (const group of document.querySelectorAll('#map g.edge:not(.again)')) {
      const texts = [...group.querySelectorAll('g.label text')].map((t) => t.getBBox());
      if (texts.length) things.push({ box: union(texts), what: `the label of ${group.querySelector('title').textContent}`, kind: 'label' });
    }
    things.sort((a, b) => a.box.y - b.box.y);
    for (let i = 0; i < things.length && faults.length < 20; ++i) {
      const a = things[i];
      for (let j = i + 1; j < things.length && things[j].box.y < a.box.y + a.box.height; ++j) {
        const b = things[j];
        if (a.box.x < b.box.x + b.box.width && b.box.x < a.box.x + a.box.width) faults.push(`${a.what} overlaps ${b.what}`);
      }
    }
    return {
      faults,
      nodes: [...document.querySelectorAll('#map g.node:not(.again) title')].map((t) => t.textContent),
      edges: [...document.querySelectorAll('#map g.edge:not(.again) title')].map((t) => t.textContent),
    };
  });
}

// Every node and edge of the DOT is drawn, and nothing overlaps.
async function check_drawing(page, answer, what) {
  const drawn = await drawn_faults(page);
  assert.deepStrictEqual(drawn.faults, [], `${what}: the texts fit and nothing overlaps`);
  const dot = dot_statements(answer.dot);
  assert.deepStrictEqual(drawn.nodes.sort(), dot.nodes.sort(), `${what}: every node of the map is drawn`);
  assert.deepStrictEqual(drawn.edges.sort(), dot.edges.sort(), `${what}: every edge of the map is drawn`);
  assert.ok(dot.nodes.length === answer.nodes.length);
  return drawn;
}

// Fit leaves the whole drawing inside the pane, whatever the pane's size.
async function check_fit(page, what) {
  for (const [width, height] of [[880, 720], [180, 900], [301, 900], [1200, 240], [1200, 120], [640, 480]]) {
    await page.setViewportSize({ width, height });
    await page.click('#zoom_fit');
    const shown = await page.evaluate(() => {
      const map = document.getElementById('map');
      const pane = map.getBoundingClientRect();
      const svg = map.querySelector('div.drawing').getBoundingClientRect();
      return {
        pane: [pane.left, pane.top, pane.right, pane.bottom],
        svg: [svg.left, svg.top, svg.right, svg.bottom],
        scrolls: map.scrollWidth > map.clientWidth || map.scrollHeight > map.clientHeight,
      };
    });
    const [l, t, r, b] = shown.pane;
    const [sl, st, sr, sb] = shown.svg;
    assert.ok(sl >= l && st >= t && sr <= r && sb <= b && !shown.scrolls, `${what} at ${width}×${height}: ${JSON.stringify(shown)}`);
    // From there − zooms out (or stays), + in.
    const zoom = () => page.evaluate(() => window.saved_state.zoom);
    const fitted = await zoom();
    await page.click('#zoom_out');
    const out = await zoom();
    await page.click('#zoom_in');
    assert.ok(out <= fitted && (await zoom()) > out, `${what} at ${width}×${height}: Fit ${fitted}, − ${out}, + ${await zoom()}`);
  }
  await page.setViewportSize({ width: 880, height: 720 });
}

async function check_demo_map(context, folder, answer, problems) {
  const page = await open_page(context, write_page(folder, 'map'), problems);
  await send_map(page, { dot: answer.dot, nodes: answer.nodes });
  await check_drawing(page, answer, 'the demo');
  const clickable = await page.$$eval('#map g.node.goes_somewhere:not(.again) title', (all) => all.map((t) => t.textContent));
  assert.deepStrictEqual(
    clickable.sort(),
    answer.nodes.filter((n) => n.kind === 'scene' || n.kind === 'end').map((n) => n.id).sort(),
  );
  // The choices are labelled with their captions, and the start is at the top.
  const labels = await page.$$eval('#map g.edge:not(.again) g.label', (all) => all.map((g) => g.textContent));
  assert.deepStrictEqual(labels.sort(), ['#jump', '#jump', 'お茶にする', '散歩する'].sort());
  const top_of = (id) => page.$eval(`#map g.node:has(title:text-is("${id}")) rect`, (r) => r.getBBox().y);
  assert.ok((await top_of('start')) < (await top_of('scene 12')), 'the start is above the park');
  assert.ok((await top_of('scene 28')) < (await top_of('end 30')), 'the story flows down');
  await page.screenshot({ path: path.join(folder, 'map-panel.png') });

  // A click on a scene sends its label line; one on the start sends nothing.
  const tea = answer.nodes.find((n) => n.kind === 'scene' && n.name === 'tea');
  await page.click(`#map g.node:has(title:text-is("${tea.id}"))`);
  await page.click('#map g.node:has(title:text-is("start"))');
  const sent = await page.evaluate(() => window.sent.filter((m) => m.type === 'reveal'));
  assert.deepStrictEqual(sent, [{ type: 'reveal', line: tea.line }]);
  assert.strictEqual(tea.line, 20);

  // Zooming in makes the drawing larger, and the page scrolls it.
  const width = () => page.$eval('#map div.drawing', (s) => s.getBoundingClientRect().width);
  const before = await width();
  await page.click('#zoom_in');
  await page.click('#zoom_in');
  const after = await width();
  assert.ok(Math.abs(after / before - 1.5625) < 0.01, `zoomed from ${before} to ${after}`);
  await check_fit(page, 'the demo');
  await page.close();
}

// The scene (or the start) whose lines hold `line`, found from the map's
// label lines.
function scene_of_line(nodes, line) {
  let found = nodes.find((n) => n.kind === 'start');
  for (const n of nodes) if (n.kind === 'scene' && n.line <= line && (found.kind === 'start' || n.line > found.line)) found = n;
  return found.id;
}

// A play of the story against the real server, its messages to the story
// map given to the page as play_session.js sends them: the scenes of the way
// taken are marked, the scene played apart in a colour of its own, and the
// end of the play clears them. A map opened during the play is given the
// last message before its map, as the extension gives it, and marks it once
// drawn (a screenshot goes to OUTPUT_FOLDER/map-panel-play.png).
async function check_play_on_map(page, folder, lsp, uri, answer, problems) {
  const posted = [];
  const told = [];
  const session = new play_session({
    uri,
    request: (method, params) => lsp.request(method, params),
    post: (message) => posted.push(message),
    follow: () => {},
    tell_map: (message) => told.push(message),
  });
  const marks = (on = page) =>
    on.evaluate(() => {
      const ids = (kind) => [...document.querySelectorAll(`#map g.node.${kind}:not(.again) title`)].map((t) => t.textContent).sort();
      const fill = (selector) => {
        const rect = document.querySelector(`#map ${selector} rect`);
        return rect && getComputedStyle(rect).fill;
      };
      return { on_path: ids('on_path'), playing: ids('playing'), fills: [fill('g.node.on_path:not(.playing)'), fill('g.node.playing'), fill('g.node:not(.on_path)')] };
    });
  await session.start(null);
  await post(page, told[told.length - 1]);
  assert.deepStrictEqual(told[told.length - 1], { type: 'play', line: -1, path: [] });
  assert.deepStrictEqual((await marks()).playing, ['start'], 'the start screen plays the start');
  // Along the story: presses, and the first choice of each group (onwards).
  for (let turn = 0; turn < 40 && !posted[posted.length - 1].ended; turn++) {
    const buttons = posted[posted.length - 1].buttons;
    await session.input(buttons.length ? { choice: buttons[0].row } : 'press');
  }
  const last = told[told.length - 1];
  await post(page, last);
  const scenes = [...new Set(last.path.map((line) => scene_of_line(answer.nodes, line)))].sort();
  assert.ok(scenes.length >= 4, `the play goes through several scenes: ${scenes}`);
  const shown = await marks();
  assert.deepStrictEqual(shown.on_path, scenes, 'the scenes of the way taken');
  assert.deepStrictEqual(shown.playing, [scene_of_line(answer.nodes, last.line)], 'the scene played');
  assert.strictEqual(new Set(shown.fills).size, 3, `the way, the scene played and the rest look apart: ${shown.fills}`);

  // A map opened now is given the play before its map.
  // With the editor's cursor where the play moved it.
  const later = await open_page(page.context(), page.url(), problems);
  await post(later, { type: 'cursor', line: last.line });
  await post(later, last);
  await send_map(later, { dot: answer.dot, nodes: answer.nodes });
  assert.deepStrictEqual(await marks(later), shown, 'a map drawn during the play marks it');
  await later.screenshot({ path: path.join(folder, 'map-panel-play.png') });
  await later.close();

  session.closed(null);
  assert.deepStrictEqual(told[told.length - 1], { type: 'play', line: null, path: [] });
  await post(page, told[told.length - 1]);
  assert.deepStrictEqual((await marks()).on_path.concat((await marks()).playing), [], 'the end of the play clears the marks');
}

// Generated stories, Japanese and Latin, drawn whole as the extension would
// feed them; their edits, the cursor, the search and a drawing that fails.
async function check_story_maps(context, folder, lsp, problems) {
  const page = await open_page(context, write_page(folder, 'map'), problems);
  const opened = {};
  for (const scenes of [40, 300, 2000]) {
    const story = await lsp.open_story(scenes);
    opened[scenes] = story;
    const drawn = await send_map(page, { dot: story.answer.dot, nodes: story.answer.nodes });
    assert.strictEqual(drawn.type, 'drawn');
    await check_drawing(page, story.answer, `a story of ${scenes} scenes`);
    if (scenes === 300) {
      // Zoomed out a step, a scene found by a word of its name.
      await page.click('#zoom_out');
      await page.fill('#search', '坂道');
      await page.screenshot({ path: path.join(folder, 'map-panel-300-scenes.png') });
      await page.fill('#search', '');
      await page.click('#zoom_in');
    }
  }

  // An edit keeps the zoom and the scroll, and the cursor's scene marked.
  const story = await lsp.open_story(300);
  await send_map(page, { dot: story.answer.dot, nodes: story.answer.nodes });
  await page.click('#zoom_in');
  const scene = story.answer.nodes.filter((n) => n.kind === 'scene')[40];
  await post(page, { type: 'cursor', line: scene.line + 1 });
  const view = () =>
    page.evaluate(() => {
      const map = document.getElementById('map');
      const here = map.querySelector('g.node.here');
      const box = here && here.querySelector('rect').getBoundingClientRect();
      const pane = map.getBoundingClientRect();
      return {
        zoom: parseFloat(map.querySelector('div.drawing').style.width) / map.querySelector('div.drawing').dataset.width,
        scroll: [map.scrollLeft, map.scrollTop],
        here: here && here.querySelector('title').textContent,
        in_view: !!box && box.top >= pane.top && box.bottom <= pane.bottom && box.left >= pane.left && box.right <= pane.right,
      };
    });
  // The author scrolls the scene to the middle of the pane.
  await page.evaluate(() => {
    const map = document.getElementById('map');
    const box = map.querySelector('g.node.here rect').getBoundingClientRect();
    const pane = map.getBoundingClientRect();
    map.scrollLeft += box.left + box.width / 2 - (pane.left + pane.width / 2);
    map.scrollTop += box.top + box.height / 2 - (pane.top + pane.height / 2);
  });
  const before = await view();
  assert.deepStrictEqual([before.here, before.in_view], [scene.id, true], 'the cursor is on its scene, in view');
  assert.ok(Math.abs(before.zoom - 1.25) < 0.01);
  // A text line more in the scene: its count changes, and the lines of the scenes below.
  const edited = await lsp.edit_story(story, scene.line + 1, `${scene.name}の一行目です。\n書き足した一行です。`);
  await send_map(page, { dot: edited.dot, nodes: edited.nodes });
  assert.notStrictEqual(edited.dot, story.answer.dot);
  assert.deepStrictEqual(await view(), before, 'after an edit the map stays put');

  // The search box finds a scene by a part of its name, and Enter the next.
  await page.fill('#search', 'lighthouse');
  const found = () => page.$$eval('#map g.node.found:not(.again) title', (all) => all.map((t) => t.textContent).join());
  const lighthouses = story.answer.nodes.filter((n) => n.kind === 'scene' && n.name.includes('lighthouse'));
  assert.strictEqual(await found(), lighthouses[0].id);
  await page.press('#search', 'Enter');
  assert.strictEqual(await found(), lighthouses[1].id);
  // The scene found is in view, and a click on it sends its line.
  await page.click('#map g.node.found:not(.again)');
  const revealed = await page.evaluate(() => window.sent.filter((m) => m.type === 'reveal').pop());
  assert.deepStrictEqual(revealed, { type: 'reveal', line: lighthouses[1].line });
  await page.fill('#search', '');

  await check_play_on_map(page, folder, lsp, story.uri, edited, problems);

  // A drawing that fails says why on one line; a whole map that runs out
  // of time asks for the scenes around the cursor, shown in its place; the
  // next map is drawn whole.
  // The extension's words when the server did not answer, in place of the map.
  await post(page, { type: 'map', caption: 'the server stopped' });
  assert.deepStrictEqual(await page.$eval('#caption', (c) => [c.textContent, c.className]), ['the server stopped', 'failed']);
  const broken = await send_map(page, { dot: 'digraph story {\n  "start" -> ;\n}\n', nodes: [] });
  assert.strictEqual(broken.type, 'failed');
  const caption = () => page.$eval('#caption', (c) => c.textContent);
  assert.strictEqual(await caption(), 'the map cannot be drawn: line 2: expected a name, found ;');
  assert.strictEqual(await page.$$eval('#map svg', (all) => all.length), 0);
  const late = await send_map(page, { dot: edited.dot, nodes: edited.nodes, budget_ms: 1 });
  assert.deepStrictEqual(late, { type: 'failed', reason: 'the drawing ran out of time (1 ms)', label: scene.name });
  const around = await lsp.around(story, late.label);
  assert.ok(around.nodes.length < 20);
  await send_map(page, { dot: around.dot, nodes: around.nodes, around: late.label });
  assert.strictEqual(await caption(), `the drawing ran out of time (1 ms); the scenes around ## ${scene.name} instead`);
  await check_drawing(page, around, 'the scenes around the cursor');
  await send_map(page, { dot: edited.dot, nodes: edited.nodes });
  assert.strictEqual(await caption(), 'scenario.txt');
  await check_drawing(page, edited, 'the whole map again');
  await check_fit(page, 'a story of 300 scenes');

  // The largest story again, in the page loaded anew (at zoom 1, as a
  // panel shown again starts) and then given another font, as a change of
  // the editor's theme or font does; Fit and the zoom on it.
  await page.reload();
  await page.waitForFunction(() => window.sent.some((m) => m.type === 'ready'));
  await page.evaluate(() => document.documentElement.style.setProperty('--vscode-font-family', 'monospace'));
  const largest = opened[2000].answer;
  await send_map(page, { dot: largest.dot, nodes: largest.nodes });
  await check_drawing(page, largest, 'a story of 2000 scenes in a monospace font');
  await check_fit(page, 'a story of 2000 scenes');
  await page.close();
}

// Debian's chromium, headless, without a sandbox, a GPU or the network.
function browser_options() {
  return {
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
  };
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

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-pages-'));
  const context = await chromium.launchPersistentContext(profile, browser_options());
  const problems = [];
  try {
    await context.addInitScript(stand_in_for_the_editor);
    await check_preview(context, folder, shot, problems);
    await check_missing_program(context, folder, problems);
    await check_demo_map(context, folder, map, problems);
    await check_story_maps(context, folder, lsp, problems);
    await play_page.check_play(context, folder, play_shots, problems, { open_page, write_page, lsp, uri });
  } finally {
    await lsp.stop();
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  assert.deepStrictEqual(problems, [], 'the pages load only their own files, without errors');
  console.log(`the preview, the story map and the play pages show what they are sent; screenshots in ${folder}`);
}

module.exports = { server, write_page, stand_in_for_the_editor, browser_options };

if (require.main === module) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
