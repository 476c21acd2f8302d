// The extension's texts in Japanese: every text of package.json has its
// Japanese entry and no entry is left over; every text the code gives to
// l10n.t (the extension's, its pages') has one in the Japanese bundle, and
// the bundle holds no other; each entry keeps its English placeholders and
// is Japanese, not the English left in place.
const test = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const texts = require('../texts');
const views = require('../views');
const playing = require('../playing');
const server_check = require('../server_check');

const root = path.join(__dirname, '..');
const read_json = (...parts) => JSON.parse(fs.readFileSync(path.join(root, ...parts), 'utf8'));
const placeholders = (text) => [...text.matchAll(/\{(\d+)\}/g)].map((m) => m[1]).sort();
// Kana, kanji or full-width punctuation: a text that has none is English left in place.
const japanese = /[\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef]/;

// The extension's own sources, as the package holds them.
function sources() {
  const in_folder = (folder) =>
    fs
      .readdirSync(path.join(root, folder))
      .filter((name) => name.endsWith('.js'))
      .map((name) => path.join(folder, name));
  return [...in_folder('.'), ...in_folder('media')];
}

// The texts given to t(...) in `code`: each call's first argument must be one
// string literal (a t that passes on its own `message` argument aside), so
// that the text can be found here and by the editor. Answers {found, faults}.
function texts_of(code, file) {
  const found = [];
  const faults = [];
  const lines = code.split('\n').map((line) => (/^\s*\/\//.test(line) ? '' : line));
  const text = lines.join('\n');
  for (const call of text.matchAll(/(?<![\w$])t\(\s*/g)) {
    const at = call.index + call[0].length;
    const place = `${file}:${text.slice(0, at).split('\n').length}`;
    const literal = /^(['"])((?:[^'"\\\n]|\\.|(?!\1)['"])*)\1\s*([,)])/.exec(text.slice(at));
    if (literal) found.push({ text: JSON.parse(`"${literal[2].replace(/\\'/g, "'").replace(/(?<!\\)"/g, '\\"')}"`), place });
    else if (!/^message\s*[,)]/.test(text.slice(at))) faults.push(`${place}: t() is given something other than one string literal`);
  }
  return { found, faults };
}

test('every text of package.json has a Japanese entry, and each entry a text', () => {
  const manifest = fs.readFileSync(path.join(root, 'package.json'), 'utf8');
  const used = [...new Set([...manifest.matchAll(/"%([^"%]+)%"/g)].map((m) => m[1]))].sort();
  const english = read_json('package.nls.json');
  const ja = read_json('package.nls.ja.json');
  assert.deepStrictEqual(Object.keys(english).sort(), used, 'package.nls.json holds the texts package.json names, no more');
  assert.deepStrictEqual(Object.keys(ja).sort(), used, 'package.nls.ja.json holds the same keys');
  for (const key of used) {
    assert.deepStrictEqual(placeholders(ja[key]), placeholders(english[key]), key);
    assert.match(ja[key], japanese, `${key} is Japanese`);
  }
  assert.strictEqual(read_json('package.json').l10n, './l10n');
});

test('every text given to l10n.t has a Japanese entry with its placeholders, and none is left over', () => {
  const bundle = read_json('l10n', 'bundle.l10n.ja.json');
  const found = [];
  const faults = [];
  for (const file of sources()) {
    const answer = texts_of(fs.readFileSync(path.join(root, file), 'utf8'), file);
    found.push(...answer.found);
    faults.push(...answer.faults);
  }
  assert.deepStrictEqual(faults, []);
  const missing = found.filter((f) => !(f.text in bundle)).map((f) => `${f.place}: "${f.text}" has no Japanese entry`);
  assert.deepStrictEqual(missing, []);
  const used = new Set(found.map((f) => f.text));
  assert.deepStrictEqual(Object.keys(bundle).filter((key) => !used.has(key)), [], 'entries no code uses');
  for (const [english, ja] of Object.entries(bundle)) {
    assert.deepStrictEqual(placeholders(ja), placeholders(english), `"${english}" → "${ja}" keeps its placeholders`);
    assert.match(ja, japanese, `"${english}" is Japanese`);
  }
});

// Texts written where the user reads them without t(): a literal among a
// notification's arguments (its text or a button's) outside a t() call, or
// a page's element given a literal text. A text made elsewhere and passed
// on (the notice server_check.js writes with t()) is not one.
const parens = '(?:[^()]|\\((?:[^()]|\\([^()]*\\))*\\))*';
const notification = new RegExp(`\\bshow(?:Information|Warning|Error)Message\\((${parens})\\)`, 'g');
const t_call = new RegExp(`(?<![\\w$])(?:vscode\\.)?l10n\\.t\\(${parens}\\)`, 'g');
const literal = /'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`/g;

function untranslated(code, file) {
  const places = [];
  for (const call of code.matchAll(notification)) {
    const outside_t = call[1].replace(t_call, '');
    if ((outside_t.match(literal) || []).some((text) => /[A-Za-z]/.test(text))) places.push(call.index);
  }
  for (const found of code.matchAll(/\.(?:textContent|innerText|title|placeholder|alt)\s*=\s*['"`][^'"`]*[A-Za-z]/g)) places.push(found.index);
  return places.map((index) => `${file}:${code.slice(0, index).split('\n').length}: a text shown without t()`);
}

test('what a notification or a page element shows goes through t()', () => {
  const faults = sources().flatMap((file) => untranslated(fs.readFileSync(path.join(root, file), 'utf8'), file));
  assert.deepStrictEqual(faults, []);
  const cases = [
    ["vscode.window.showErrorMessage('velmora-check was not found')", 1],
    ['vscode.window.showWarningMessage(`${name} is gone`)', 1],
    ["vscode.window.showInformationMessage(vscode.l10n.t('Open it.'))", 0],
    ["vscode.window.showErrorMessage(line, 'Open Setting').then((choice) => {})", 1],
    ["vscode.window.showErrorMessage(line, vscode.l10n.t('Open Setting')).then((choice) => {})", 0],
    ["vscode.window.showErrorMessage(\n  vscode.l10n.t('{0} is gone', f(x)),\n  l10n.t('Open'),\n)", 0],
    ["vscode.window.showErrorMessage(vscode.l10n.t('{0} failed', name), 'Retry')", 1],
    ["vscode.window.showErrorMessage(problem || '', server_check.open_setting(vscode.l10n))", 0],
    ["caption.textContent = 'Drawing…';", 1],
    ["button.title = `Zoom ${how}`;", 1],
    ["caption.textContent = l10n.t('Drawing…');", 0],
    ["caption.textContent = message.caption || '';", 0],
    ["again.textContent = message.again || '';", 0],
  ];
  for (const [code, count] of cases) assert.strictEqual(untranslated(code, 'x.js').length, count, code);
});

test('the finder of texts takes literals and refuses what it cannot read', () => {
  const cases = [
    ["l10n.t('Back')", ['Back'], 0],
    ['vscode.l10n.t("Fit", x)', ['Fit'], 0],
    ["t('it\\'s {0}', n)", ["it's {0}"], 0],
    ["l10n.t('Playing from line {0}…',\n start + 1)", ['Playing from line {0}…'], 0],
    ['l10n.t(`line ${n}`)', [], 1],
    ["l10n.t('line ' + n)", [], 1],
    ['l10n.t(reason)', [], 1],
    ["// l10n.t('in a comment')", [], 0],
    ['format(message, args); set(1); l10n.t(message, ...args)', [], 0],
  ];
  for (const [code, found, faults] of cases) {
    const answer = texts_of(code, 'x.js');
    assert.deepStrictEqual([answer.found.map((f) => f.text), answer.faults.length], [found, faults], code);
  }
});

test('a text is put together in the bundle language, English where the bundle lacks it', () => {
  const ja = texts.from_bundle(read_json('l10n', 'bundle.l10n.ja.json'));
  const tea = { line: 17, caption: 'お茶にする' };
  const walk = { line: 30, caption: '散歩する' };
  const press = { line: -1 };
  const cases = [
    [views.caption_of({ line: 41, inputs: [press, tea] }, ja), '42行目、クリック2回で選択肢「お茶にする」を選んだ後'],
    [views.caption_of({ line: 9, inputs: [press, tea, walk] }, ja), '10行目、クリック3回で選択肢（お茶にする、散歩する）を選んだ後'],
    [views.caption_of({ line: 6, reason: '7: 先頭からこの行に至る道筋がない' }, ja), '7行目：先頭からこの行に至る道筋がない'],
    [playing.play_caption(19, { line: 29, inputs: 3, ended: true }, null, ja), '20行目から再生中：30行目、入力3回の後。物語は終わりました'],
    [playing.play_caption(22, { line: 25, inputs: 2 }, 20, ja), '23行目（21行目の後で最初に止まる行）から再生中：26行目、入力2回の後'],
    [playing.play_caption(null, { line: 4, inputs: 0 }, 20, ja), '先頭から再生中：5行目'],
    [
      server_check.problem_of_probe('C:\\ツール\\velmora-check.exe', { error: { code: 'ENOENT' } }, ja),
      'プログラム「C:\\ツール\\velmora-check.exe」が見つからないため、Velmoraはシナリオをチェックも表示もできません。velmora-checkをインストールするか、velmora.checkPathにプログラムのフルパスを設定してください。',
    ],
    [server_check.cannot_run('velmora-check', 'EACCES', ja), 'プログラム「velmora-check」を起動できなかったため（EACCES）、Velmoraはシナリオをチェックも表示もできません。velmora.checkPathにvelmora-checkのフルパスを設定してください。'],
    [server_check.open_setting(ja), '設定を開く'],
    [playing.start_captions(null, ja).again, '先頭からもう一度再生'],
    [texts.from_bundle({ 'a {0}': { message: 'あ{0}' } }).t('a {0}', 1), 'あ1'],
    [texts.from_bundle({}).t('line {0} of {1}, {2}', 3, 'x'), 'line 3 of x, {2}'],
    [texts.from_bundle(null).t('{0}{0}', '$&'), '$&$&'],
  ];
  for (const [shown, expected] of cases) assert.strictEqual(shown, expected);
});

test('the package holds the Japanese texts and what reads them', () => {
  const vsce = path.join(root, 'node_modules', '.bin', 'vsce');
  const listed = require('child_process').execFileSync(vsce, ['ls'], { cwd: root, encoding: 'utf8' }).split('\n');
  for (const file of ['package.nls.json', 'package.nls.ja.json', 'l10n/bundle.l10n.ja.json', 'texts.js']) {
    assert.ok(listed.includes(file), `${file} is in the package`);
  }
});

test("a page is made in the bundle's language: its own texts, its lang, and the bundle for its scripts", () => {
  const bundle = { 'Find a scene': '場面を<検索>', Back: '"戻る"' };
  const l10n = texts.from_bundle(bundle);
  const resources = { csp_source: 'x:', nonce: 'n', style: 's.css', scripts: ['a.js'], title: 't', texts: 'texts.js', l10n, language: 'ja' };
  const map = views.page_html('map', resources);
  assert.match(map, /<html lang="ja">/);
  assert.match(map, /placeholder="場面を&lt;検索>"/);
  assert.match(map, /title="Zoom out"/, 'a text the bundle lacks stays in English');
  const scripts = [...map.matchAll(/<script nonce="n" src="([^"]*)">/g)].map((m) => m[1]);
  assert.deepStrictEqual(scripts, ['texts.js', 'a.js'], 'texts.js comes before the scripts that read it');
  const strings = /data-strings="([^"]*)"/.exec(map)[1].replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&amp;/g, '&');
  assert.deepStrictEqual(JSON.parse(strings), bundle);
  const play = views.page_html('play', { ...resources, body: playing.page_body });
  assert.match(play, /<button id="back" title="Undo the last input">&quot;戻る&quot;<\/button>/);
  // As a page reads it back.
  const page = { body: { dataset: { strings: JSON.stringify(bundle) } } };
  assert.strictEqual(texts.from_page(page).t('Back'), '"戻る"');
  assert.strictEqual(texts.from_page({ body: { dataset: { strings: '{' } } }).t('Back'), 'Back');
});
