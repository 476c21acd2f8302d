// The story map panel's page: shows the SVG that the extension draws from the
// server's map, zoomable and scrollable; a click on a scene or an end asks
// the extension to take the editor to its line.
(function () {
  'use strict';
  const vscode = acquireVsCodeApi();
  const views = globalThis.velmora_views;
  const caption = document.getElementById('caption');
  const map = document.getElementById('map');
  const state = vscode.getState() || { zoom: 1 };
  let nodes = [];
  let natural = null; // the drawing's own size, in points

  function apply_zoom() {
    const svg = map.querySelector('svg');
    if (!svg || !natural) return;
    svg.setAttribute('width', `${natural.width * state.zoom}pt`);
    svg.setAttribute('height', `${natural.height * state.zoom}pt`);
    vscode.setState(state);
  }

  function zoom_by(factor) {
    state.zoom = Math.min(8, Math.max(0.1, state.zoom * factor));
    apply_zoom();
  }

  function fit() {
    if (!natural) return;
    const points_per_pixel = 0.75;
    const room = { width: map.clientWidth - 16, height: map.clientHeight - 16 };
    state.zoom = Math.min(1, (room.width * points_per_pixel) / natural.width, (room.height * points_per_pixel) / natural.height);
    apply_zoom();
  }

  function show(message) {
    nodes = message.nodes || [];
    caption.textContent = message.caption || '';
    const parsed = new DOMParser().parseFromString(message.svg, 'image/svg+xml');
    const svg = parsed.documentElement;
    if (svg.nodeName !== 'svg') {
      caption.textContent = 'The map cannot be drawn.';
      return;
    }
    natural = { width: parseFloat(svg.getAttribute('width')), height: parseFloat(svg.getAttribute('height')) };
    for (const group of svg.querySelectorAll('g.node')) {
      const title = group.querySelector('title');
      const line = title ? views.node_line(nodes, title.textContent) : null;
      if (line === null) continue;
      group.classList.add('goes_somewhere');
      group.dataset.line = String(line);
    }
    map.replaceChildren(document.importNode(svg, true));
    apply_zoom();
  }

  map.addEventListener('click', (event) => {
    const group = event.target.closest && event.target.closest('g.node.goes_somewhere');
    if (group) vscode.postMessage({ type: 'reveal', line: Number(group.dataset.line) });
  });
  map.addEventListener(
    'wheel',
    (event) => {
      if (!event.ctrlKey) return; // a plain wheel scrolls
      event.preventDefault();
      zoom_by(event.deltaY < 0 ? 1.1 : 1 / 1.1);
    },
    { passive: false },
  );
  document.getElementById('zoom_in').addEventListener('click', () => zoom_by(1.25));
  document.getElementById('zoom_out').addEventListener('click', () => zoom_by(0.8));
  document.getElementById('zoom_fit').addEventListener('click', fit);

  window.addEventListener('message', (event) => {
    const message = event.data;
    if (message && message.type === 'map') show(message);
  });
  vscode.postMessage({ type: 'ready' });
})();
