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

  // A long edge's stubs are named by the scene at the other end (↩ back up
  // the story, ↪ on down it), or by how many scenes come in through one.
  const stub_names = {
    one: (name, up) => `${up ? '↩' : '↪'} ${name}`,
    many: (count, up) => l10n.t('{0} {1} scenes', up ? '↩' : '↪', count),
  };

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
    return { font: context.font, measure: (text) => Math.ceil(context.measureText(text).width) + 1, line_height: Math.ceil(size * 1.4) };
  }

  // ---- The drawing as SVG text. The colours are the theme's, by class
  // (panel.css); the DOT's own colours name what a node or edge is.
  const escape = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
  const round = (value) => Math.round(value * 10) / 10;
  const colour_class = { grey: ' faint', red: ' fails' };

  // Lines of text, each centred on its line's middle (panel.css), from the
  // left at `x` or, in a node, about it.
  function text_lines(lines, x, y, line_height) {
    let out = '';
    lines.forEach((line, i) => {
      const baseline = round(y + i * line_height + line_height / 2);
      out += `<text x="${round(x)}" y="${baseline}">${escape(line)}</text>`;
    });
    return out;
  }

  function node_svg(node, index, line_height, line) {
    const a = node.attributes;
    const style = a.style || '';
    const { box, text } = node;
    const kinds =
      (colour_class[a.color] || '') +
      (style.includes('filled') ? ' filled' : '') +
      (style.includes('dashed') ? ' dashed' : '') +
      (style.includes('bold') ? ' bold' : '');
    const extra = style.includes('rounded') ? ' rx="6"' : '';
    return (
      (line === null ? `<g class="node${kinds}" data-index="${index}">` : `<g class="node goes_somewhere${kinds}" data-index="${index}" data-line="${line}">`) +
      `<title>${escape(node.id)}</title>` +
      `<rect x="${round(box.x)}" y="${round(box.y)}" width="${round(box.width)}" height="${round(box.height)}"${extra}/>` +
      text_lines(text.lines, text.x, text.y, line_height) +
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

  // The drawing in bands across, one above the other, each an SVG of its
  // own that the browser lays out and paints only while it is near the view
  // (content-visibility), so that a map of thousands of scenes shows at
  // once. The bands are cut between layers of nodes; a line that crosses a
  // cut is drawn in pieces, each in its band (the pieces after the one with
  // the edge's title and label marked "again"). `server_nodes` tell the line
  // each node stands for; `check_time` throws once the drawing is late.
  const band_height = 1600;

  function band_cuts(geometry) {
    const out = [];
    let top = 0;
    for (const y of geometry.cuts) {
      if (y - top >= band_height) {
        out.push(y);
        top = y;
      }
    }
    return out;
  }

  // The groups of a line `path` in the bands: the first holds `head`
  // (title, label), the last the arrow.
  function put_line(bands, cuts, path, open, head, tail, band_of_head) {
    // The label is beside a piece of the line in its layer, so in its band.
    const pieces = path.points ? layout.cut_points(path.points, cuts) : [{ band: band_of_head, d: path.d }];
    let main = pieces.findIndex((p) => p.band === band_of_head);
    if (main < 0) main = 0;
    pieces.forEach((piece, k) => {
      const again = k === main ? '' : ' again';
      bands[piece.band].edges.push(
        `${open(again)}${k === main ? head : ''}<path d="${piece.d}"/>` +
          (k === pieces.length - 1 ? `<polygon points="${arrow(path)}"/>` : '') +
          (k === main ? tail : '') +
          '</g>',
      );
    });
  }

  function svg_of(geometry, server_nodes, check_time) {
    const by_id = new Map(server_nodes.map((n) => [n.id, n]));
    const w = Math.ceil(geometry.width);
    const h = Math.ceil(geometry.height);
    const cuts = band_cuts(geometry);
    const bands = Array.from({ length: cuts.length + 1 }, () => ({ edges: [], nodes: [] }));
    const band_at = (y) => {
      let b = 0;
      while (b < cuts.length && cuts[b] <= y) b += 1;
      return b;
    };
    const lh = geometry.line_height;
    const label_svg = (label) => (label ? `<g class="label">${text_lines(label.lines, label.x, label.y, lh)}</g>` : '');
    geometry.edges.forEach((edge, e) => {
      if (e % 1000 === 999) check_time();
      const a = edge.attributes;
      const kinds = (colour_class[a.color] || '') + ((a.style || '').includes('dotted') ? ' dotted' : '') + (edge.stub ? ' stub' : '');
      const ids = `${geometry.nodes[edge.from].id}->${geometry.nodes[edge.to].id}`;
      const open = (again) => `<g class="edge${kinds}${again}" data-edge="${e}"${edge.stub ? ` data-other="${edge.stub.other}"` : ''}>`;
      const where = edge.label ? edge.label.y : edge.path.top;
      put_line(bands, cuts, edge.path, open, `<title>${escape(ids)}</title>`, label_svg(edge.label), band_at(where));
    });
    geometry.stubs.forEach((stub, s) => {
      const others = stub.edges.map((e) => geometry.edges[e].from).join(' ');
      const open = (again) => `<g class="stub_in${again}" data-stub="${s}" data-edges="${stub.edges.join(' ')}" data-other="${others}">`;
      put_line(bands, cuts, stub.path, open, '', label_svg(stub.label), band_at(stub.label.y));
    });
    check_time();
    geometry.nodes.forEach((node, i) => {
      const known = by_id.get(node.id);
      const line = known ? views.node_line([known], node.id) : null;
      bands[band_at(node.box.y)].nodes.push(node_svg(node, i, lh, line));
    });
    check_time();
    const out = bands.map((band, b) => {
      const y = b === 0 ? 0 : cuts[b - 1];
      const height = (b < cuts.length ? cuts[b] : h) - y;
      return (
        `<div class="band" data-height="${height}"><svg xmlns="${svg_ns}" class="map_drawing" viewBox="0 ${y} ${w} ${height}">` +
        band.edges.join('') + band.nodes.join('') + '</svg></div>'
      );
    });
    return `<div class="drawing" data-width="${w}" data-height="${h}">${out.join('')}<svg class="map_drawing way" xmlns="${svg_ns}" viewBox="0 0 ${w} ${h}"></svg></div>`;
  }

  // ---- Zoom and the view.
  const drawing_of_page = () => map.querySelector('div.drawing');

  function apply_zoom() {
    const shown = drawing_of_page();
    if (!shown) return;
    const size = (value) => Math.floor(Number(value) * state.zoom * 100) / 100;
    const width = size(shown.dataset.width);
    shown.style.width = `${width}px`;
    const way = shown.querySelector('svg.way');
    way.setAttribute('width', String(width));
    way.setAttribute('height', String(size(shown.dataset.height)));
    for (const band of shown.querySelectorAll(':scope > div.band')) {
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
  function zoom_by(factor, event) {
    if (chapters) {
      if (factor > 1) enter_chapter(chapter_at(event));
      return;
    }
    const least = Math.min(0.05, fit_zoom(), state.zoom);
    const zoom = Math.min(8, Math.max(least, state.zoom * factor));
    // Out past where the text can be read, a large story shows its overview.
    if (zoom < least_readable && fit_zoom() < least_readable && drawing_of_page()) return show_overview();
    zoom_to(zoom);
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

  // Fit: the whole drawing, if its text can be read so (8 px and more);
  // else the overview.
  const least_readable = 8 / 13;

  function fit() {
    if (!drawing_of_page()) return;
    state.zoom = fit_zoom();
    if (state.zoom < least_readable) return show_overview();
    leave_overview();
    apply_zoom();
    map.scrollLeft = 0;
    map.scrollTop = 0;
  }

  // ---- The overview: a story too large to read whole at Fit is shown as
  // its layers folded into columns that fill the pane, cut into as many
  // stretches as the pane holds boxes of readable text, each named by its
  // first scene and how many scenes it holds, in the order the story flows
  // (down each column, then the next). The stretches of the cursor's scene
  // and of a play's way are marked as the scenes are; a click on a stretch,
  // + or the wheel go to its scenes at the least readable zoom.
  const overview_box = { width: 150, height: 44, gap: 10, padding: 6 };
  let chapters = null; // {of: node → stretch, first: [node]} while shown

  function chapters_of(count) {
    const order = drawing.nodes.map((_, i) => i).sort((a, b) => drawing.nodes[a].box.y - drawing.nodes[b].box.y || drawing.nodes[a].box.x - drawing.nodes[b].box.x);
    const of = new Int32Array(order.length);
    const first = [];
    const sizes = [];
    const names = []; // each stretch's first scene, by which it is named
    order.forEach((node, k) => {
      const c = Math.floor((k * count) / order.length);
      if (first.length === c) (first.push(node), sizes.push(0), names.push(-1));
      if (names[c] < 0 && drawing.nodes[node].text.lines[0].startsWith('## ')) names[c] = node;
      of[node] = c;
      sizes[c] += 1;
    });
    return { of, first, sizes, names: names.map((node, c) => (node < 0 ? first[c] : node)) };
  }

  // The line cut to `width` pixels, with "…" where it is cut.
  function cut_to(text, width, measure) {
    if (measure(text) <= width) return text;
    const chars = [...text];
    while (chars.length > 1 && measure(`${chars.join('')}…`) > width) chars.pop();
    return `${chars.join('')}…`;
  }

  function show_overview() {
    const room = pane_room();
    const { width, height, gap, padding } = overview_box;
    const rows = Math.max(1, Math.floor((room.height + gap) / (height + gap)));
    const columns = Math.max(1, Math.floor((room.width + gap) / (width + gap)));
    const box_width = (room.width - gap * (columns - 1)) / columns;
    chapters = chapters_of(Math.min(rows * columns, drawing.nodes.length));
    const fonts = drawing_font();
    const lh = fonts.line_height;
    let out = '';
    chapters.first.forEach((_, c) => {
      const x = Math.floor(c / rows) * (box_width + gap);
      const y = (c % rows) * (height + gap);
      const name = cut_to(drawing.nodes[chapters.names[c]].text.lines[0], box_width - 2 * padding, fonts.measure);
      const size = chapters.sizes[c];
      const count = size === 1 ? l10n.t('1 scene from here') : l10n.t('{0} scenes from here', size);
      out +=
        `<g class="node chapter goes_somewhere" data-chapter="${c}"><rect x="${round(x)}" y="${y}" width="${round(box_width)}" height="${height}" rx="4"/>` +
        text_lines([name, cut_to(count, box_width - 2 * padding, fonts.measure)], x + padding, y + (height - 2 * lh) / 2, lh) +
        '</g>';
    });
    const view = `<svg xmlns="${svg_ns}" class="map_drawing" width="${Math.floor(room.width)}" height="${Math.floor(room.height)}">${out}</svg>`;
    let shown = map.querySelector('div.overview');
    if (!shown) {
      shown = document.createElement('div');
      shown.className = 'overview';
      map.appendChild(shown);
    }
    shown.innerHTML = view;
    drawing_of_page().hidden = true;
    state.overview = true;
    vscode.setState(state);
    map.scrollLeft = map.scrollTop = 0;
    mark_overview();
  }

  function leave_overview() {
    chapters = null;
    state.overview = false;
    const shown = map.querySelector('div.overview');
    if (shown) shown.remove();
    if (drawing_of_page()) drawing_of_page().hidden = false;
  }

  // Into the scenes of a stretch, its first (or the cursor's) at the middle
  // of the pane.
  function enter_chapter(c) {
    const here = cursor_node();
    const node = here >= 0 && chapters.of[here] === c ? here : chapters.first[c];
    leave_overview();
    state.zoom = Math.max(least_readable, fit_zoom());
    apply_zoom();
    show_node(node, true);
  }

  function mark_overview() {
    if (!chapters) return;
    const marks = new Map(); // stretch → classes
    const add = (node, name) => {
      if (node < 0) return;
      const c = chapters.of[node];
      if (!marks.has(c)) marks.set(c, new Set());
      marks.get(c).add(name);
    };
    add(cursor_node(), 'here');
    if (typeof play.line === 'number') {
      for (const line of play.path) add(played_node(line), 'on_path');
      add(played_node(play.line), 'playing');
    }
    for (const group of map.querySelectorAll('g.chapter')) {
      group.classList.remove('here', 'on_path', 'playing');
      for (const name of marks.get(Number(group.dataset.chapter)) || []) group.classList.add(name);
    }
  }

  // The stretch under a point of the page, or the cursor's, or the first.
  function chapter_at(event) {
    const target = event && document.elementFromPoint(event.clientX, event.clientY);
    const group = target && target.closest && target.closest('g.chapter');
    if (group) return Number(group.dataset.chapter);
    const here = cursor_node();
    return here < 0 ? 0 : chapters.of[here];
  }

  const node_groups = (index) => map.querySelectorAll(`g.node[data-index="${index}"]`);

  // ---- The map kept still across an edit: the scenes in view before it,
  // by name, and where they were on the pane; after it the scroll moves by
  // the middle of their moves, so that what the edit did not touch stays.
  const key_of = (node) => layout.node_key({ id: node.id, label: node.text.lines.join('\n') });

  // Where the nodes of the drawing shown are across, for the next drawing to
  // keep them there; none when the font changed (their widths with it).
  function places_before(font) {
    if (!drawing || drawing.font !== font) return null;
    const out = new Map();
    for (const node of drawing.nodes) out.set(key_of(node), node.box.x + node.box.width / 2);
    return out;
  }

  function view_anchor() {
    const padding = parseFloat(getComputedStyle(map).paddingLeft);
    const left = (map.scrollLeft - padding) / state.zoom;
    const top = (map.scrollTop - padding) / state.zoom;
    const right = left + map.clientWidth / state.zoom;
    const bottom = top + map.clientHeight / state.zoom;
    const seen = new Map();
    seen.twice = new Set();
    for (const node of drawing.nodes) {
      const { x, y, width, height } = node.box;
      if (x + width < left || x > right || y + height < top || y > bottom) continue;
      if (seen.has(key_of(node))) seen.twice.add(key_of(node));
      seen.set(key_of(node), [x + width / 2, y + height / 2]);
    }
    return { seen, scroll: [map.scrollLeft, map.scrollTop] };
  }

  function keep_view(before) {
    const dx = [];
    const dy = [];
    // Only names that one node has (not "#end") tell where it went.
    const count = new Map();
    for (const node of drawing.nodes) count.set(key_of(node), (count.get(key_of(node)) || 0) + 1);
    for (const node of drawing.nodes) {
      const was = before.seen.get(key_of(node));
      if (!was || count.get(key_of(node)) > 1 || before.seen.twice.has(key_of(node))) continue;
      dx.push(node.box.x + node.box.width / 2 - was[0]);
      dy.push(node.box.y + node.box.height / 2 - was[1]);
    }
    const middle = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)] || 0;
    map.scrollLeft = before.scroll[0] + middle(dx) * state.zoom;
    map.scrollTop = before.scroll[1] + middle(dy) * state.zoom;
  }

  // Scrolls the least that shows the node whole (its middle, when it is
  // larger than the pane), or with `centre`, to the middle of the pane.
  function show_node(index, centre) {
    if (!drawing || index < 0) return;
    if (chapters) {
      leave_overview();
      state.zoom = Math.max(least_readable, fit_zoom());
      apply_zoom();
    }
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
    if (index < 0) return mark_overview();
    for (const group of node_groups(index)) group.classList.add('here');
    mark_overview();
    if (scroll && !chapters) show_node(index, false);
  }

  // The cursor moved: marked at once, but scrolled to only if no new map
  // comes soon, since an edit above the cursor moves it before the map of
  // the edited text, whose lines it then matches, is drawn.
  const follow_wait_ms = 450;
  let follow_timer = null;

  function node_in_view(index) {
    const box = drawing.nodes[index].box;
    const padding = parseFloat(getComputedStyle(map).paddingLeft);
    const left = box.x * state.zoom + padding - map.scrollLeft;
    const top = box.y * state.zoom + padding - map.scrollTop;
    return left >= 0 && top >= 0 && left + box.width * state.zoom <= map.clientWidth && top + box.height * state.zoom <= map.clientHeight;
  }

  function follow_cursor() {
    clearTimeout(follow_timer);
    mark_cursor(false);
    const index = cursor_node();
    if (index < 0 || node_in_view(index)) return;
    const drawn = drawing;
    follow_timer = setTimeout(() => drawing === drawn && mark_cursor(true), follow_wait_ms);
  }

  // The node of the scene that holds a line of a play: the start for the
  // start screen (line -1), before any line is shown.
  function played_node(line) {
    const start = nodes.find((n) => n.kind === 'start');
    return index_of(line < 0 ? start && start.id : views.scene_at(nodes, line));
  }

  function mark_play() {
    for (const group of map.querySelectorAll('g.node.on_path, g.node.playing')) group.classList.remove('on_path', 'playing');
    if (typeof play.line !== 'number') return mark_overview();
    for (const line of play.path) for (const group of node_groups(played_node(line))) group.classList.add('on_path');
    for (const group of node_groups(played_node(play.line))) group.classList.add('playing');
    mark_overview();
  }

  // ---- Drawing a map the extension sends, within one budget for all of
  // it: the layout, the SVG text and the browser's reading it into the page,
  // which cannot be stopped once begun and so is foretold from the text's
  // length (about 4 MB a second on a slow machine, several times what the
  // benchmark sees).
  const page_bytes_per_ms = 4000;

  // The answer's nodes, or why the answer cannot be drawn.
  function nodes_of(message) {
    if (message.nodes === undefined) return [];
    if (!Array.isArray(message.nodes)) throw new Error(l10n.t('the answer\'s nodes are not a list'));
    if (!message.nodes.every((n) => n && typeof n.id === 'string')) throw new Error(l10n.t('the answer has a node without an id'));
    return message.nodes;
  }

  function draw(message) {
    const started = performance.now();
    const whole = !message.around;
    const limit = message.budget_ms || budget_ms;
    const deadline = started + limit;
    const clock = () => performance.now();
    const check_time = () => {
      if (clock() > deadline) throw new layout.out_of_time('the drawing ran out of time');
    };
    let answer_nodes = [];
    try {
      answer_nodes = nodes_of(message);
      const fonts = drawing_font();
      const graph = layout.read_dot(message.dot);
      const geometry = layout.lay_out(graph, { measure: fonts.measure, line_height: fonts.line_height, clock, deadline, names: stub_names, was: places_before(fonts.font) });
      const laid_out = performance.now();
      geometry.index = new Map(geometry.nodes.map((n, i) => [n.id, i]));
      geometry.font = fonts.font;
      const text = svg_of(geometry, answer_nodes, check_time);
      const written = performance.now();
      if (written + text.length / page_bytes_per_ms > deadline) throw new layout.out_of_time('the drawing ran out of time');
      const first = !drawing;
      const before = first ? null : view_anchor();
      nodes = answer_nodes;
      drawing = geometry;
      const overview = state.overview;
      chapters = null;
      map.innerHTML = text;
      const put = performance.now();
      apply_zoom();
      if (before) keep_view(before);
      if (overview && fit_zoom() < least_readable) show_overview();
      else state.overview = false;
      if (whole) failure = null;
      caption.textContent = whole
        ? message.caption || ''
        : l10n.t('{0}; the scenes around ## {1} instead', failure || l10n.t('the whole map cannot be drawn'), message.around);
      caption.classList.toggle('failed', !whole);
      mark_play();
      clearTimeout(follow_timer);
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
          ? l10n.t('the drawing ran out of time ({0} ms)', limit)
          : l10n.t('the map cannot be drawn: {0}', error.message);
      drawing = null;
      chapters = null;
      nodes = answer_nodes;
      map.replaceChildren();
      caption.textContent = reason;
      caption.classList.add('failed');
      if (whole) {
        failure = reason;
        // The scenes around the cursor, which the extension asks the server for.
        const scene = answer_nodes.find((n) => n.id === views.scene_at(answer_nodes, state.cursor_line));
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

  // ---- A long edge's stubs: hovered, both stubs and the way between them
  // are lit; clicked, the map goes to the scene at the other end (through a
  // stub that several come in by, to each in turn).
  const stub_of = (target) => target.closest && target.closest('g.edge.stub, g.stub_in');
  let lit = null;

  function light(group) {
    if (lit === group) return;
    for (const old of map.querySelectorAll('.lit')) old.classList.remove('lit');
    const way = map.querySelector('svg.way');
    if (way) way.replaceChildren();
    lit = group;
    if (!group || !drawing) return;
    const edges = group.classList.contains('stub_in') ? group.dataset.edges.split(' ').map(Number) : [Number(group.dataset.edge)];
    let d = '';
    for (const e of edges) {
      const edge = drawing.edges[e];
      const into = drawing.stubs.find((stub) => stub.edges.includes(e));
      for (const part of map.querySelectorAll(`g.edge[data-edge="${e}"]`)) part.classList.add('lit');
      const [x0, y0] = edge.path.end;
      const [x1, y1] = into ? into.path.points[0] : edge.path.end;
      d += `M${x0},${y0}L${x1},${y1}`;
      if (into) for (const part of map.querySelectorAll(`g.stub_in[data-edges~="${e}"]`)) part.classList.add('lit');
    }
    const path = document.createElementNS(svg_ns, 'path');
    path.setAttribute('d', d);
    way.appendChild(path);
  }

  let turn = { of: null, next: 0 };
  function go_through(group) {
    const others = group.dataset.other.split(' ').map(Number);
    const of = group.dataset.stub || `edge ${group.dataset.edge}`;
    if (turn.of !== of) turn = { of, next: 0 };
    const index = others[turn.next++ % others.length];
    for (const old of map.querySelectorAll('g.node.arrived')) old.classList.remove('arrived');
    for (const node of node_groups(index)) node.classList.add('arrived');
    show_node(index, true);
  }

  map.addEventListener('click', (event) => {
    const chapter = event.target.closest && event.target.closest('g.chapter');
    if (chapter) return enter_chapter(Number(chapter.dataset.chapter));
    const stub = stub_of(event.target);
    if (stub) return go_through(stub);
    const group = event.target.closest && event.target.closest('g.node.goes_somewhere');
    if (group) vscode.postMessage({ type: 'reveal', line: Number(group.dataset.line) });
  });
  map.addEventListener('mouseover', (event) => light(stub_of(event.target)));
  map.addEventListener(
    'wheel',
    (event) => {
      if (!event.ctrlKey) return; // a plain wheel scrolls
      event.preventDefault();
      zoom_by(event.deltaY < 0 ? 1.1 : 1 / 1.1, event);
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

  // The overview is made for the pane's size, and made again when it changes.
  new ResizeObserver(() => chapters && show_overview()).observe(map);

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
      follow_cursor();
    } else if (message.type === 'play') {
      // {line, path}: the line shown (-1 on the start screen) and the lines
      // stopped at on the way; line null once the play has ended.
      play = { line: typeof message.line === 'number' ? message.line : null, path: Array.isArray(message.path) ? message.path : [] };
      mark_play();
    }
  });
  vscode.postMessage({ type: 'ready' });
})();
