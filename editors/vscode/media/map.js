// The story map panel's page: lays out the server's map (its DOT text) here,
// with every text measured in the font the drawing shows it in, and draws it
// as SVG, zoomable and scrollable. After an edit the new map keeps the zoom
// and the scroll; the scene that holds the editor's cursor is marked and kept
// in view; the search box finds a scene by name. A click on a scene or an end
// asks the extension to take the editor to its line. A map that cannot be
// drawn in time, or at all, says why in the caption and asks for the scenes
// around the cursor instead. While a play goes on in the play panel, its
// "play" messages mark the scenes of the way taken and, apart, the scene
// being played; a play message with no line clears them.
(function () {
  'use strict';
  const vscode = acquireVsCodeApi();
  const views = globalThis.velmora_views;
  const layout = globalThis.velmora_map_layout;
  const l10n = globalThis.velmora_texts.from_page(document);
  const caption = document.getElementById('caption');
  const map = document.getElementById('map');
  const search = document.getElementById('search');
  const state = vscode.getState() || { zoom: 1 };
  const budget_ms = 8000;
  const svg_ns = 'http://www.w3.org/2000/svg';

  let nodes = []; // the server's nodes of the map drawn
  let drawing = null; // the laid out map drawn
  let failure = null; // why the last whole map could not be drawn
  let play = { line: null, path: [] }; // where the play is, from the play panel
  let found = { query: '', at: -1 };

  // ---- Text, measured in the font that the drawing's text takes, read
  // again for each drawing: the editor's theme or font may have changed it.
  const context = document.createElement('canvas').getContext('2d');

  function drawing_font() {
    const probe_svg = document.createElementNS(svg_ns, 'svg');
    probe_svg.setAttribute('class', 'map_drawing probe');
    const probe = document.createElementNS(svg_ns, 'text');
    probe_svg.appendChild(probe);
    document.body.appendChild(probe_svg);
    const style = getComputedStyle(probe);
    context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const size = parseFloat(style.fontSize);
    probe_svg.remove();
    return { measure: (text) => Math.ceil(context.measureText(text).width) + 1, line_height: Math.ceil(size * 1.4) };
  }

  // ---- The drawing as SVG text.
  const escape = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
  const colour = (name, fallback) => (/^(#[0-9a-fA-F]{3,8}|[a-z]+)$/.test(name || '') ? name : fallback);
  const round = (value) => Math.round(value * 10) / 10;

  function text_lines(lines, x, y, line_height, anchor, fill) {
    let out = '';
    lines.forEach((line, i) => {
      const baseline = round(y + i * line_height + line_height / 2);
      out += `<text x="${round(x)}" y="${baseline}" text-anchor="${anchor}" dominant-baseline="central" fill="${fill}">${escape(line)}</text>`;
    });
    return out;
  }

  function node_svg(node, index, line_height, line, again) {
    const a = node.attributes;
    const style = a.style || '';
    const stroke = colour(a.color, 'black');
    const fill = style.includes('filled') ? colour(a.fillcolor, 'lightgrey') : 'white';
    const { box, text } = node;
    const extra =
      (style.includes('dashed') ? ' stroke-dasharray="5,3"' : '') +
      (style.includes('bold') ? ' stroke-width="2"' : '') +
      (style.includes('rounded') ? ' rx="6"' : '');
    return (
      (line === null ? `<g class="node${again}" data-index="${index}">` : `<g class="node goes_somewhere${again}" data-index="${index}" data-line="${line}">`) +
      `<title>${escape(node.id)}</title>` +
      `<rect x="${round(box.x)}" y="${round(box.y)}" width="${round(box.width)}" height="${round(box.height)}" fill="${fill}" stroke="${stroke}"${extra}/>` +
      text_lines(text.lines, text.x, text.y, line_height, 'middle', colour(a.fontcolor, 'black')) +
      '</g>'
    );
  }

  function arrow(path) {
    const [x, y] = path.end;
    const points = {
      down: [[x - 4, y - 9], [x + 4, y - 9]],
      up: [[x - 4, y + 9], [x + 4, y + 9]],
      left: [[x + 9, y - 4], [x + 9, y + 4]],
    }[path.towards];
    return [...points, [x, y]].map(([px, py]) => `${round(px)},${round(py)}`).join(' ');
  }

  function edge_svg(edge, from_id, to_id, line_height, again) {
    const a = edge.attributes;
    const stroke = colour(a.color, 'black');
    const dotted = (a.style || '').includes('dotted') ? ' stroke-dasharray="2,3"' : '';
    let out =
      `<g class="edge${again}"><title>${escape(`${from_id}->${to_id}`)}</title>` +
      `<path d="${edge.path.d}" fill="none" stroke="${stroke}"${dotted}/>` +
      `<polygon points="${arrow(edge.path)}" fill="${stroke}" stroke="${stroke}"/>`;
    if (edge.label) {
      out += `<g class="label">${text_lines(edge.label.lines, edge.label.x, edge.label.y, line_height, 'start', colour(a.fontcolor, 'black'))}</g>`;
    }
    return out + '</g>';
  }

  // The drawing in bands across, one above the other, each an SVG of its
  // own that the browser lays out and paints only while it is near the view
  // (content-visibility), so that a map of thousands of scenes shows at
  // once. A node or an edge that reaches into the next band is drawn there
  // again (marked "again"). `server_nodes` tell the line each node stands for.
  const band_height = 1600;

  function svg_of(geometry, server_nodes) {
    const by_id = new Map(server_nodes.map((n) => [n.id, n]));
    const w = Math.ceil(geometry.width);
    const h = Math.ceil(geometry.height);
    const count = Math.max(1, Math.ceil(h / band_height));
    const bands = Array.from({ length: count }, () => ({ edges: [], nodes: [] }));
    const put = (list, top, bottom, make) => {
      const first = Math.max(0, Math.floor(top / band_height));
      const last = Math.min(count - 1, Math.floor(bottom / band_height));
      for (let b = first; b <= last; ++b) bands[b][list].push(make(b === first ? '' : ' again'));
    };
    for (const edge of geometry.edges) {
      const top = Math.min(edge.path.top, edge.label ? edge.label.y : Infinity);
      const bottom = Math.max(edge.path.bottom, edge.label ? edge.label.y + edge.label.height : -Infinity);
      const ids = [geometry.nodes[edge.from].id, geometry.nodes[edge.to].id];
      put('edges', top, bottom, (again) => edge_svg(edge, ...ids, geometry.line_height, again));
    }
    geometry.nodes.forEach((node, i) => {
      const known = by_id.get(node.id);
      const line = known ? views.node_line([known], node.id) : null;
      put('nodes', node.box.y, node.box.y + node.box.height, (again) => node_svg(node, i, geometry.line_height, line, again));
    });
    const out = bands.map((band, b) => {
      const y = b * band_height;
      const height = Math.min(band_height, h - y);
      return (
        `<div class="band" data-height="${height}"><svg xmlns="${svg_ns}" class="map_drawing" viewBox="0 ${y} ${w} ${height}">` +
        band.edges.join('') + band.nodes.join('') + '</svg></div>'
      );
    });
    return `<div class="drawing" data-width="${w}" data-height="${h}">${out.join('')}</div>`;
  }

  // ---- Zoom and the view.
  const drawing_of_page = () => map.querySelector('div.drawing');

  function apply_zoom() {
    const shown = drawing_of_page();
    if (!shown) return;
    const size = (value) => Math.floor(Number(value) * state.zoom * 100) / 100;
    const width = size(shown.dataset.width);
    shown.style.width = `${width}px`;
    for (const band of shown.children) {
      const height = size(band.dataset.height);
      band.style.height = `${height}px`;
      band.style.containIntrinsicSize = `${width}px ${height}px`;
      band.firstChild.setAttribute('width', String(width));
      band.firstChild.setAttribute('height', String(height));
    }
    vscode.setState(state);
  }

  // Zooms about the middle of the pane: what is there stays there.
  function zoom_to(zoom) {
    const middle_x = (map.scrollLeft + map.clientWidth / 2) / state.zoom;
    const middle_y = (map.scrollTop + map.clientHeight / 2) / state.zoom;
    state.zoom = zoom;
    apply_zoom();
    map.scrollLeft = middle_x * state.zoom - map.clientWidth / 2;
    map.scrollTop = middle_y * state.zoom - map.clientHeight / 2;
  }

  // Zooms by `factor`, out to 0.05 but never past where Fit or the zoom now
  // stands (a large map fits far below it), in to 8.
  function zoom_by(factor) {
    const least = Math.min(0.05, fit_zoom(), state.zoom);
    zoom_to(Math.min(8, Math.max(least, state.zoom * factor)));
  }

  // The room inside the pane's padding.
  function pane_room() {
    const style = getComputedStyle(map);
    return {
      width: map.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
      height: map.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom),
    };
  }

  // The zoom that shows the whole drawing in the pane, at most 1.
  function fit_zoom() {
    const shown = drawing_of_page();
    if (!shown) return 1;
    const room = pane_room();
    return Math.min(1, room.width / Number(shown.dataset.width), room.height / Number(shown.dataset.height));
  }

  function fit() {
    if (!drawing_of_page()) return;
    state.zoom = fit_zoom();
    apply_zoom();
    map.scrollLeft = 0;
    map.scrollTop = 0;
  }

  // A node's groups: in its band, and again in the next when it reaches into it.
  const node_groups = (index) => map.querySelectorAll(`g.node[data-index="${index}"]`);

  // Scrolls the least that shows the node whole (its middle, when it is
  // larger than the pane), or with `centre`, to the middle of the pane.
  function show_node(index, centre) {
    if (!drawing || index < 0) return;
    const box = drawing.nodes[index].box;
    const padding = parseFloat(getComputedStyle(map).paddingLeft);
    const left = box.x * state.zoom + padding;
    const top = box.y * state.zoom + padding;
    const width = box.width * state.zoom;
    const height = box.height * state.zoom;
    const along = (start, size, scroll, room) => {
      if (centre || size > room) return start + size / 2 - room / 2;
      if (start < scroll) return start - 8;
      if (start + size > scroll + room) return start + size - room + 8;
      return scroll;
    };
    map.scrollLeft = along(left, width, map.scrollLeft, map.clientWidth);
    map.scrollTop = along(top, height, map.scrollTop, map.clientHeight);
  }

  // The node of the scene (or the start) that holds the cursor's line.
  const cursor_node = () => (state.cursor_line == null ? -1 : index_of(views.scene_at(nodes, state.cursor_line)));
  const index_of = (id) => (id == null || !drawing || !drawing.index.has(id) ? -1 : drawing.index.get(id));

  function mark_cursor(scroll) {
    for (const group of map.querySelectorAll('g.node.here')) group.classList.remove('here');
    const index = cursor_node();
    if (index < 0) return;
    for (const group of node_groups(index)) group.classList.add('here');
    if (scroll) show_node(index, false);
  }

  // The node of the scene that holds a line of a play: the start for the
  // start screen (line -1), before any line is shown.
  function played_node(line) {
    const start = nodes.find((n) => n.kind === 'start');
    return index_of(line < 0 ? start && start.id : views.scene_at(nodes, line));
  }

  function mark_play() {
    for (const group of map.querySelectorAll('g.node.on_path, g.node.playing')) group.classList.remove('on_path', 'playing');
    if (typeof play.line !== 'number') return;
    for (const line of play.path) for (const group of node_groups(played_node(line))) group.classList.add('on_path');
    for (const group of node_groups(played_node(play.line))) group.classList.add('playing');
  }

  // ---- Drawing a map the extension sends.
  function draw(message) {
    const started = performance.now();
    const whole = !message.around;
    try {
      const fonts = drawing_font();
      const graph = layout.read_dot(message.dot);
      const geometry = layout.lay_out(graph, {
        measure: fonts.measure,
        line_height: fonts.line_height,
        clock: () => performance.now(),
        deadline: started + (message.budget_ms || budget_ms),
      });
      const laid_out = performance.now();
      const first = !drawing;
      const kept = { left: map.scrollLeft, top: map.scrollTop };
      nodes = message.nodes || [];
      drawing = geometry;
      drawing.index = new Map(geometry.nodes.map((n, i) => [n.id, i]));
      const text = svg_of(geometry, nodes);
      const written = performance.now();
      map.innerHTML = text;
      const put = performance.now();
      apply_zoom();
      map.scrollLeft = kept.left;
      map.scrollTop = kept.top;
      if (whole) failure = null;
      caption.textContent = whole
        ? message.caption || ''
        : l10n.t('{0}; the scenes around ## {1} instead', failure || l10n.t('the whole map cannot be drawn'), message.around);
      caption.classList.toggle('failed', !whole);
      mark_play();
      mark_cursor(true);
      if (first && cursor_node() < 0) map.scrollLeft = map.scrollTop = 0;
      if (found.query) find(found.query, false);
      // Drawn once the browser has painted it.
      requestAnimationFrame(() =>
        setTimeout(() => {
          const ms = performance.now() - started;
          const steps = { layout: laid_out - started, svg_text: written - laid_out, into_page: put - written };
          vscode.postMessage({ type: 'drawn', ms, whole, steps });
        }, 0),
      );
    } catch (error) {
      const reason =
        error instanceof layout.out_of_time
          ? l10n.t('the drawing ran out of time ({0} ms)', message.budget_ms || budget_ms)
          : l10n.t('the map cannot be drawn: {0}', error.message);
      drawing = null;
      nodes = message.nodes || nodes;
      map.replaceChildren();
      caption.textContent = reason;
      caption.classList.add('failed');
      if (whole) {
        failure = reason;
        // The scenes around the cursor, which the extension asks the server for.
        const scene = (message.nodes || []).find((n) => n.id === views.scene_at(message.nodes || [], state.cursor_line));
        vscode.postMessage({ type: 'failed', reason, label: scene && scene.kind === 'scene' ? scene.name : null });
      } else {
        vscode.postMessage({ type: 'failed', reason, label: null });
      }
    }
  }

  // ---- Finding a scene by name: each Enter goes on to the next.
  function find(query, next) {
    for (const group of map.querySelectorAll('g.node.found')) group.classList.remove('found');
    const wanted = query.trim().toLowerCase();
    if (!wanted || !drawing) {
      found = { query: '', at: -1 };
      search.classList.remove('none');
      return;
    }
    const matches = [];
    nodes.forEach((n) => {
      if ((n.name || '').toLowerCase().includes(wanted) || n.id.toLowerCase() === wanted) matches.push(index_of(n.id));
    });
    search.classList.toggle('none', matches.length === 0);
    if (matches.length === 0) {
      found = { query, at: -1 };
      return;
    }
    const same = query === found.query;
    const at = same ? (next ? (found.at + 1) % matches.length : Math.min(Math.max(0, found.at), matches.length - 1)) : 0;
    found = { query, at };
    const index = matches[at];
    for (const group of node_groups(index)) group.classList.add('found');
    if (!same || next) show_node(index, true);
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
  search.addEventListener('input', () => find(search.value, false));
  search.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') find(search.value, true);
    else if (event.key === 'Escape') {
      search.value = '';
      find('', false);
    }
  });

  window.addEventListener('message', (event) => {
    const message = event.data;
    if (!message) return;
    if (message.type === 'map') {
      if (typeof message.dot === 'string') draw(message);
      else {
        caption.textContent = message.caption || l10n.t('The map cannot be drawn.');
        caption.classList.add('failed');
      }
    } else if (message.type === 'cursor') {
      state.cursor_line = message.line;
      vscode.setState(state);
      mark_cursor(true);
    } else if (message.type === 'play') {
      // {line, path}: the line shown (-1 on the start screen) and the lines
      // stopped at on the way; line null once the play has ended.
      play = { line: typeof message.line === 'number' ? message.line : null, path: Array.isArray(message.path) ? message.path : [] };
      mark_play();
    }
  });
  vscode.postMessage({ type: 'ready' });
})();
