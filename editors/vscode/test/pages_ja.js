// The panels' pages in Japanese, in headless chromium as pages.js loads
// them: each page is made with the Japanese bundle, as the extension makes
// it in a Japanese VS Code, and fed what the extension would feed it; no
// text of the page's own (captions, buttons, their tips, the search box,
// the notes) is left in English, on the demo and on a generated story of
// 300 scenes with long Japanese names, and the tools stay in reach beside
// the longer Japanese captions and the notice of a missing program.
// Screenshots go to OUTPUT_FOLDER/*-ja.png.
//
//     node test/pages_ja.js PATH_TO_VELMORA_CHECK OUTPUT_FOLDER
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { chromium } = require('playwright-core');
const pages = require('./pages');
const play_page = require('./play_page');
const texts = require('../texts');
const views = require('../views');
const { play_session } = require('../play_session');

const extension_root = path.join(__dirname, '..');
const demo = path.join(extension_root, '..', '..', 'examples', 'demo');
const bundle = JSON.parse(fs.readFileSync(path.join(extension_root, 'l10n', 'bundle.l10n.ja.json'), 'utf8'));
const ja = texts.from_bundle(bundle);
const locale = { language: 'ja', l10n: ja };

// The page's own texts that are not Japanese: its text and the tips,
// placeholders and labels of its elements, outside what the script and the
// player write (the map's drawing, the window's picture and buttons, the
// reports) and outside what is hidden.
function english_left(page) {
  return page.evaluate(() => {
    const japanese = /[\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef]/;
    const theirs = '#map, #picture, #window > *, #report_list, [hidden]';
    const seen = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.parentElement.closest(theirs)) seen.push(node.textContent.trim());
    }
    for (const element of document.body.querySelectorAll('[title], [placeholder], [aria-label], [alt]')) {
      if (element.closest(theirs)) continue;
      for (const name of ['title', 'placeholder', 'aria-label', 'alt']) if (element.hasAttribute(name)) seen.push(element.getAttribute(name));
    }
    if (document.documentElement.lang !== 'ja') seen.push(`lang="${document.documentElement.lang}"`);
    return seen.filter((text) => /[A-Za-z]{2,}/.test(text) && !japanese.test(text));
  });
}

async function japanese_only(page, what) {
  assert.deepStrictEqual(await english_left(page), [], `${what}: the page's own texts are Japanese`);
}

// The header's tools lie inside the page and clear of the caption, at the
// widths a panel beside the editor has, and leave the caption room for a
// dozen characters a row (Japanese breaks between any two, so a squeezed
// caption still fits, a character or two a row).
async function check_header(page, what) {
  for (const width of [880, 520, 320]) {
    await page.setViewportSize({ width, height: 600 });
    const placed = await page.evaluate(() => {
      const box = (e) => e.getBoundingClientRect();
      const caption_element = document.getElementById('caption');
      const caption = box(caption_element);
      const font = parseFloat(getComputedStyle(caption_element).fontSize);
      const tools = [...document.querySelectorAll('header .tools > *')].map(box);
      return {
        inside: tools.every((t) => t.left >= 0 && t.right <= window.innerWidth + 0.5 && t.width > 0),
        clear: tools.every((t) => t.left >= caption.right - 0.5 || t.top >= caption.bottom - 0.5 || t.bottom <= caption.top + 0.5),
        roomy: caption.width >= Math.min(12 * font, window.innerWidth * 0.8),
      };
    });
    assert.deepStrictEqual(placed, { inside: true, clear: true, roomy: true }, `${what} at ${width} px`);
  }
}

async function check_preview(context, folder, shot, problems) {
  const page = await pages.open_page(context, pages.write_page(folder, 'preview', locale), problems);
  await japanese_only(page, 'the preview before a line is shown');
  assert.strictEqual(await page.textContent('#caption'), 'シナリオの行にカーソルを移動してください。');
  await page.setViewportSize({ width: shot.width + 40, height: shot.height + 70 });
  await page.evaluate((m) => window.postMessage(m, '*'), { type: 'shot', caption: views.caption_of(shot, ja), ...shot });
  await page.waitForFunction(() => document.querySelector('#picture img') && document.querySelector('#picture img').complete);
  assert.strictEqual(await page.textContent('#caption'), '23行目、クリック8回で選択肢「お茶にする」を選んだ後');
  // One row of text and its padding: about two of the font's sizes high.
  const height = await page.evaluate(() => {
    const caption = document.getElementById('caption');
    return caption.getBoundingClientRect().height / parseFloat(getComputedStyle(caption).fontSize);
  });
  assert.ok(height < 4, `the caption above the picture takes a row, not ${height.toFixed(1)} times the font's size`);
  await japanese_only(page, 'the preview of line 23');
  await page.screenshot({ path: path.join(folder, 'preview-panel-ja.png') });
  await page.close();
}

async function check_map(context, folder, lsp, map, problems) {
  const page = await pages.open_page(context, pages.write_page(folder, 'map', locale), problems);
  await japanese_only(page, 'the map before it is drawn');
  await check_header(page, 'the map before it is drawn');
  await page.setViewportSize({ width: 880, height: 720 });
  const caption = () => page.textContent('#caption');
  const shown = ja.t('{0}: click a scene or an end to go to its line', 'scenario.txt');
  await pages.send_map(page, { dot: map.dot, nodes: map.nodes, caption: shown });
  assert.strictEqual(await caption(), 'scenario.txt：場面か終わりをクリックすると、その行に移動します');
  await japanese_only(page, 'the demo map');
  await check_header(page, 'the demo map');
  await page.setViewportSize({ width: 880, height: 720 });
  await page.click('#zoom_fit');
  await page.screenshot({ path: path.join(folder, 'map-panel-ja.png') });

  // The failures, and the scenes around a long Japanese name in place of
  // a story that runs out of time.
  const broken = await pages.send_map(page, { dot: 'digraph story {\n  "start" -> ;\n}\n', nodes: [] });
  assert.strictEqual(broken.type, 'failed');
  assert.match(await caption(), /^マップを描けない：/);
  const story = await lsp.open_story(300);
  const scenes = story.answer.nodes.filter((n) => n.kind === 'scene');
  assert.strictEqual(story.counts.scenes, 300, 'the story has 300 scenes on its main way');
  const long_name = scenes.find((n) => n.name.includes('古い図書館の閲覧室'));
  assert.ok(long_name, 'a scene of the story has a long Japanese name');
  await page.evaluate((line) => window.postMessage({ type: 'cursor', line }, '*'), long_name.line + 1);
  const late = await pages.send_map(page, { dot: story.answer.dot, nodes: story.answer.nodes, budget_ms: 1, caption: shown });
  assert.deepStrictEqual(late, { type: 'failed', reason: '描画が時間内に終わらなかった（1 ms）', label: long_name.name });
  const around = await lsp.around(story, late.label);
  await pages.send_map(page, { dot: around.dot, nodes: around.nodes, around: late.label });
  assert.strictEqual(await caption(), `描画が時間内に終わらなかった（1 ms）。代わりに「## ${long_name.name}」の周りの場面を表示しています`);
  await japanese_only(page, 'the scenes around a scene');
  await check_header(page, 'the scenes around a long Japanese name');
  await page.evaluate(() => window.postMessage({ type: 'map' }, '*'));
  await page.waitForFunction(() => document.getElementById('caption').textContent === 'マップを描けません。');
  await page.close();
}

// The demo played from the top against the server by the extension's play
// session in Japanese, the page shown each screen; at the choice, at the end
// and once an edit has ended the play.
async function check_play(context, folder, lsp, uri, problems) {
  const page = await pages.open_page(context, pages.write_page(folder, 'play', locale), problems);
  await page.setViewportSize({ width: 940, height: 640 });
  await japanese_only(page, 'the play before it starts');
  assert.deepStrictEqual(
    await page.evaluate(() => ['caption', 'back', 'restart'].map((id) => document.getElementById(id).textContent)),
    ['言語サーバーが応答すると再生が始まります。', '戻る', 'やり直す'],
  );
  const posted = [];
  const session = new play_session({
    uri,
    request: (method, params) => lsp.request(method, params),
    post: (message) => posted.push(message),
    follow: () => {},
    tell_map: () => {},
    l10n: ja,
  });
  await session.start(null);
  let shot_taken = false;
  for (let turn = 0; turn < 40; turn++) {
    const screen = posted[posted.length - 1];
    assert.strictEqual(screen.type, 'screen', JSON.stringify(screen).slice(0, 200));
    await play_page.show(page, screen);
    if (screen.ended) break;
    if (screen.buttons.length && !shot_taken) {
      assert.match(await page.textContent('#caption'), /^先頭から再生中：\d+行目、入力\d+回の後$/);
      await japanese_only(page, 'the play at the choice');
      await page.screenshot({ path: path.join(folder, 'play-panel-ja.png') });
      await check_header(page, 'the play at the choice');
      await page.setViewportSize({ width: 940, height: 640 });
      shot_taken = true;
    }
    await session.input(screen.buttons.length ? { choice: screen.buttons[0].row } : 'press');
  }
  assert.ok(shot_taken, 'the play comes to a choice');
  assert.match(await page.textContent('#caption'), /^先頭から再生中：\d+行目、入力\d+回の後。物語は終わりました$/);
  assert.match(await page.textContent('#reports_title'), /^(この道筋でプレイヤーが書く報告はありません。|この道筋での報告（\d+件）)$/);
  await japanese_only(page, 'the play at its end');

  const ended = posted[posted.length - 1];
  const edit = { range: { start: { line: 0 }, end: { line: 0 } }, text: '\n' };
  session.changed([edit]);
  await page.evaluate((m) => window.postMessage(m, '*'), posted[posted.length - 1]);
  await page.waitForSelector('#note:not([hidden])');
  assert.deepStrictEqual(
    await page.evaluate(() => [document.getElementById('note_text').textContent, document.getElementById('again').textContent]),
    ['シナリオが変更されたため、再生を終えました。', `${ended.line + 2}行目からもう一度再生`],
  );
  await japanese_only(page, 'the play ended by an edit');
  await page.close();
}

// Without a program to ask, the one line each panel says in place of its
// view is the Japanese notice, a long one beside the map's and the play's tools.
async function check_missing_program(context, folder, problems) {
  const line = await pages.check_missing_program(context, folder, problems, locale, async (page, kind) => {
    await japanese_only(page, `the ${kind} without a program`);
    await check_header(page, `the ${kind} without a program`);
  });
  assert.match(line, /^プログラム「\/no\/such\/velmora-check」が見つからないため、/);
}

async function main() {
  const [check, folder] = process.argv.slice(2);
  if (!check || !folder) throw new Error('usage: node test/pages_ja.js PATH_TO_VELMORA_CHECK OUTPUT_FOLDER');
  fs.mkdirSync(folder, { recursive: true });
  const lsp = new pages.server(check);
  // As a Japanese VS Code starts the server.
  await lsp.request('initialize', { processId: null, rootUri: null, capabilities: {}, locale: 'ja' });
  lsp.notify('initialized', {});
  const uri = pathToFileURL(path.join(demo, 'scenario.txt')).href;
  const text = fs.readFileSync(path.join(demo, 'scenario.txt'), 'utf8');
  lsp.notify('textDocument/didOpen', { textDocument: { uri, languageId: 'velmora', version: 1, text } });
  const shot = await lsp.request('velmora/shot', { textDocument: { uri }, position: { line: 22, character: 0 } });
  const map = await lsp.request('velmora/map', { textDocument: { uri } });

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-pages-ja-'));
  const context = await chromium.launchPersistentContext(profile, pages.browser_options());
  const problems = [];
  try {
    await context.addInitScript(pages.stand_in_for_the_editor);
    await check_preview(context, folder, shot, problems);
    await check_map(context, folder, lsp, map, problems);
    await check_play(context, folder, lsp, uri, problems);
    await check_missing_program(context, folder, problems);
  } finally {
    await lsp.stop();
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  assert.deepStrictEqual(problems, [], 'the pages load only their own files, without errors');
  console.log(`the preview, the story map and the play pages speak Japanese with the Japanese bundle; screenshots in ${folder}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
