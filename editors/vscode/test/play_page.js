// The play panel's page in the browser, run by pages.js: fed screens in the
// form velmora/play/* answers with (the pictures are the server's shots of
// the demo's lines, the rest as the player's window stands at them), it must
// show the window at its size, pass on the inputs that clicks and keys give
// as the player takes them, list the reports as links to their lines, and
// end with a note and a button to play again. Then the demo is played to its
// end against the real server, by clicks where its screens put the box and
// the buttons. A screenshot of the panel at the demo's choice goes to
// OUTPUT_FOLDER/play-panel.png.
const assert = require('assert');
const path = require('path');
const playing = require('../playing');
const { play_session } = require('../play_session');

// The demo's lines shown on the way (0-based), and where the player's window
// draws its message box and the two choice buttons of line 19.
const lines = { first: 3, choice: 19, tea: 22, finale: 28 };
const box = { x: 28, y: 284, width: 840, height: 110 };
const tea = { row: 1, caption: 'お茶にする', line: 17, x: 300, y: 120, width: 240, height: 31 };
const walk = { row: 2, caption: '散歩する', line: 18, x: 300, y: 180, width: 240, height: 31 };
// Buttons of rows 7 to 9 stand where the player puts them, below its 900 × 460 window.
const below = [7, 8, 9].map((row) => ({ ...tea, row, caption: `行${row}の長い選択肢の名前`, y: 60 + 60 * row }));

async function demo_shots(lsp, uri) {
  const shots = {};
  for (const [name, line] of Object.entries(lines)) {
    shots[name] = await lsp.request('velmora/shot', { textDocument: { uri }, position: { line, character: 0 } });
  }
  return shots;
}

// A screen as the extension posts it to the page (play_session.js).
function screen_message(shot, start, more) {
  const screen = {
    image: shot.image,
    width: shot.width,
    height: shot.height,
    box,
    line: shot.line,
    advancing: true,
    buttons: [],
    ended: false,
    inputs: shot.inputs.length,
    reports: [],
    ...more,
  };
  return { type: 'screen', caption: playing.play_caption(start, screen), ...screen };
}

const post = (page, message) => page.evaluate((m) => window.postMessage(m, '*'), message);

// Posts a screen and waits until its picture is shown (the one before is
// taken away first, so that it is not taken for the new one).
async function show(page, message) {
  await page.evaluate(() => document.querySelectorAll('#window img').forEach((image) => image.remove()));
  await post(page, message);
  await page.waitForFunction(() => document.querySelector('#window img') && document.querySelector('#window img').complete);
}

// What the page has sent since the last call: its inputs, and the rest by type.
async function taken(page) {
  return page.evaluate(() => {
    const sent = window.sent.filter((m) => m.type !== 'ready');
    window.sent = [];
    return sent.map((m) => (m.type === 'input' ? m.input : m));
  });
}

// A point of the picture (its own pixels) in the page.
async function click_picture(page, x, y) {
  const place = await page.$eval('#window img', (image) => {
    const r = image.getBoundingClientRect();
    return { left: r.left, top: r.top, scale: r.width / image.naturalWidth };
  });
  await page.mouse.click(place.left + x * place.scale, place.top + y * place.scale);
}

async function check_clicks_and_keys(page, shots) {
  await show(page, screen_message(shots.first, lines.first, { inputs: 0 }));
  const size = await page.$eval('#window img', (i) => [i.naturalWidth, i.naturalHeight, i.getBoundingClientRect().width, i.getBoundingClientRect().height]);
  assert.deepStrictEqual(size, [900, 460, 900, 460], 'the window at its size, one pixel to one');
  assert.ok(await page.$eval('#back', (b) => b.disabled), 'nothing to undo at the first screen');
  await taken(page);

  // The text screen: the box presses, the picture beside it does not.
  await click_picture(page, box.x + 400, box.y + 50);
  await click_picture(page, 450, 40);
  await click_picture(page, box.x + 10, box.y + box.height + 20);
  assert.deepStrictEqual(await taken(page), ['press'], 'a click on the box presses; beside it, nothing');
  await page.keyboard.press('Space');
  await page.keyboard.press('Enter');
  await page.keyboard.press('1');
  await page.keyboard.down('Space');
  await page.keyboard.down('Space'); // held: a repeat
  await page.keyboard.up('Space');
  await page.keyboard.press('Control+Enter');
  assert.deepStrictEqual(await taken(page), ['press', 'press', 'press'], 'Space and Return press, once while held');
  assert.strictEqual(await page.evaluate(() => window.scrollY + document.getElementById('play').scrollTop), 0, 'Space scrolls nothing');

  // The choice: Space, Return and the box do nothing; 1 and 2 and the buttons choose.
  await show(page, screen_message(shots.choice, null, { advancing: false, buttons: [tea, walk] }));
  await page.screenshot({ path: path.join(page.folder, 'play-panel.png') });
  await page.keyboard.press('Space');
  await page.keyboard.press('Enter');
  await click_picture(page, box.x + 400, box.y + 50);
  assert.deepStrictEqual(await taken(page), [], 'while buttons are up, Space, Return and the box do nothing');
  await page.keyboard.press('3'); // no button in row 3: the server answers with the same screen
  await page.keyboard.press('2');
  await page.keyboard.down('1');
  await page.keyboard.down('1');
  await page.keyboard.up('1');
  await click_picture(page, tea.x + 10, tea.y + 10);
  await click_picture(page, walk.x + walk.width - 3, walk.y + walk.height - 3);
  await click_picture(page, walk.x + walk.width + 3, walk.y + 10);
  assert.deepStrictEqual(await taken(page), [{ choice: 3 }, { choice: 2 }, { choice: 1 }, { choice: 1 }, { choice: 2 }]);
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'window', 'a click leaves the focus on the window');
  // Tab leads to the buttons, in the order they were made; Space presses the one focused, Return nothing.
  await page.keyboard.press('Tab');
  assert.strictEqual(await page.evaluate(() => document.activeElement.textContent), 'お茶にする');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Space');
  assert.deepStrictEqual(await taken(page), [{ choice: 2 }], 'the focused button takes Space, not Return');

  // Back and Restart, and the next Space goes on with the play, not with them.
  await show(page, screen_message(shots.tea, null, {}));
  await page.click('#back');
  await page.click('#restart');
  await page.keyboard.press('Space');
  assert.deepStrictEqual(await taken(page), ['back', 'restart', 'press']);
}

async function check_reports(page, shots) {
  const reports = [
    'scenario.txt:22: 人物の絵「mio.png」を読めません: ファイルがありません',
    'velmora: 表示への接続が切れました',
    'scenario.txt:29: #jump: ラベル「finale」がありません',
  ];
  await show(page, screen_message(shots.finale, null, { reports, ended: true, advancing: false }));
  const listed = await page.$$eval('#report_list li', (items) =>
    items.map((li) => [li.textContent, li.querySelector('a') ? Number(li.querySelector('a').dataset.line) : null]),
  );
  assert.deepStrictEqual(listed, [
    [reports[0], 21],
    [reports[1], null],
    [reports[2], 28],
  ]);
  await page.click('#report_list li:nth-child(3) a');
  assert.deepStrictEqual(await taken(page), [{ type: 'reveal', line: 28 }]);
  assert.match(await page.textContent('#caption'), /the story has ended$/);
  // Outside the window the keys are the page's: Return follows a focused
  // link and presses a focused button, Space presses it.
  for (const [selector, key, sent] of [
    ['#report_list li:nth-child(1) a', 'Enter', [{ type: 'reveal', line: 21 }]],
    ['#back', 'Enter', ['back']],
    ['#restart', 'Enter', ['restart']],
    ['#back', 'Space', ['back']],
  ]) {
    await show(page, screen_message(shots.finale, null, { reports, inputs: 5 }));
    await page.focus(selector);
    await page.keyboard.press(key);
    assert.deepStrictEqual(await taken(page), sent, `${key} on ${selector}`);
  }

  // A long way, in Japanese: the window keeps its place and size, the list scrolls under it.
  const many = Array.from({ length: 400 }, (_, i) => `scenario.txt:${i + 1}: 背景の絵「部屋${i}.png」を読めません: 幅 ${i} の画像は大きすぎます（${'あ'.repeat(i % 40)}）`);
  await show(page, screen_message(shots.finale, null, { reports: many }));
  const layout = await page.evaluate(() => {
    const image = document.querySelector('#window img').getBoundingClientRect();
    const list = document.getElementById('reports');
    list.scrollTop = list.scrollHeight;
    const after = document.querySelector('#window img').getBoundingClientRect();
    return {
      image: [image.width, image.height],
      list_scrolls: list.scrollHeight > list.clientHeight && list.scrollTop > 0,
      image_stays: after.top === image.top && after.bottom <= window.innerHeight,
    };
  });
  assert.deepStrictEqual(layout, { image: [900, 460], list_scrolls: true, image_stays: true });
  assert.match(await page.textContent('#reports_title'), /\(400\)/);
}

// The window made smaller to fit the pane, at three pane widths: the
// picture keeps its shape, the page does not scroll sideways, clicks at the
// scaled places reach the box and the buttons, and nothing below the window
// takes a click as the window; keys and Tab still reach the rows below it.
async function check_fitting(page, shots) {
  const reports = [
    'scenario.txt:22: 人物の絵「とても長い名前の人物の絵_その一_夕暮れの公園にて.png」を読めません: ファイルがありません',
    'scenario.txt:29: #jump: ラベル「finale」がありません',
  ];
  for (const pane of [626, 420, 1200]) {
    await page.setViewportSize({ width: pane, height: 700 });
    await show(page, screen_message(shots.first, lines.first, { reports, inputs: 0 }));
    const fit = await page.evaluate(() => {
      const image = document.querySelector('#window img').getBoundingClientRect();
      const main = document.getElementById('play');
      const style = getComputedStyle(main);
      return {
        room: main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
        width: image.width,
        shape: image.width / image.height,
        inside: image.right <= main.getBoundingClientRect().right,
        sideways: document.scrollingElement.scrollWidth > window.innerWidth || main.scrollWidth > main.clientWidth,
      };
    });
    assert.ok(fit.room > 380, `at ${pane} px the pane has room`);
    assert.ok(Math.abs(fit.width - Math.min(900, fit.room)) < 1.5, `at ${pane} px the window is ${fit.width} px wide`);
    assert.ok(Math.abs(fit.shape - 900 / 460) < 0.01 && fit.inside && !fit.sideways, `at ${pane} px: ${JSON.stringify(fit)}`);
    await taken(page);
    await click_picture(page, box.x + box.width - 5, box.y + 5);
    await click_picture(page, 450, 40);
    assert.deepStrictEqual(await taken(page), ['press'], `at ${pane} px the box presses where it is drawn`);

    await show(page, screen_message(shots.choice, null, { advancing: false, buttons: [tea, walk, ...below], reports }));
    await click_picture(page, tea.x + 3, tea.y + 3);
    await click_picture(page, walk.x + walk.width - 3, walk.y + walk.height - 3);
    await click_picture(page, walk.x + walk.width + 3, walk.y + 3);
    assert.deepStrictEqual(await taken(page), [{ choice: 1 }, { choice: 2 }], `at ${pane} px the buttons choose where they are drawn`);
    // Where rows 7 to 9 would stand, below the window, and the first report's link there.
    for (const button of below) await click_picture(page, button.x + 10, button.y + 10);
    const under = await page.$eval('#window', (w) => w.getBoundingClientRect().bottom + 4);
    for (let y = under; y < under + 120; y += 20) await page.mouse.click(tea.x * 0.5 + 10, y);
    await page.click('#report_list li:nth-child(1) a');
    const sent = await taken(page);
    assert.ok(!sent.some((m) => m.choice !== undefined || m === 'press'), `at ${pane} px, below the window: ${JSON.stringify(sent)}`);
    assert.deepStrictEqual(sent.filter((m) => m.type === 'reveal').pop(), { type: 'reveal', line: 21 }, 'the report link goes to its line');
    // The keys and Tab reach them.
    await page.focus('#window');
    await page.keyboard.press('7');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Tab');
    assert.strictEqual(await page.evaluate(() => document.activeElement.textContent), '行7の長い選択肢の名前');
    const held = await page.evaluate(() => {
      const stage = document.getElementById('window');
      return [stage.scrollTop, stage.querySelector('img').getBoundingClientRect().top - stage.getBoundingClientRect().top];
    });
    assert.deepStrictEqual(held, [0, 0], 'the focused button below the window does not scroll the picture away');
    await page.keyboard.press('Space');
    assert.deepStrictEqual(await taken(page), [{ choice: 7 }, { choice: 7 }], 'key 7, and Space on the row 7 button Tab led to');
    if (pane === 626) await page.screenshot({ path: path.join(page.folder, 'play-panel-626.png') });
  }
  await page.setViewportSize({ width: 940, height: 640 });
}

async function check_end(page, shots) {
  await show(page, screen_message(shots.first, lines.first, {}));
  await post(page, { type: 'over', note: 'The script has changed, so the play has ended.', again: 'Play again from line 4' });
  await page.waitForSelector('#note:not([hidden])');
  assert.strictEqual(await page.textContent('#again'), 'Play again from line 4');
  await click_picture(page, box.x + 400, box.y + 50);
  await page.keyboard.press('Space');
  assert.deepStrictEqual(await taken(page), [], 'an ended play takes no input');
  assert.ok(await page.$eval('#back', (b) => b.disabled));
  await page.click('#again');
  assert.deepStrictEqual(await taken(page), [{ type: 'again' }]);

  await post(page, { type: 'refused', caption: 'No play from line 11', reason: '11: no step stops at this line' });
  await page.waitForSelector('#window .reason');
  assert.strictEqual(await page.textContent('#window .reason'), '11: no step stops at this line');
  assert.strictEqual(await page.$$eval('#window img', (all) => all.length), 0);
}

// The page and the extension's play session against the real server: the
// demo played from the top by clicks on the page where the server's screens
// say the box and the buttons are, to its end, each input the page sends
// given to the server, with the editor's cursor and the story map told.
async function check_real_play(page, lsp, uri) {
  const posted = [];
  const followed = [];
  const told = [];
  const session = new play_session({
    uri,
    request: (method, params) => lsp.request(method, params),
    post: (message) => posted.push(message),
    follow: (line) => followed.push(line),
    tell_map: (message) => told.push(message),
  });
  await session.start(null);
  const inputs = [];
  for (let turn = 0; turn < 40; turn++) {
    const screen = posted[posted.length - 1];
    assert.strictEqual(screen.type, 'screen', JSON.stringify(screen).slice(0, 200));
    assert.ok(screen.box && screen.box.width > 0, 'the server says where the message box is');
    if (screen.ended) break;
    await show(page, screen);
    const button = screen.buttons[screen.buttons.length - 1];
    if (button && !inputs.some((input) => input.choice === 9)) {
      // A key whose row holds no button: the server answers with the same screen.
      await click_picture(page, 1, 1);
      await page.keyboard.press('9');
      assert.deepStrictEqual(await taken(page), [{ choice: 9 }]);
      inputs.push({ choice: 9 });
      await session.input({ choice: 9 });
      const same = posted[posted.length - 1];
      assert.deepStrictEqual([same.line, same.buttons], [screen.line, screen.buttons], 'row 9 holds no button');
    }
    if (button) await click_picture(page, button.x + button.width / 2, button.y + button.height / 2);
    else await click_picture(page, screen.box.x + screen.box.width / 2, screen.box.y + screen.box.height / 2);
    const sent = await taken(page);
    assert.deepStrictEqual(sent, [button ? { choice: button.row } : 'press'], `turn ${turn}`);
    inputs.push(sent[0]);
    await session.input(sent[0]);
  }
  const last = posted[posted.length - 1];
  assert.ok(last.ended, 'the demo is played to its end by clicks');
  assert.ok(inputs.some((input) => input.choice === 2), 'the demo\'s choice is made by a click on its button');
  assert.strictEqual(followed[followed.length - 1], last.line, 'the cursor follows the line shown');
  const path_told = told[told.length - 1];
  assert.strictEqual(path_told.line, last.line);
  assert.ok(path_told.path.includes(last.line), 'the story map is told the way taken');
  await session.input('back');
  assert.ok(!posted[posted.length - 1].ended, 'back undoes the last input');
  session.closed();
}

async function check_play(context, folder, shots, problems, { open_page, write_page, lsp, uri }) {
  const page = await open_page(context, write_page(folder, 'play'), problems);
  page.folder = folder;
  await page.setViewportSize({ width: 940, height: 640 });
  await check_clicks_and_keys(page, shots);
  await check_reports(page, shots);
  await check_fitting(page, shots);
  await check_end(page, shots);
  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  await taken(page);
  await check_real_play(page, lsp, uri);
  await page.close();
}

module.exports = { demo_shots, check_play };
