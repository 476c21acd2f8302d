// The story map panel's speed on generated stories (stories.js) of 2,000 and
// 10,000 scenes, of both kinds (the plain one and the one with returns to
// earlier scenes and hubs): from the language server's answer to a drawn map in headless
// Chromium (the page's own clock, from the message to the first painted
// frame), beside what drew the map before, Graphviz compiled to WebAssembly in
// the extension host, its first drawing paying for `instance()`, and beside
// native `dot -Tsvg` of the same DOT, whole process; the SVG of each reference
// is shown in a page the same way, until painted. Each of the three draws the
// same map three times in a warm page or thread, and is given as the median
// with all three in brackets, the first first. A reference past the time
// limit is stopped and not run again on that story. Then the panel's redraw
// after a one-line edit (a text line of a scene written anew, three times),
// and its page's JavaScript heap after a garbage collection. Prints a table
// in Markdown. Run under `taskset -c 0,1` it keeps to two cores, browser,
// Graphviz and all.
//
//     node test/map_bench.js PATH_TO_VELMORA_CHECK [LIMIT_SECONDS] [SCENES…]
const child_process = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Worker } = require('worker_threads');
const { chromium } = require('playwright-core');
const { server, write_page, stand_in_for_the_editor, browser_options } = require('./pages');

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => (value >= 1000 ? `${(value / 1000).toFixed(2)} s` : `${Math.round(value)} ms`);

const runs = 3;

// Graphviz in WebAssembly, in a thread of its own as it ran in the extension
// host. The thread makes its instance on the first drawing asked of it, and
// that drawing's time includes `instance()`, as the first drawing in the
// editor paid it; later drawings reuse the instance. A drawing past the limit
// ends the thread.
class wasm_graphviz {
  constructor() {
    this.worker = new Worker(
      `const { parentPort, workerData } = require('worker_threads');
       const viz = require(workerData.viz);
       let made = null;
       parentPort.on('message', async (dot) => {
         const started = performance.now();
         try {
           made = made || (await viz.instance());
           const svg = made.renderString(dot, { format: 'svg' });
           parentPort.postMessage({ ms: performance.now() - started, svg });
         } catch (error) {
           parentPort.postMessage({ ms: performance.now() - started, error: String(error.message || error) });
         }
       });`,
      { eval: true, workerData: { viz: require.resolve('@viz-js/viz') } },
    );
    this.worker.unref();
  }

  draw(dot, limit_ms) {
    return new Promise((resolve) => {
      const done = (result) => {
        clearTimeout(timer);
        this.worker.off('message', done);
        this.worker.off('error', failed);
        resolve(result);
      };
      const failed = (error) => done({ error: String(error.message || error) });
      const timer = setTimeout(() => {
        this.worker.terminate();
        done({ ms: limit_ms, timed_out: true });
      }, limit_ms);
      this.worker.on('message', done);
      this.worker.on('error', failed);
      this.worker.postMessage(dot);
    });
  }

  end() {
    return this.worker.terminate();
  }
}

// Native Graphviz, the whole process from start to its SVG read back.
function native_dot(dot, limit_ms) {
  const started = performance.now();
  const run = child_process.spawnSync('dot', ['-Tsvg'], { input: dot, timeout: limit_ms, maxBuffer: 1 << 30 });
  const took = performance.now() - started;
  if (run.error && run.error.code === 'ETIMEDOUT') return { ms: limit_ms, timed_out: true };
  if (run.status !== 0) return { ms: took, error: `exit ${run.status} ${run.signal || ''} ${String(run.stderr).trim().split('\n').pop()}` };
  return { ms: took, svg: run.stdout.toString() };
}

// A page that shows the SVG that Graphviz made as the panel showed it, kept
// for all the drawings of one story as the panel's page is.
async function svg_page(context) {
  const page = await context.newPage();
  await page.setContent('<!DOCTYPE html><body style="margin:0"><main id="map" style="overflow:auto;height:100vh"></main></body>');
  return page;
}

// Shows the SVG in the page, until the first frame painted after it.
function show_svg(page, svg) {
  return page.evaluate(
    (text) =>
      new Promise((done) => {
        const started = performance.now();
        const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
        document.getElementById('map').replaceChildren(document.importNode(parsed.documentElement, true));
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - started), 0));
      }),
    svg,
  );
}

// Runs a reference up to `runs` times on the same DOT, each drawing's SVG
// shown in one page; a run past the limit or failing ends the series, since
// the next would only spend the limit again.
async function time_reference(context, draw) {
  const page = await svg_page(context);
  const results = [];
  try {
    for (let run = 0; run < runs; ++run) {
      const result = await draw();
      if (result.svg) {
        result.ms += await show_svg(page, result.svg);
        delete result.svg;
      }
      results.push(result);
      if (result.timed_out || result.error) break;
    }
  } finally {
    await page.close();
  }
  return results;
}

// The median of the runs with all of them in brackets, the first first.
function series(times) {
  return `${ms(median(times))} (${times.map(ms).join(', ')})`;
}

function reference(results) {
  const last = results[results.length - 1];
  const done = results.filter((result) => !result.timed_out && !result.error).map((result) => result.ms);
  const before = done.length ? `${series(done)}, then ` : '';
  const after = results.length < runs ? '; not run again' : '';
  if (last.timed_out) return `${before}stopped at ${ms(last.ms)}${after}`;
  if (last.error) return `${before}fails after ${ms(last.ms || 0)}: ${last.error}${after}`;
  return series(done);
}

async function main() {
  const [check, limit_arg, ...size_args] = process.argv.slice(2);
  if (!check) throw new Error('usage: node test/map_bench.js PATH_TO_VELMORA_CHECK [LIMIT_SECONDS] [SCENES…]');
  const limit_ms = Number(limit_arg || 60) * 1000;
  const sizes = size_args.length ? size_args.map(Number) : [2000, 10000];
  const lsp = new server(check);
  await lsp.request('initialize', { processId: null, rootUri: null, capabilities: {} });
  lsp.notify('initialized', {});
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-map-bench-'));
  const context = await chromium.launchPersistentContext(path.join(folder, 'profile'), browser_options());
  await context.addInitScript(stand_in_for_the_editor);
  const rows = [];
  // The page's time for a map message, from the message to the painted frame.
  const draw_in = async (page, dot, nodes) => {
    const count = await page.evaluate(() => window.sent.length);
    await page.evaluate((m) => window.postMessage(m, '*'), { type: 'map', dot, nodes, caption: '', budget_ms: limit_ms });
    await page.waitForFunction((n) => window.sent.slice(n).some((m) => m.type === 'drawn' || m.type === 'failed'), count, { timeout: limit_ms * 2 });
    const answer = await page.evaluate((n) => window.sent.slice(n).find((m) => m.type === 'drawn' || m.type === 'failed'), count);
    if (answer.type !== 'drawn') throw new Error(`${dot.length} bytes of DOT: ${answer.reason}`);
    return answer.ms;
  };
  try {
    for (const kind of ['plain', 'returns']) {
      for (const scenes of sizes) {
        // open_story holds the server's map to the counts the story states.
        const story = await lsp.open_story(scenes, kind);
        const { dot, nodes } = story.answer;
        const edges = dot.split('\n').filter((line) => line.includes(' -> ')).length;
        const page = await context.newPage();
        await page.goto(write_page(folder, 'map'));
        await page.waitForFunction(() => window.sent.some((m) => m.type === 'ready'));
        const times = [];
        for (let run = 0; run < runs; ++run) times.push(await draw_in(page, dot, nodes));
        // A line of a scene a third of the way down written anew as two
        // lines, each time one more: the scene's count of text lines and the
        // line of every scene below change; the map of the edited text drawn over.
        const scene = nodes.filter((n) => n.kind === 'scene')[Math.floor(scenes / 3)];
        const edits = [];
        for (let run = 0; run < runs; ++run) {
          const edited = await lsp.edit_story(story, scene.line + 1, `${scene.name}の一行目です。\n書き足した${run + 1}行目です。`);
          if (edited.dot === dot) throw new Error('the edit left the map as it was');
          edits.push(await draw_in(page, edited.dot, edited.nodes));
        }
        const session = await context.newCDPSession(page);
        await session.send('HeapProfiler.collectGarbage');
        await session.send('Performance.enable');
        const metrics = (await session.send('Performance.getMetrics')).metrics;
        const heap = metrics.find((m) => m.name === 'JSHeapUsedSize').value;
        const elements = await page.evaluate(() => document.querySelectorAll('#map *').length);
        await page.close();

        const graphviz = new wasm_graphviz();
        const wasm = await time_reference(context, () => graphviz.draw(dot, limit_ms));
        await graphviz.end();
        const native = await time_reference(context, () => native_dot(dot, limit_ms));
        const c = story.counts;
        rows.push(
          `| ${kind} ${scenes} scenes (${nodes.length} nodes, ${edges} edges, ${c.reached} of ${c.labels} labels reached) | ${series(times)}; ` +
            `after an edit ${series(edits)}; JS heap ${(heap / 1048576).toFixed(0)} MB, ${elements} elements | ${reference(wasm)} | ${reference(native)} |`,
        );
        console.error(rows[rows.length - 1]);
      }
    }
  } finally {
    await context.close();
    await lsp.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
  console.log('| story | the panel: server answer to drawn map | WebAssembly Graphviz + SVG in the page | `dot -Tsvg` + SVG in the page |');
  console.log('|---|---|---|---|');
  for (const row of rows) console.log(row);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
