// The story map's reading of DOT and its layout, under Node's own test
// runner, with a stand-in for the page's measure of text.
const test = require('node:test');
const assert = require('node:assert');
const { read_dot, lay_out, out_of_time } = require('../media/map_layout');
const views = require('../views');

const demo = `digraph story {
  node [shape=box];
  "start" [label="start\\n4 text lines", shape=box, style="rounded,bold"];
  "scene 12" [label="## park\\nline 12\\n3 text lines"];
  "scene 21" [label="## tea\\nline 21\\n1 text line"];
  "missing 散歩" [label="散歩\\nno such label", color=red, fontcolor=red];
  "end 30" [label="#end\\nline 30", shape=box, style="rounded,filled", fillcolor=lightgrey];
  "start" -> "scene 12" [label="#jump"];
  "scene 12" -> "scene 21" [label="お茶にする"];
  "scene 12" -> "missing 散歩" [label="散歩する", color=red, fontcolor=red];
  "scene 21" -> "scene 12" [label="戻る", constraint=false];
  "scene 21" -> "end 30";
}
`;

// Wide characters twice as wide as narrow ones.
const measure = (text) => [...text].reduce((w, c) => w + (c.codePointAt(0) > 0x2e80 ? 14 : 7), 0);

test("the map's DOT is read whole", () => {
  const graph = read_dot(demo);
  assert.deepStrictEqual(
    graph.nodes.map((n) => [n.id, n.label]),
    [
      ['start', 'start\n4 text lines'],
      ['scene 12', '## park\nline 12\n3 text lines'],
      ['scene 21', '## tea\nline 21\n1 text line'],
      ['missing 散歩', '散歩\nno such label'],
      ['end 30', '#end\nline 30'],
    ],
  );
  assert.deepStrictEqual(graph.nodes[1].attributes, { shape: 'box', label: '## park\nline 12\n3 text lines' });
  assert.deepStrictEqual(graph.nodes[4].attributes.style, 'rounded,filled');
  assert.deepStrictEqual(
    graph.edges.map((e) => [e.from, e.to, e.label, e.attributes.constraint || '']),
    [
      [0, 1, '#jump', ''],
      [1, 2, 'お茶にする', ''],
      [1, 3, '散歩する', ''],
      [2, 1, '戻る', 'false'],
      [2, 4, '', ''],
    ],
  );
});

test('DOT as other writers put it is read too', () => {
  // [text, node ids, edges as "from>to:label"]
  const cases = [
    ['digraph { a -> b }', ['a', 'b'], ['a>b:']],
    ['digraph G {\n  graph [rankdir=TB];\n  edge [color=blue];\n  a; b\n  a -> b [label=go; color=red]\n}', ['a', 'b'], ['a>b:go']],
    ['digraph{"x \\"y\\" \\\\ z"->"2"[label="one\\ltwo\\r"]}', ['x "y" \\ z', '2'], ['x "y" \\ z>2:one\ntwo\n']],
    ['digraph story {\r\n  "場面" -> "終わり";\r\n}\r\n', ['場面', '終わり'], ['場面>終わり:']],
  ];
  for (const [text, ids, edges] of cases) {
    const graph = read_dot(text);
    assert.deepStrictEqual(graph.nodes.map((n) => n.id), ids, text);
    assert.deepStrictEqual(graph.edges.map((e) => `${graph.nodes[e.from].id}>${graph.nodes[e.to].id}:${e.label}`), edges, text);
  }
});

test('DOT that is not a graph is refused with the line where it goes wrong', () => {
  const cases = [
    ['', 'line 1: expected a name, found the end'],
    ['graph { a -- b }', 'line 1: expected "digraph", found "graph"'],
    ['digraph {\n  "a" -> ;\n}', 'line 2: expected a name, found ;'],
    ['digraph {\n  "a" [label="open\n}', 'line 3: a quoted string is not closed'],
    ['digraph {\n  a -> b', 'line 2: expected a name, found the end'],
    ['digraph { a }\ndigraph { b }', 'line 2: nothing may follow the graph'],
    ['digraph {\n  a -> b @\n}', 'line 2: "@" is not understood here'],
  ];
  for (const [text, message] of cases) assert.throws(() => read_dot(text), { message }, JSON.stringify(text));
});

test('the layout: the start on top, edges down, a cycle closed going back up, labels beside their edge', () => {
  const drawing = lay_out(read_dot(demo), { measure, line_height: 18 });
  const box = (id) => drawing.nodes.find((n) => n.id === id).box;
  assert.ok(box('start').y + box('start').height < box('scene 12').y);
  assert.ok(box('scene 12').y + box('scene 12').height < box('scene 21').y);
  assert.ok(box('scene 21').y + box('scene 21').height < box('end 30').y);
  // Each box is as wide as its widest line measured, and a margin.
  assert.strictEqual(box('missing 散歩').width, measure('no such label') + 20);
  assert.strictEqual(drawing.nodes[3].text.width, measure('no such label'));
  const edge = (label) => drawing.edges.find((e) => e.label && e.label.lines[0] === label);
  // 戻る goes back up: it ends on the bottom of the park, pointing up.
  const back = edge('戻る');
  assert.strictEqual(back.path.towards, 'up');
  assert.strictEqual(back.path.end[1], box('scene 12').y + box('scene 12').height);
  assert.strictEqual(edge('お茶にする').path.towards, 'down');
  assert.strictEqual(edge('お茶にする').path.end[1], box('scene 21').y);
  assert.strictEqual(edge('お茶にする').label.width, measure('お茶にする'));
});

test('loops to the node itself and edges within a rank have room for their labels', () => {
  const text = `digraph {
  "a" [label="a"]; "b" [label="## 長い名前の場面"]; "c" [label="c"];
  "a" -> "b"; "a" -> "c";
  "b" -> "b" [label="もう一度"]; "b" -> "b" [label="again"];
  "c" -> "b" [label="横へ", constraint=false];
}`;
  const drawing = lay_out(read_dot(text), { measure, line_height: 18 });
  const boxes = drawing.nodes.map((n) => n.box).concat(drawing.edges.filter((e) => e.label).map((e) => e.label));
  for (let i = 0; i < boxes.length; ++i) {
    for (let j = i + 1; j < boxes.length; ++j) {
      const [p, q] = [boxes[i], boxes[j]];
      const apart = p.x + p.width <= q.x || q.x + q.width <= p.x || p.y + p.height <= q.y || q.y + q.height <= p.y;
      assert.ok(apart, `${JSON.stringify(p)} and ${JSON.stringify(q)} overlap`);
    }
  }
  assert.strictEqual(drawing.edges.filter((e) => e.path.towards === 'left').length, 2);
  assert.ok(drawing.width >= drawing.nodes[1].box.x + drawing.nodes[1].box.width + measure('もう一度'));
});

test('a cycle that DOT does not mark is drawn going back up where it closes', () => {
  const drawing = lay_out(read_dot('digraph { a -> b; b -> c; c -> a; c -> d }'), { measure, line_height: 18 });
  const [a, b, c, d] = drawing.nodes.map((n) => n.box.y);
  assert.ok(a < b && b < c && c < d, JSON.stringify([a, b, c, d]));
  assert.deepStrictEqual(drawing.edges.map((e) => e.path.towards), ['down', 'down', 'up', 'down']);
});

test('a layout past its deadline stops', () => {
  let now = 0;
  const clock = () => (now += 1);
  assert.throws(() => lay_out(read_dot(demo), { measure, line_height: 18, clock, deadline: 3 }), out_of_time);
});

test('the scene that holds a line', () => {
  const nodes = [
    { id: 'start', kind: 'start', line: -1, end: 3 },
    { id: 'scene 4', kind: 'scene', line: 3, end: 8 },
    { id: 'scene 9', kind: 'scene', line: 8, end: 501 },
    { id: 'end 12', kind: 'end', line: 11, end: -1 },
    { id: 'missing x', kind: 'missing', line: -1, end: -1 },
  ];
  const cases = [
    [0, 'start'],
    [2, 'start'],
    [3, 'scene 4'],
    [7, 'scene 4'],
    [11, 'scene 9'], // an end's line is in its scene
    [500, 'scene 9'],
    [501, null], // the end entry, past every scene
    [null, null],
  ];
  for (const [line, id] of cases) assert.strictEqual(views.scene_at(nodes, line), id, String(line));
  assert.strictEqual(views.scene_at([{ id: 'scene 1', kind: 'scene', line: 0, end: 2 }], 0), 'scene 1');
  assert.strictEqual(views.scene_at([], 3), null);
});

test('an edge drawn as stubs past a few ranks, whatever its span, named by the scene at its other end', () => {
  // A chain of `span` + 1 scenes and a choice from the last back to the
  // first, and from the first one on to the last.
  const chain = (span) => {
    const names = Array.from({ length: span + 1 }, (_, k) => `"s${k}" [label="## 第${k}話\\nline ${k}"]`);
    const links = Array.from({ length: span }, (_, k) => `"s${k}" -> "s${k + 1}"`);
    return `digraph {\n${names.concat(links).join(';\n')};\n"s${span}" -> "s0" [label="最初から", constraint=false];\n"s0" -> "s${span}" [label="飛ばす"];\n}`;
  };
  for (const span of [2, room_of_span(), room_of_span() + 1, 50, 500]) {
    const drawing = lay_out(read_dot(chain(span)), { measure, line_height: 18 });
    const back = drawing.edges[span];
    const skip = drawing.edges[span + 1];
    const points = Math.max(...drawing.edges.map((e) => e.path.points.length));
    assert.ok(points <= 4 * room_of_span() + 8, `span ${span}: ${points} points`);
    if (span <= room_of_span()) {
      assert.deepStrictEqual([back.stub, skip.stub, drawing.stubs.length], [undefined, undefined, 0], `span ${span}`);
      continue;
    }
    assert.deepStrictEqual(back.stub, { other: 0, up: true }, `span ${span}`);
    assert.deepStrictEqual(back.label.lines, ['最初から', '↩ 第0話'], `span ${span}`);
    assert.deepStrictEqual(skip.label.lines, ['飛ばす', `↪ 第${span}話`], `span ${span}`);
    // Each is a stub out of its scene and one into the other, named by the
    // scene it comes from; the stub out ends near its scene.
    const into = drawing.stubs.map((s) => [s.node, s.edges, s.label.lines]);
    assert.deepStrictEqual(into.sort(), [[0, [span], [`↩ 第${span}話`]], [span, [span + 1], ['↪ 第0話']]].sort(), `span ${span}`);
    const from = drawing.nodes[span].box;
    assert.ok(from.y - back.path.top < 120, `span ${span}: the stub reaches ${from.y - back.path.top} px up`);
  }
});

function room_of_span() {
  return require('../media/map_layout').room.long_span;
}

test('the stubs that many edges come into a node by share one, named by their count; arrows at most three to a side', () => {
  const many = 20;
  const lines = ['"hub" [label="## ハブ"]'];
  for (let k = 0; k < 30; ++k) lines.push(`"s${k}" [label="## s${k}"]`, `"${k ? `s${k - 1}` : 'hub'}" -> "s${k}"`);
  for (let k = 0; k < many; ++k) lines.push(`"s${29 - k}" -> "hub" [label="戻る", constraint=false]`);
  // Short edges into one scene from many above.
  for (let k = 0; k < 6; ++k) lines.push(`"s${k}" -> "s6" [label="近道${k}"]`);
  const drawing = lay_out(read_dot(`digraph {\n${lines.join(';\n')};\n}`), { measure, line_height: 18 });
  const hub = drawing.stubs.filter((s) => s.node === 0);
  assert.strictEqual(hub.length, 1);
  assert.deepStrictEqual(hub[0].label.lines, [`↩ ${hub[0].edges.length}`]);
  assert.ok(hub[0].edges.length >= many - 7, `${hub[0].edges.length} come in through it`);
  for (const node of drawing.nodes) {
    for (const side of [node.box.y, node.box.y + node.box.height]) {
      const ends = drawing.edges.concat(drawing.stubs).filter((e) => e && e.path.end[1] === side && e.path.end[0] >= node.box.x && e.path.end[0] <= node.box.x + node.box.width);
      assert.ok(new Set(ends.map((e) => e.path.end[0])).size <= 3, `${node.id}: ${ends.length} arrows at ${side}`);
    }
  }
});

test('a scene that a late one returns to stays under the scene before it that leads to it', () => {
  // s0 leads to s1 and s2; the walk through s1 goes down to s9, which
  // returns to s2 (unmarked) before the walk comes back to s0's choice of s2.
  const walk = ['s1', 's3', 's4', 's5', 's6', 's7', 's8', 's9'];
  const chain = walk.slice(1).map((id, k) => `"${walk[k]}" -> "${id}"`);
  const text = `digraph {\n"s0"; "s1"; "s2"; "s3"; "s4"; "s5"; "s6"; "s7"; "s8"; "s9";\n"s0" -> "s1"; "s0" -> "s2";\n${chain.join(';\n')};\n"s9" -> "s2";\n}`;
  const drawing = lay_out(read_dot(text), { measure, line_height: 18 });
  const y = (id) => drawing.nodes.find((n) => n.id === id).box.y;
  assert.strictEqual(y('s2'), y('s1'), 'one rank under s0');
  assert.ok(y('s9') > y('s3'), 'the story still flows down');
  const back = drawing.edges.find((e) => drawing.nodes[e.from].id === 's9' && drawing.nodes[e.to].id === 's2');
  assert.ok(back.stub ? back.stub.up : back.path.towards === 'up', 'the return goes back up');
});
