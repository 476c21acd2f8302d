// The play panel's logic that needs no editor, and a play's exchange with a
// stand-in for the language server, under Node's own test runner.
const test = require('node:test');
const assert = require('node:assert');
const playing = require('../playing');
const { play_session } = require('../play_session');

const tea = { row: 1, caption: 'お茶にする', line: 17, x: 300, y: 120, width: 240, height: 31 };
const walk = { row: 2, caption: '散歩する', line: 18, x: 300, y: 180, width: 240, height: 31 };
const box = { x: 28, y: 284, width: 840, height: 110 };
const text_screen = { width: 900, height: 460, advancing: true, buttons: [], box };
const choice_screen = { width: 900, height: 460, advancing: false, buttons: [tea, walk], box };

test('keys give the inputs the player takes from them', () => {
  const key = (k, more = {}) => ({ key: k, repeat: false, ctrlKey: false, altKey: false, metaKey: false, ...more });
  // [key, screen, a button has the focus, input, the play's key]
  const cases = [
    [key(' '), text_screen, false, 'press', true],
    [key('Enter'), text_screen, false, 'press', true],
    [key(' '), choice_screen, false, null, true], // buttons up: Space does nothing
    [key('Enter'), choice_screen, false, null, true],
    [key(' ', { repeat: true }), text_screen, false, null, true], // a held key goes on once
    [key('1'), choice_screen, false, { choice: 1 }, true],
    [key('2'), choice_screen, true, { choice: 2 }, true],
    [key('3'), choice_screen, false, { choice: 3 }, true], // no button in row 3: the server answers the same screen
    [key('9'), choice_screen, false, { choice: 9 }, true],
    [key('1'), text_screen, false, null, true],
    [key('1', { repeat: true }), choice_screen, false, null, true],
    [key('1', { ctrlKey: true }), choice_screen, false, null, false],
    [key(' ', { altKey: true }), text_screen, false, null, false],
    [key(' '), choice_screen, true, null, false], // the focused button presses itself
    [key('Enter'), choice_screen, true, null, true], // and ignores Return
    [key('0'), choice_screen, false, null, false],
    [key('a'), text_screen, false, null, false],
    [key('!', { shiftKey: true }), choice_screen, false, null, false],
  ];
  for (const [k, screen, on_button, input, taken] of cases) {
    const label = `${JSON.stringify(k.key)} ${JSON.stringify(k)} on ${screen === text_screen ? 'text' : 'choices'}`;
    assert.deepStrictEqual(playing.key_input(k, screen, on_button), { input, taken }, label);
  }
});

test('a click chooses the button under it, or presses the message box while a press goes on', () => {
  const later_in_row_1 = { ...tea, caption: '紅茶にする' };
  const crowded = { ...choice_screen, buttons: [tea, walk, later_in_row_1] };
  const without_box = { ...text_screen, box: undefined };
  // [screen, x, y, input]
  const cases = [
    [choice_screen, 310, 125, { choice: 1 }],
    [choice_screen, 539, 210, { choice: 2 }],
    [choice_screen, 540, 210, null], // just past the button, on the picture
    [choice_screen, 100, 300, null], // the box, but buttons are up
    [text_screen, 100, 300, 'press'],
    [text_screen, 28, 284, 'press'],
    [text_screen, 27, 300, null], // beside the box
    [text_screen, 100, 394, null], // under it
    [without_box, 5, 5, 'press'], // a server that does not tell where the box is
    [without_box, 900, 5, null],
    [crowded, 310, 125, { choice: 1 }],
    [without_box, 5, 460, null], // below the window
    [{ ...choice_screen, buttons: [{ ...tea, row: 7, y: 480 }] }, 310, 485, null], // row 7, below the window
  ];
  for (const [screen, x, y, input] of cases) assert.deepStrictEqual(playing.click_input(screen, x, y), input, `${x},${y}`);
  assert.strictEqual(playing.button_at(crowded.buttons, 310, 125), later_in_row_1, 'the one made last is in front');
  // Rows 1 to 6 lie on the 900 × 460 window, 7 to 9 below it; one cut by its edge is shown.
  const rows = [1, 4, 6, 7, 8, 9].map((row) => playing.button_shown({ ...tea, y: 60 + 60 * row }, choice_screen));
  assert.deepStrictEqual(rows, [true, true, true, false, false, false]);
  assert.strictEqual(playing.button_shown({ ...tea, y: 450 }, choice_screen), true);
});

test("a play's way: the lines and reports so far, undone by Back and Restart", () => {
  const screen = (inputs, line, reports = []) => ({ inputs, line, reports });
  let way = [];
  const steps = [
    // [input, answer, the path after it, the reports after it]
    ['start', screen(0, 3, ['scenario.txt:2: a']), [3], ['scenario.txt:2: a']],
    ['press', screen(1, 5, ['scenario.txt:5: b']), [3, 5], ['scenario.txt:2: a', 'scenario.txt:5: b']],
    ['press', screen(1, 5), [3, 5], ['scenario.txt:2: a', 'scenario.txt:5: b']], // a press that did nothing
    [{ choice: 1 }, screen(2, 22, ['scenario.txt:22: c']), [3, 5, 22], ['scenario.txt:2: a', 'scenario.txt:5: b', 'scenario.txt:22: c']],
    ['back', screen(1, 5), [3, 5], ['scenario.txt:2: a', 'scenario.txt:5: b']],
    ['press', screen(2, 13), [3, 5, 13], ['scenario.txt:2: a', 'scenario.txt:5: b']],
    ['restart', screen(0, 3, ['scenario.txt:2: a']), [3], ['scenario.txt:2: a']],
    ['back', screen(0, 3), [3], ['scenario.txt:2: a']], // at the first screen: nothing
    ['press', screen(1, 5, ['scenario.txt:5: b']), [3, 5], ['scenario.txt:2: a', 'scenario.txt:5: b']],
    // The replay of Back met a picture gone since: told beside what the way told.
    ['back', screen(0, 2, ['scenario.txt:2: gone']), [2], ['scenario.txt:2: a', 'scenario.txt:2: gone']],
  ];
  for (const [input, answer, path, reports] of steps) {
    way = playing.recorded(way, input, answer);
    assert.deepStrictEqual(playing.path_of(way, answer), path, `path after ${JSON.stringify(input)}`);
    assert.deepStrictEqual(playing.reports_of(way), reports, `reports after ${JSON.stringify(input)}`);
  }
  // From the top the start screen stops at no line; the server's own path wins.
  way = playing.recorded([], 'start', screen(0, -1));
  assert.deepStrictEqual(playing.path_of(way, screen(0, -1)), []);
  assert.deepStrictEqual(playing.path_of(way, { ...screen(0, 7), path: [3, 5, 7] }), [3, 5, 7]);
});

test('a report links to the line it names', () => {
  const cases = [
    ['scenario.txt:12: 背景「room.png」が読めません', 11],
    ['scenario.txt:1: x', 0],
    ['C:\\Users\\アオイ\\story\\scenario.txt:7: x', 6],
    ['examples/demo/scenario.txt:30: #jump: ラベル「tea」がありません', 29],
    ['velmora: the connection to the display was lost', null],
    [':12: no file', null],
    ['scenario.txt: no line', null],
  ];
  for (const [report, line] of cases) assert.strictEqual(playing.report_line(report), line, report);
});

test('the line to play again from follows the edits above it', () => {
  const change = (start, end, text) => ({ range: { start: { line: start }, end: { line: end } }, text });
  // [shown line, changes, line after them]
  const cases = [
    [20, [change(20, 20, 'x')], 20], // typing on the line itself
    [20, [change(25, 25, '\n')], 20], // below it
    [20, [change(3, 3, '\n\n')], 22], // two lines put in above
    [20, [change(3, 5, '')], 18], // two taken out above
    [20, [change(3, 3, '\r\n'), change(10, 12, '')], 19],
    [20, [change(18, 22, 'ミオ「…」')], 18], // the line itself taken out with others
    [20, [change(0, 40, '')], 0],
    [-1, [change(3, 3, '\n')], null], // the start screen: from the top again
  ];
  for (const [line, changes, again] of cases) {
    assert.strictEqual(playing.again_from(line, changes), again, `${line} ${JSON.stringify(changes)}`);
  }
});

test('the caption says where the play began and where it is', () => {
  const cases = [
    [null, { line: -1, inputs: 0 }, 'Playing from the start: the start screen'],
    [null, { line: 19, inputs: 7 }, 'Playing from the start: line 20, after 7 inputs'],
    [19, { line: 22, inputs: 1 }, 'Playing from line 20: line 23, after 1 input'],
    [19, { line: 29, inputs: 3, ended: true }, 'Playing from line 20: line 30, after 3 inputs; the story has ended'],
    [22, { line: 22, inputs: 0 }, 'Playing from line 23, the first stop after line 21: line 23', 20],
  ];
  for (const [start, screen, caption, asked] of cases) assert.strictEqual(playing.play_caption(start, screen, asked), caption);
});

test('the panel plays only where the server offers it', () => {
  const cases = [
    [{ 'velmora/shot': true, 'velmora/map': true }, false],
    [{ 'velmora/map': true }, false],
    [undefined, false],
    [{ play: true }, true],
    [{ play: ['velmora/play/start', 'velmora/play/input', 'velmora/play/end'] }, true],
    [{ play: [] }, false],
    [{ 'velmora/play': true }, true],
    [{ 'velmora/play/start': true }, true],
  ];
  for (const [experimental, offered] of cases) assert.strictEqual(playing.offers_play(experimental), offered, JSON.stringify(experimental));
});

// A language server that answers each request when the test says so.
function stand_in_server() {
  const asked = [];
  const host = {
    uri: 'file:///story/scenario.txt',
    posted: [],
    followed: [],
    map: [],
    request: (method, params) =>
      new Promise((resolve, reject) => asked.push({ method, params, resolve, reject })),
    post: (message) => host.posted.push(message),
    follow: (line) => host.followed.push(line),
    tell_map: (message) => host.map.push(message),
  };
  // Answers the oldest request not yet answered other than velmora/play/end
  // (left unanswered, as the session does not wait for it), and lets the
  // session go on.
  const settle = () => new Promise((r) => setImmediate(r));
  const answer = async (result, error) => {
    await settle();
    const next = asked.find((a) => !a.answered && a.method !== 'velmora/play/end');
    next.answered = true;
    if (error) next.reject(error);
    else next.resolve(result);
    await settle();
    return next;
  };
  const requests = () => asked.map(({ method, params }) => ({ method, params }));
  return { host, answer, requests };
}

const screen_of = (play, inputs, line, more = {}) => ({
  play,
  image: 'iVBORw0KGgo=',
  width: 900,
  height: 460,
  line,
  advancing: true,
  buttons: [],
  reports: [],
  ended: false,
  inputs,
  ...more,
});

test('a play from a line: each screen to the page, the cursor and the map; an edit ends it', async () => {
  const { host, answer, requests } = stand_in_server();
  const session = new play_session(host);
  const started = session.start(19);
  await answer(screen_of('p1', 0, 19, { advancing: false, buttons: [tea, walk] }));
  await started;
  assert.deepStrictEqual(requests()[0], {
    method: 'velmora/play/start',
    params: { textDocument: { uri: host.uri }, line: 19 },
  });
  const shown = host.posted.at(-1);
  assert.strictEqual(shown.type, 'screen');
  assert.strictEqual(shown.caption, 'Playing from line 20: line 20');
  assert.deepStrictEqual(shown.buttons, [tea, walk]);
  assert.deepStrictEqual(host.followed, [19]);
  assert.deepStrictEqual(host.map, [{ type: 'play', line: 19, path: [19] }]);

  session.input({ choice: 1 });
  await answer(screen_of('p1', 1, 22, { reports: ['scenario.txt:22: 人物「mio.png」が読めません'] }));
  assert.deepStrictEqual(requests()[1], { method: 'velmora/play/input', params: { play: 'p1', input: { choice: 1 } } });
  assert.deepStrictEqual(host.posted.at(-1).reports, ['scenario.txt:22: 人物「mio.png」が読めません']);
  assert.deepStrictEqual(host.followed, [19, 22]);
  assert.deepStrictEqual(host.map.at(-1), { type: 'play', line: 22, path: [19, 22] });

  // A press on its way when the author types: its answer is let go.
  const late = session.input('press');
  await new Promise((r) => setImmediate(r));
  session.changed([{ range: { start: { line: 0 }, end: { line: 0 } }, text: '#back room.png\n' }]);
  await answer(screen_of('p1', 2, 28));
  await late;
  assert.deepStrictEqual(host.posted.at(-1), {
    type: 'over',
    note: 'The script has changed, so the play has ended.',
    again: 'Play again from line 24',
  });
  assert.deepStrictEqual(host.followed, [19, 22], 'the late answer moves nothing');
  assert.deepStrictEqual(host.map.at(-1), { type: 'play', line: null, path: [] });
  assert.deepStrictEqual(requests()[3], { method: 'velmora/play/end', params: { play: 'p1' } });

  // Inputs after the end go nowhere; more typing moves the line again.
  const count = requests().length;
  session.input('press');
  session.changed([{ range: { start: { line: 2 }, end: { line: 4 } }, text: '' }]);
  assert.strictEqual(requests().length, count);
  assert.strictEqual(host.posted.at(-1).again, 'Play again from line 22');

  const again = session.again();
  assert.deepStrictEqual(requests().at(-1), {
    method: 'velmora/play/start',
    params: { textDocument: { uri: host.uri }, line: 21 },
  });
  await answer(screen_of('p2', 0, 21));
  await again;
  assert.strictEqual(host.posted.at(-1).type, 'screen');
  session.input('press');
  await new Promise((r) => setImmediate(r));
  assert.deepStrictEqual(requests().at(-1).params, { play: 'p2', input: 'press' });
});

test('a play asked to start on a label starts at the stop after it, and plays again from there', async () => {
  const { host, answer, requests } = stand_in_server();
  const session = new play_session(host);
  const started = session.start(20);
  await answer(screen_of('p1', 0, 22, { asked: 20 }));
  await started;
  assert.strictEqual(host.posted.at(-1).caption, 'Playing from line 23, the first stop after line 21: line 23');
  session.changed([{ range: { start: { line: 0 }, end: { line: 0 } }, text: '\n' }]);
  assert.strictEqual(host.posted.at(-1).again, 'Play again from line 24');
  const again = session.again();
  assert.deepStrictEqual(requests().at(-1).params, { textDocument: { uri: host.uri }, line: 23 });
  await answer(screen_of('p2', 0, 23));
  await again;
  assert.strictEqual(host.posted.at(-1).caption, 'Playing from line 24: line 24');
});

test('a play from the top that the server says has changed offers to play from the top again', async () => {
  const { host, answer, requests } = stand_in_server();
  const session = new play_session(host);
  const started = session.start(null);
  await answer(screen_of('p1', 0, -1, { advancing: true }));
  await started;
  assert.deepStrictEqual(requests()[0].params, { textDocument: { uri: host.uri } }, 'no line: from the top');
  assert.deepStrictEqual(host.followed, [], 'the start screen shows no line');
  session.input('press');
  const error = Object.assign(new Error('the text has changed since the play began'), { code: -32801 });
  await answer(undefined, error);
  assert.deepStrictEqual(host.posted.at(-1), {
    type: 'over',
    note: 'The script has changed, so the play has ended.',
    again: 'Play again from the start',
  });
  const again = session.again();
  assert.deepStrictEqual(requests().at(-1).params, { textDocument: { uri: host.uri } });
  await answer(screen_of('p2', 0, -1));
  await again;
});

test('a line no play stops at is refused with the server\'s words; a newer start wins over an older', async () => {
  const { host, answer, requests } = stand_in_server();
  const session = new play_session(host);
  const refused = session.start(10);
  await answer({ line: 10, reason: '11: no step stops at this line' });
  await refused;
  assert.deepStrictEqual(host.posted.at(-1), {
    type: 'refused',
    caption: 'No play from line 11',
    reason: '11: no step stops at this line',
  });
  session.input('press');
  assert.strictEqual(requests().length, 1, 'no play, no input');

  const older = session.start(3);
  const newer = session.start(19);
  await answer(screen_of('old', 0, 3));
  await older;
  assert.deepStrictEqual(requests().at(-1), { method: 'velmora/play/end', params: { play: 'old' } });
  await answer(screen_of('new', 0, 19));
  await newer;
  assert.strictEqual(host.posted.at(-1).line, 19);
  assert.deepStrictEqual(host.followed, [19]);
});
