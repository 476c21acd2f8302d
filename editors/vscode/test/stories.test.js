// The generated stories are what the map's tests and benchmark say they
// draw: shaped as visual novels (most scenes reached, more edges than
// scenes), with the returns of their kind; read back from the script itself.
const test = require('node:test');
const assert = require('node:assert');
const { generate } = require('./stories');

// The script's labels in order and its edges [from, to] as label indices
// (-1 for the start, null for an end), read from its lines.
function read_script(text) {
  const labels = [];
  const edges = [];
  let here = -1;
  let closed = false; // a jump, a choice or an end: nothing falls through
  const index = new Map();
  const lines = text.split('\n');
  lines.forEach((line) => line.startsWith('## ') && index.set(line.slice(3), index.size));
  for (const line of lines) {
    if (line.startsWith('## ')) {
      if (!closed && here >= 0) edges.push([here, index.get(line.slice(3))]);
      here = index.get(line.slice(3));
      labels.push(line.slice(3));
      closed = false;
    } else if (line.startsWith('#jump ')) {
      edges.push([here, index.get(line.slice(6))]);
      closed = true;
    } else if (line.startsWith('#branch ')) {
      edges.push([here, index.get(line.split(' ')[3])]);
      closed = true;
    } else if (line === '#end') {
      edges.push([here, null]);
      closed = true;
    }
  }
  return { labels, edges };
}

test('generated stories say what they are and are shaped as stories', () => {
  for (const kind of ['plain', 'returns']) {
    for (const scenes of [300, 2000, 10000]) {
      const what = `${kind} ${scenes}`;
      const { text, counts } = generate(scenes, { kind });
      const { labels, edges } = read_script(text);
      assert.ok(edges.every(([from, to]) => to !== undefined && from !== undefined), `${what}: every edge leads to a label`);
      assert.strictEqual(counts.scenes, scenes, what);
      assert.strictEqual(counts.labels, labels.length, what);
      // Reached from the start, in the script's own edges.
      const reached = new Set([-1]);
      const stack = [-1];
      while (stack.length) {
        const at = stack.pop();
        for (const [from, to] of edges) if (from === at && to !== null && !reached.has(to)) reached.add(to), stack.push(to);
      }
      assert.strictEqual(counts.reached, reached.size - 1, what);
      const kept = edges.filter(([from]) => reached.has(from));
      assert.strictEqual(counts.edges, kept.length, what);
      assert.strictEqual(counts.ends, kept.filter(([, to]) => to === null).length, what);
      // A story, not loose boxes.
      assert.ok(counts.reached >= 0.85 * counts.labels, `${what}: ${counts.reached} of ${counts.labels} reached`);
      assert.ok(counts.edges >= 1.5 * scenes, `${what}: ${counts.edges} edges`);
      const back = edges.filter(([from, to]) => to !== null && from >= 0 && to < from && from < scenes);
      const far = back.filter(([from, to]) => from - to > 100);
      if (kind === 'plain') assert.ok(far.length === 0 && back.length > scenes / 50, `${what}: ${back.length} back, ${far.length} far`);
      else {
        // A return in every tenth scene, and a hundred into each hub.
        assert.ok(far.length >= scenes / 20, `${what}: ${far.length} far returns`);
        for (let hub = 0; hub < scenes; hub += 1000) {
          const into = back.filter(([, to]) => to === hub).length;
          assert.ok(into >= 100, `${what}: ${into} returns to the hub ${labels[hub]}`);
        }
      }
    }
  }
});
