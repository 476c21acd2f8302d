// The story map panel's speed on generated stories of 100, 2,000 and 10,000
// scenes: from the language server's answer to a drawn map in headless
// Chromium (the page's own clock, from the message to the first painted
// frame; median of 3), beside what drew the map before, Graphviz compiled to
// WebAssembly in the extension host and its SVG shown in the page, and beside
// native `dot -Tsvg` of the same DOT; each of those two stopped at the time
// limit. Prints a table in Markdown. Run under `taskset -c 2,3` it keeps
// to two cores, browser, Graphviz and all.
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

// Graphviz in WebAssembly, in a thread of its own that is ended at the limit.
function wasm_graphviz(dot, limit_ms) {
  return new Promise((resolve) => {
    const worker = new Worker(
      `const { parentPort, workerData } = require('worker_threads');
       require(workerData.viz).instance().then((viz) => {
         const started = performance.now();
         try {
           const svg = viz.renderString(workerData.dot, { format: 'svg' });
           parentPort.postMessage({ ms: performance.now() - started, svg });
         } catch (error) {
           parentPort.postMessage({ ms: performance.now() - started, error: String(error.message || error) });
         }
       });`,
      { eval: true, workerData: { dot, viz: require.resolve('@viz-js/viz') } },
    );
    const timer = setTimeout(() => {
      worker.terminate();
      resolve({ ms: limit_ms, timed_out: true });
    }, limit_ms);
    worker.on('message', (result) => {
      clearTimeout(timer);
      worker.terminate();
      resolve(result);
    });
    worker.on('error', (error) => {
      clearTimeout(timer);
      resolve({ error: String(error.message || error) });
    });
  });
}

function native_dot(dot, limit_ms) {
  const started = performance.now();
  const run = child_process.spawnSync('dot', ['-Tsvg'], { input: dot, timeout: limit_ms, maxBuffer: 1 << 30 });
  const took = performance.now() - started;
  if (run.error && run.error.code === 'ETIMEDOUT') return { ms: limit_ms, timed_out: true };
  if (run.status !== 0) return { ms: took, error: `exit ${run.status} ${run.signal || ''} ${String(run.stderr).trim().split('\n').pop()}` };
  return { ms: took };
}

// The SVG that Graphviz made, shown in a page as the panel showed it.
async function show_svg(context, svg) {
  const page = await context.newPage();
  await page.setContent('<!DOCTYPE html><body style="margin:0"><main id="map" style="overflow:auto;height:100vh"></main></body>');
  const took = await page.evaluate(
    (text) =>
      new Promise((done) => {
        const started = performance.now();
        const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
        document.getElementById('map').replaceChildren(document.importNode(parsed.documentElement, true));
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - started), 0));
      }),
    svg,
  );
  await page.close();
  return took;
}

function reference(result) {
  if (result.timed_out) return `> ${ms(result.ms)} (stopped)`;
  if (result.error) return `fails after ${ms(result.ms || 0)}: ${result.error}`;
  return ms(result.ms);
}

async function main() {
  const [check, limit_arg, ...size_args] = process.argv.slice(2);
  if (!check) throw new Error('usage: node test/map_bench.js PATH_TO_VELMORA_CHECK [LIMIT_SECONDS] [SCENES…]');
  const limit_ms = Number(limit_arg || 60) * 1000;
  const sizes = size_args.length ? size_args.map(Number) : [100, 2000, 10000];
  const lsp = new server(check);
  await lsp.request('initialize', { processId: null, rootUri: null, capabilities: {} });
  lsp.notify('initialized', {});
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-map-bench-'));
  const context = await chromium.launchPersistentContext(path.join(folder, 'profile'), browser_options());
  await context.addInitScript(stand_in_for_the_editor);
  const rows = [];
  try {
    for (const scenes of sizes) {
      const story = await lsp.open_story(scenes);
      const { dot, nodes } = story.answer;
      const edges = dot.split('\n').filter((line) => line.includes(' -> ')).length;
      const page = await context.newPage();
      await page.goto(write_page(folder, 'map'));
      await page.waitForFunction(() => window.sent.some((m) => m.type === 'ready'));
      const times = [];
      for (let run = 0; run < 3; ++run) {
        const count = await page.evaluate(() => window.sent.length);
        await page.evaluate((m) => window.postMessage(m, '*'), { type: 'map', dot, nodes, caption: '', budget_ms: limit_ms });
        await page.waitForFunction((n) => window.sent.slice(n).some((m) => m.type === 'drawn' || m.type === 'failed'), count, { timeout: limit_ms * 2 });
        const answer = await page.evaluate((n) => window.sent.slice(n).find((m) => m.type === 'drawn' || m.type === 'failed'), count);
        if (answer.type !== 'drawn') throw new Error(`${scenes} scenes: ${answer.reason}`);
        times.push(answer.ms);
      }
      const session = await context.newCDPSession(page);
      await session.send('HeapProfiler.collectGarbage');
      await session.send('Performance.enable');
      const metrics = (await session.send('Performance.getMetrics')).metrics;
      const heap = metrics.find((m) => m.name === 'JSHeapUsedSize').value;
      const elements = await page.evaluate(() => document.querySelectorAll('#map *').length);
      await page.close();

      const wasm = await wasm_graphviz(dot, limit_ms);
      if (wasm.svg) wasm.ms += await show_svg(context, wasm.svg);
      const native = native_dot(dot, limit_ms);
      rows.push(
        `| ${scenes} scenes (${nodes.length} nodes, ${edges} edges) | ${ms(median(times))} (${times.map(ms).join(', ')}); ` +
          `JS heap ${(heap / 1048576).toFixed(0)} MB, ${elements} elements | ${reference(wasm)} | ${reference(native)} |`,
      );
      console.error(rows[rows.length - 1]);
    }
  } finally {
    await context.close();
    await lsp.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
  console.log('| story | the panel: server answer to drawn map | WebAssembly Graphviz + SVG in the page | `dot -Tsvg` |');
  console.log('|---|---|---|---|');
  for (const row of rows) console.log(row);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
