// The panels' pages in a real browser: Debian's chromium, headless, loads
// each page with a stand-in for the editor's messaging API, is fed what the
// extension would feed it (the language server's answers on the demo's
// script and on generated stories of 40 to 10,000 scenes, plain and with
// returns to earlier scenes and hubs), and shows it. What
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

  // A generated story of `scenes` scenes of `kind` (stories.js), open in the
  // server with its map, which holds what the story says it is.
  async open_story(scenes, kind = 'plain') {
    const uri = pathToFileURL(path.join(os.tmpdir(), `velmora-story-${kind}-${scenes}`, 'scenario.txt')).href;
    const { text, counts } = stories.generate(scenes, { kind });
    this.versions = this.versions || new Map();
    this.versions.set(uri, 1);
    this.notify('textDocument/didOpen', { textDocument: { uri, languageId: 'velmora', version: 1, text } });
    const answer = await this.request('velmora/map', { textDocument: { uri } });
    const dot = dot_statements(answer.dot);
    const unreached = (answer.dot.match(/style=dashed/g) || []).length;
    assert.deepStrictEqual(
      { nodes: dot.nodes.length, edges: dot.edges.length, unreached },
      { nodes: 1 + counts.labels + counts.ends, edges: counts.edges, unreached: counts.labels - counts.reached },
      `the map of the ${kind} story of ${scenes} scenes is the story generated: ${JSON.stringify(counts)}`,
    );
    return { uri, text, counts, kind, answer };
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

// A page as the extension makes it, with file URLs where the webview has its own;
// `locale` gives its language and l10n (see texts.js), English where none is given.
function write_page(folder, kind, locale = {}) {
  const file = (...parts) => pathToFileURL(path.join(extension_root, ...parts)).href;
  const html = views.page_html(kind, {
    csp_source: 'file:',
    nonce: 'test-nonce',
    style: file('media', 'panel.css'),
    scripts: kind === 'map' ? [file('views.js'), file('media', 'map_layout.js'), file('media', 'map.js')] : [file('media', 'preview.js')],
    title: kind,
    texts: file('texts.js'),
    l10n: locale.l10n,
    language: locale.language,
    ...(kind === 'play' ? { scripts: playing.page_scripts.map((parts) => file(...parts)), body: playing.page_body } : {}),
  });
  const page_file = path.join(folder, locale.language ? `${kind}-${locale.language}.html` : `${kind}.html`);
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
    '--vscode-editorWidget-background': '#252526',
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
// one line and nothing else: no raw error, no picture. `locale` as for
// write_page; `also(page, kind)` checks more of each page so shown.
async function check_missing_program(context, folder, problems, locale = {}, also = async () => {}) {
  const found = { error: { code: 'ENOENT', message: 'spawn /no/such/velmora-check ENOENT' } };
  const line = server_check.problem_of_probe('/no/such/velmora-check', found, locale.l10n);
  assert.match(line, /velmora\.checkPath/);
  const messages = views.problem_messages(line);
  for (const kind of ['preview', 'map', 'play']) {
    const page = await open_page(context, write_page(folder, kind, locale), problems);
    await page.setViewportSize({ width: 626, height: 500 });
    await page.evaluate((m) => window.postMessage(m, '*'), messages[kind]);
    await page.waitForFunction((l) => document.getElementById('caption').textContent === l, line);
    const shown = await page.evaluate(() => ({
      pictures: document.querySelectorAll('main img, main svg:not(.probe)').length,
      said: document.querySelector('main').innerText.trim(),
    }));
    assert.deepStrictEqual(shown, { pictures: 0, said: '' }, `${kind}: the caption alone says it`);
    // The header is as high as the notice's rows, not a share of the empty pane.
    const heights = await page.evaluate(() => {
      const header = document.querySelector('header');
      const rows = document.createRange();
      rows.selectNodeContents(document.getElementById('caption'));
      const padding = parseFloat(getComputedStyle(header).paddingTop) + parseFloat(getComputedStyle(header).paddingBottom);
      return { header: header.clientHeight - padding, rows: rows.getBoundingClientRect().height };
    });
    assert.ok(heights.header <= heights.rows + 4, `${kind}: a header ${heights.header} px high for ${heights.rows} px of text`);
    if (kind === 'preview') {
      const name = locale.language ? `preview-missing-program-${locale.language}.png` : 'preview-missing-program.png';
      await page.screenshot({ path: path.join(folder, name) });
    }
    await also(page, kind);
    await page.close();
  }
  return line;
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
    for (const group of document.querySelectorAll('#map g.edge:not(.again), #map g.stub_in:not(.again)')) {
      const texts = [...group.querySelectorAll('g.label text')].map((t) => t.getBBox());
      const what = group.querySelector('title') ? group.querySelector('title').textContent : `the stub into ${group.dataset.edges}`;
      if (texts.length) things.push({ box: union(texts), what: `the label of ${what}`, kind: 'label' });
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

// The lines of the drawing, checked in the page: no edge's drawing grows
// with how far it reaches (its points, in all its pieces, are at most
// `most_points`, and it is in at most two bands); at most `most_arrows`
// arrowheads side by side on a side of a box; no two lines bend at one
// point (the last bend into a box, where lines coming in join, aside).
async function check_lines(page, what, { most_points = 40, most_arrows = 3 } = {}) {
  const found = await page.evaluate(() => {
    const lines = new Map(); // edge → {points, parts}
    const bends = new Map(); // "x,y" → the lines that bend there
    const tips = new Map(); // "y" → x of arrow tips
    const groups = document.querySelectorAll('#map g.edge, #map g.stub_in');
    const parts_of = new Map();
    for (const group of groups) {
      const key = group.dataset.edge !== undefined ? `edge ${group.dataset.edge}` : `stub ${group.dataset.stub}`;
      if (!parts_of.has(key)) parts_of.set(key, []);
      parts_of.get(key).push(group);
    }
    for (const [key, parts] of parts_of) {
      let points = 0;
      const all = []; // [x, y, bends]
      for (const group of parts) {
        const d = group.querySelector('path').getAttribute('d');
        const commands = [...d.matchAll(/([MLC])([^MLC]*)/g)];
        points += commands.length;
        for (const [, command, numbers] of commands) {
          const values = numbers.trim().split(/[ ,]+/).map(Number);
          const [x, y] = values.slice(-2);
          if (command === 'C' && all.length) all[all.length - 1][2] = true;
          all.push([x, y, command === 'C']);
        }
        const polygon = group.querySelector('polygon');
        if (polygon) {
          const [x, y] = polygon.getAttribute('points').split(' ').pop().split(',').map(Number);
          if (!tips.has(y)) tips.set(y, new Set());
          tips.get(y).add(x);
        }
      }
      lines.set(key, { points, parts: parts.length });
      // The parts follow each other in the bands; the lines' own ends and
      // the joins into a box are left out.
      all.slice(1, -2).forEach(([x, y, bend]) => {
        if (!bend) return;
        const at = `${Math.round(x)},${Math.round(y)}`;
        if (!bends.has(at)) bends.set(at, new Set());
        bends.get(at).add(key);
      });
    }
    const worst = [...lines].sort((a, b) => b[1].points - a[1].points)[0];
    let arrows = 0;
    for (const group of document.querySelectorAll('#map g.node')) {
      const rect = group.querySelector('rect');
      const [x, y, w, h] = ['x', 'y', 'width', 'height'].map((n) => Number(rect.getAttribute(n)));
      for (const side of [y, y + h]) {
        const at = [...(tips.get(Math.round(side * 10) / 10) || [])].filter((t) => t >= x && t <= x + w);
        arrows = Math.max(arrows, at.length);
      }
    }
    const shared = [...bends].filter(([, keys]) => keys.size > 1).map(([at, keys]) => `${at}: ${[...keys].join(', ')}`);
    return { lines: lines.size, worst, most_parts: Math.max(...[...lines.values()].map((l) => l.parts)), arrows, shared: shared.slice(0, 5) };
  });
  assert.ok(found.lines > 0, what);
  assert.ok(found.worst[1].points <= most_points, `${what}: ${found.worst[0]} is drawn with ${found.worst[1].points} points`);
  assert.ok(found.most_parts <= 2, `${what}: a line in ${found.most_parts} bands`);
  assert.ok(found.arrows <= most_arrows, `${what}: ${found.arrows} arrowheads side by side`);
  assert.deepStrictEqual(found.shared, [], `${what}: lines that bend at one point`);
}

// Fit leaves the whole drawing inside the pane, whatever the pane's size.
async function check_fit(page, what) {
  for (const [width, height] of [[880, 720], [180, 900], [301, 900], [1200, 240], [1200, 120], [640, 480]]) {
    await page.setViewportSize({ width, height });
    await page.click('#zoom_fit');
    const shown = await page.evaluate(() => {
      const map = document.getElementById('map');
      const pane = map.getBoundingClientRect();
      const svg = map.querySelector('div.overview svg, div.drawing').getBoundingClientRect();
      return {
        pane: [pane.left, pane.top, pane.right, pane.bottom],
        svg: [svg.left, svg.top, svg.right, svg.bottom],
        scrolls: map.scrollWidth > map.clientWidth || map.scrollHeight > map.clientHeight,
      };
    });
    if (await page.$('#map div.overview')) {
      await check_overview_fits(page, `${what} at ${width}×${height}`);
      continue;
    }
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

// The overview at Fit: inside the pane, unscrolled, every text of it at
// least 8 px high; − keeps it, + goes into the scenes, readable.
async function check_overview_fits(page, what) {
  const shown = await page.evaluate(() => {
    const map = document.getElementById('map');
    const pane = map.getBoundingClientRect();
    const svg = map.querySelector('div.overview svg').getBoundingClientRect();
    const heights = [...map.querySelectorAll('div.overview text')].map((t) => t.getBoundingClientRect().height);
    return {
      inside: svg.left >= pane.left && svg.top >= pane.top && svg.right <= pane.right && svg.bottom <= pane.bottom,
      scrolls: map.scrollWidth > map.clientWidth || map.scrollHeight > map.clientHeight,
      least: Math.min(...heights),
      texts: heights.length,
    };
  });
  assert.deepStrictEqual([shown.inside, shown.scrolls], [true, false], `${what}: the overview is in the pane`);
  assert.ok(shown.texts >= 2 && shown.least >= 8, `${what}: the overview's text is ${shown.least} px high`);
  await page.click('#zoom_out');
  assert.ok(await page.$('#map div.overview'), `${what}: − keeps the overview`);
  await page.click('#zoom_in');
  assert.strictEqual(await page.$('#map div.overview'), null, `${what}: + goes into the scenes`);
  const least = await page.evaluate(() => window.saved_state.zoom * 13);
  assert.ok(least >= 8, `${what}: the scenes' text after + is ${least} px`);
  await page.click('#zoom_fit');
}

// A large story at Fit in panes small and large: text of 8 px or more, all
// of its nodes in the stretches of the overview (or the whole drawing), the
// cursor's stretch and a play's way marked; a click on the cursor's stretch
// shows the cursor's scene, readable.
async function check_fit_readable(page, story, what) {
  const answer = story.answer;
  await page.reload();
  await page.waitForFunction(() => window.sent.some((m) => m.type === 'ready'));
  await send_map(page, { dot: answer.dot, nodes: answer.nodes });
  const scenes = answer.nodes.filter((n) => n.kind === 'scene');
  const cursor = scenes[Math.floor(scenes.length * 0.6)];
  await post(page, { type: 'cursor', line: cursor.line + 1 });
  await post(page, { type: 'play', line: scenes[5].line + 1, path: [scenes[0].line + 1, scenes[2].line + 1] });
  const drawn = dot_statements(answer.dot).nodes.length;
  for (const [width, height] of [[400, 300], [1280, 800], [3000, 2000]]) {
    await page.setViewportSize({ width, height });
    await page.click('#zoom_fit');
    const at = `${what} at Fit in ${width}×${height}`;
    const seen = await page.evaluate(() => {
      const map = document.getElementById('map');
      const texts = [...map.querySelectorAll('div.overview text')];
      return {
        overview: texts.length > 0,
        least: Math.min(...texts.map((t) => t.getBoundingClientRect().height)),
        counts: texts.filter((t, i) => i % 2 === 1).map((t) => parseInt(t.textContent, 10)),
        here: map.querySelectorAll('g.chapter.here').length,
        on_path: map.querySelectorAll('g.chapter.on_path').length,
        playing: map.querySelectorAll('g.chapter.playing').length,
      };
    });
    if (!seen.overview) {
      assert.ok((await page.evaluate(() => window.saved_state.zoom)) * 13 >= 8, `${at}: the whole drawing, readable`);
      continue;
    }
    assert.ok(seen.least >= 8, `${at}: text ${seen.least} px high`);
    assert.strictEqual(seen.counts.reduce((a, b) => a + b, 0), drawn, `${at}: the stretches hold every node`);
    assert.deepStrictEqual([seen.here, seen.on_path >= 1, seen.playing], [1, true, 1], `${at}: the cursor and the play are marked`);
    if (width === 1280) await page.screenshot({ path: path.join(story.folder, `map-panel-${story.kind}-${story.counts.scenes}-scenes-fit.png`) });
  }
  await page.click('#map g.chapter.here');
  const cursor_shown = await page.evaluate(() => {
    const map = document.getElementById('map');
    const box = map.querySelector('g.node.here rect').getBoundingClientRect();
    const pane = map.getBoundingClientRect();
    return { in_view: box.top >= pane.top && box.bottom <= pane.bottom && box.left >= pane.left && box.right <= pane.right, text: map.querySelector('g.node.here text').getBoundingClientRect().height };
  });
  assert.ok(cursor_shown.in_view && cursor_shown.text >= 8, `${what}: a click on the cursor's stretch shows its scene: ${JSON.stringify(cursor_shown)}`);
  await post(page, { type: 'play', line: null, path: [] });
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
  // The map takes the theme's colours, dark and then light, as the editor
  // sets them, an end filled apart.
  const colours = () =>
    page.evaluate(() => {
      const fill = (selector, what = 'fill') => getComputedStyle(document.querySelector(selector))[what];
      return {
        sheet: fill('#map div.drawing', 'backgroundColor'),
        box: fill('#map g.node:not(.filled) rect'),
        text: fill('#map g.node text'),
        line: fill('#map g.edge:not(.fails) path', 'stroke'),
        end: fill('#map g.node.filled rect'),
      };
    });
  assert.deepStrictEqual(await colours(), {
    sheet: 'rgb(30, 30, 30)', box: 'rgb(30, 30, 30)', text: 'rgb(212, 212, 212)', line: 'rgb(212, 212, 212)', end: 'rgb(37, 37, 38)',
  }, 'the dark theme');
  await page.evaluate(() => {
    const light = { '--vscode-editor-background': '#ffffff', '--vscode-editor-foreground': '#000000', '--vscode-editorWidget-background': '#f3f3f3' };
    for (const [name, value] of Object.entries(light)) document.documentElement.style.setProperty(name, value);
  });
  assert.deepStrictEqual(await colours(), {
    sheet: 'rgb(255, 255, 255)', box: 'rgb(255, 255, 255)', text: 'rgb(0, 0, 0)', line: 'rgb(0, 0, 0)', end: 'rgb(243, 243, 243)',
  }, 'the light theme');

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

// After an edit, what the edit did not touch stays where it was in the
// pane: a scene written into a scene 40 lines above the cursor's moves none
// of the scenes in view by more than 20 px but those two.
async function check_still(page, lsp, story) {
  // At zoom 1, as a panel opened anew.
  await page.reload();
  await page.waitForFunction(() => window.sent.some((m) => m.type === 'ready'));
  const answer = (await send_map(page, { dot: story.answer.dot, nodes: story.answer.nodes }), story.answer);
  const scenes = answer.nodes.filter((n) => n.kind === 'scene');
  const cursor = scenes[Math.floor(scenes.length / 3)];
  const above = scenes.filter((n) => n.line < cursor.line - 40).pop();
  await post(page, { type: 'cursor', line: cursor.line + 1 });
  await page.evaluate(() => {
    const map = document.getElementById('map');
    const box = map.querySelector('g.node.here rect').getBoundingClientRect();
    const pane = map.getBoundingClientRect();
    map.scrollLeft += box.left + box.width / 2 - (pane.left + pane.width / 2);
    map.scrollTop += box.top + box.height / 2 - (pane.top + pane.height / 2);
  });
  const in_view = () =>
    page.evaluate(() => {
      const map = document.getElementById('map');
      const pane = map.getBoundingClientRect();
      const out = {};
      for (const group of map.querySelectorAll('g.node')) {
        const box = group.querySelector('rect').getBoundingClientRect();
        if (box.bottom < pane.top || box.top > pane.bottom || box.right < pane.left || box.left > pane.right) continue;
        out[group.querySelector('text').textContent] = [box.left + box.width / 2, box.top + box.height / 2];
      }
      return out;
    });
  const before = await in_view();
  // After the first text line of a scene above: the scene falls through into
  // the new one, which takes the rest of its lines and its choices.
  const at = above.line + 2;
  const written = (line) => `## 書き足した場面\n${line}`;
  const edited = await lsp.edit_story(story, at, written(story.text.split('\n')[at]));
  story.text = story.text.split('\n').map((line, i) => (i === at ? written(line) : line)).join('\n');
  // The editor's cursor moves down with its text, before the map of the
  // edited text comes.
  await post(page, { type: 'cursor', line: cursor.line + 2 });
  await send_map(page, { dot: edited.dot, nodes: edited.nodes });
  const after = await in_view();
  const touched = new Set([`## ${above.name}`, '## 書き足した場面']);
  const moved = Object.keys(before)
    .filter((key) => key in after && !touched.has(key))
    .map((key) => [key, Math.round(Math.hypot(after[key][0] - before[key][0], after[key][1] - before[key][1]))]);
  assert.ok(moved.length >= 3, `scenes in view: ${JSON.stringify(moved)}`);
  assert.deepStrictEqual(moved.filter(([, by]) => by > 20), [], `after a scene is written 40 lines above ## ${cursor.name}, the scenes in view stay`);
  story.answer = edited;
}

// A long edge's stubs: each is named by the scene at its other end;
// hovered, it is lit with its other stub and the way between; clicked, the
// map shows that scene, marked; the stub that many come in by goes to each
// in turn.
async function check_stubs(page, answer, folder) {
  const names = new Map(answer.nodes.map((n) => [n.id, n.kind === 'scene' ? n.name : n.id]));
  const stubs = await page.$$eval('#map g.edge.stub:not(.again)', (all) =>
    all.map((g) => ({ edge: g.dataset.edge, title: g.querySelector('title').textContent, other: g.dataset.other, name: [...g.querySelectorAll('g.label text')].pop().textContent })),
  );
  assert.ok(stubs.length >= 100, `${stubs.length} long edges drawn as stubs`);
  for (const stub of stubs) {
    const to = stub.title.split('->')[1];
    assert.ok(stub.name.endsWith(` ${names.get(to)}`), `the stub of ${stub.title} is named ${stub.name}`);
  }
  const shown = (index) =>
    page.evaluate((i) => {
      const map = document.getElementById('map');
      const group = map.querySelector(`g.node[data-index="${i}"]`);
      const box = group.querySelector('rect').getBoundingClientRect();
      const pane = map.getBoundingClientRect();
      return { arrived: group.classList.contains('arrived'), in_view: box.top >= pane.top && box.bottom <= pane.bottom && box.left >= pane.left && box.right <= pane.right };
    }, index);
  // The first return up the story, from far below its scene.
  const back = stubs.find((stub) => stub.name.startsWith('↩'));
  const label = `#map g.edge.stub[data-edge="${back.edge}"]:not(.again) g.label text:last-child`;
  await page.$eval(label, (t) => t.scrollIntoView({ block: 'center', inline: 'center' }));
  assert.deepStrictEqual(await shown(back.other), { arrived: false, in_view: false }, 'the other end is far away');
  await page.hover(label);
  const lit = await page.evaluate((e) => ({
    stubs: [...document.querySelectorAll('#map .lit')].map((g) => (g.classList.contains('stub_in') ? 'in' : 'out')).sort(),
    way: document.querySelectorAll('#map svg.way path').length,
  }), back.edge);
  assert.deepStrictEqual(lit, { stubs: ['in', 'out'], way: 1 }, 'hovered, both stubs and the way are lit');
  await page.click(label);
  assert.deepStrictEqual(await shown(back.other), { arrived: true, in_view: true }, `a click on ${back.name} shows its scene`);
  await page.screenshot({ path: path.join(folder, 'map-panel-stub.png') });
  // The hub's stub: each click the next scene that returns to it.
  const hub = await page.$$eval('#map g.stub_in:not(.again)', (all) =>
    all.map((g) => ({ stub: g.dataset.stub, others: g.dataset.other.split(' ') })).sort((a, b) => b.others.length - a.others.length)[0],
  );
  assert.ok(hub.others.length >= 50, `${hub.others.length} come in through the hub's stub`);
  for (const other of hub.others.slice(0, 2)) {
    const into = `#map g.stub_in[data-stub="${hub.stub}"]:not(.again) g.label text`;
    await page.$eval(into, (t) => t.scrollIntoView({ block: 'center', inline: 'center' }));
    await page.click(into);
    assert.deepStrictEqual(await shown(other), { arrived: true, in_view: true }, `the hub's stub goes to ${other}`);
  }
}

// An answer the page cannot draw (its nodes not a list, or missing their
// ids) is reported on the caption and to the extension, and the next one
// draws.
async function check_malformed(page, answer) {
  const cases = [
    [{ dot: answer.dot, nodes: { 0: answer.nodes[0] } }, "the map cannot be drawn: the answer's nodes are not a list"],
    [{ dot: answer.dot, nodes: 'start' }, "the map cannot be drawn: the answer's nodes are not a list"],
    [{ dot: answer.dot, nodes: [null] }, 'the map cannot be drawn: the answer has a node without an id'],
    [{ dot: answer.dot, nodes: [{ kind: 'start' }] }, 'the map cannot be drawn: the answer has a node without an id'],
  ];
  for (const [message, reason] of cases) {
    const said = await send_map(page, message);
    assert.deepStrictEqual([said.type, said.reason], ['failed', reason], JSON.stringify(message.nodes));
    assert.strictEqual(await page.$eval('#caption', (c) => c.textContent), reason);
    assert.strictEqual(await page.$$eval('#map svg', (all) => all.length), 0);
  }
  assert.strictEqual((await send_map(page, { dot: answer.dot, nodes: answer.nodes })).type, 'drawn', 'the next answer draws');
}

// Generated stories, Japanese and Latin, drawn whole as the extension would
// feed them; their edits, the cursor, the search and a drawing that fails.
async function check_story_maps(context, folder, lsp, problems) {
  const page = await open_page(context, write_page(folder, 'map'), problems);
  const opened = {};
  for (const kind of ['plain', 'returns']) {
    for (const scenes of [40, 300, 2000, 10000]) {
      if (kind === 'returns' && scenes === 40) continue;
      const story = await lsp.open_story(scenes, kind);
      opened[`${kind} ${scenes}`] = story;
      const what = `the ${kind} story of ${scenes} scenes`;
      const drawn = await send_map(page, { dot: story.answer.dot, nodes: story.answer.nodes });
      assert.strictEqual(drawn.type, 'drawn', `${what}: ${drawn.reason}`);
      await check_drawing(page, story.answer, what);
      await check_lines(page, what);
      if (kind === 'plain' && scenes === 300) {
        // At 100 %, a scene found by a word of its name.
        await page.fill('#search', '坂道');
        await page.screenshot({ path: path.join(folder, 'map-panel-300-scenes.png') });
        await page.fill('#search', '');
      }
      if (kind === 'returns' && scenes === 2000) await check_stubs(page, story.answer, folder);
    }
  }
  await check_malformed(page, opened['plain 300'].answer);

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
        // Where the scene is on the pane, to a pixel.
        at: box && [box.left - pane.left, box.top - pane.top],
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
  const after = await view();
  assert.deepStrictEqual({ ...after, at: null }, { ...before, at: null }, 'after an edit the map keeps its zoom and its mark');
  assert.ok(after.at.every((value, i) => Math.abs(value - before.at[i]) <= 1), `after an edit the map stays put: ${before.at} to ${after.at}`);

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
  // The budget is for the whole drawing: a large story given a small one
  // says so within a second of its end (as one past 8 s does within 9 s).
  const large = opened['returns 10000'].answer;
  const sent_at = Date.now();
  const over = await send_map(page, { dot: large.dot, nodes: large.nodes, budget_ms: 500 });
  const took = Date.now() - sent_at;
  assert.deepStrictEqual([over.type, over.reason], ['failed', 'the drawing ran out of time (500 ms)']);
  assert.ok(took < 1500, `the drawing past its budget of 500 ms said so after ${took} ms`);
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
  for (const name of ['plain 300', 'returns 2000', 'plain 10000', 'returns 10000']) {
    opened[name].folder = folder;
    await check_fit_readable(page, opened[name], `the ${name} story`);
  }
  await check_still(page, lsp, opened['returns 2000']);
  await check_still(page, lsp, opened['plain 2000']);

  // The largest story again, in the page loaded anew (at zoom 1, as a
  // panel shown again starts) and then given another font, as a change of
  // the editor's theme or font does; Fit and the zoom on it.
  await page.reload();
  await page.waitForFunction(() => window.sent.some((m) => m.type === 'ready'));
  await page.evaluate(() => document.documentElement.style.setProperty('--vscode-font-family', 'monospace'));
  const largest = opened['plain 2000'].answer;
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

module.exports = { server, write_page, stand_in_for_the_editor, browser_options, open_page, send_map, check_missing_program };

if (require.main === module) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
