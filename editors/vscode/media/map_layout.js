// The story map's drawing: reads the DOT text that velmora-check --map writes
// and lays it out in layers, the start at the top and the story flowing down,
// with every text measured by the caller in the font it is drawn with. An
// edge that closes a cycle (constraint=false) is drawn going back up. Each
// node, each edge label and each piece of an edge that crosses a layer has
// its own stretch of the layer, so no two of them overlap and no edge runs
// through a box or a label; edges bend only in the gaps between layers. An
// edge that spans more than `long_span` ranks (a return to an early chapter,
// a way to the end) is drawn as two stubs, one at each end, each named by
// the scene at the other end, so that no edge costs more than a few pieces
// however far it reaches; the stubs that come into one side of a node share
// one arrow.
// Loaded by the map's page and by the tests under Node.
(function (exports) {
  'use strict';

  // ---- Reading the DOT text

  // The statements that the map's DOT holds:
  //   digraph NAME { STATEMENT* }
  //   STATEMENT: node [A=V, …] | edge [A=V, …] | graph [A=V, …]
  //            | ID [A=V, …] | ID -> ID [A=V, …]        each with an optional ";"
  // where an ID or a value is a word of letters, digits, "_" and ".", or a
  // quoted string. Anything else is refused with the line where it stands.
  const word_pattern = /[A-Za-z0-9_.\u0080-\uffff-]+/y;

  function tokens_of(text) {
    const out = [];
    let line = 1;
    let i = 0;
    while (i < text.length) {
      const c = text[i];
      if (c === '\n') {
        line += 1;
        i += 1;
      } else if (c === ' ' || c === '\t' || c === '\r') {
        i += 1;
      } else if (c === '"') {
        let value = '';
        let j = i + 1;
        for (; j < text.length && text[j] !== '"'; ++j) {
          if (text[j] === '\\' && j + 1 < text.length) {
            const next = text[++j];
            value += next === 'n' || next === 'l' || next === 'r' ? '\n' : next;
          } else {
            if (text[j] === '\n') line += 1;
            value += text[j];
          }
        }
        if (j >= text.length) throw new Error(`line ${line}: a quoted string is not closed`);
        out.push({ kind: 'id', value, line });
        i = j + 1;
      } else if (text.startsWith('->', i)) {
        out.push({ kind: '->', line });
        i += 2;
      } else if ('{}[]=,;'.includes(c)) {
        out.push({ kind: c, line });
        i += 1;
      } else {
        word_pattern.lastIndex = i;
        const word = word_pattern.exec(text);
        if (!word) throw new Error(`line ${line}: "${c}" is not understood here`);
        out.push({ kind: 'id', value: word[0], line });
        i += word[0].length;
      }
    }
    return out;
  }

  // The graph of a DOT text: nodes [{id, label, attributes}] in the order
  // first named, edges [{from, to, label, attributes}] with node indices.
  function read_dot(text) {
    const tokens = tokens_of(text);
    let at = 0;
    const peek = () => tokens[at] || { kind: 'the end', line: tokens.length ? tokens[tokens.length - 1].line : 1 };
    const take = (kind) => {
      const token = peek();
      if (token.kind !== kind) throw new Error(`line ${token.line}: expected ${kind === 'id' ? 'a name' : `"${kind}"`}, found ${token.kind === 'id' ? `"${token.value}"` : token.kind}`);
      at += 1;
      return token;
    };
    const attributes = () => {
      const out = {};
      if (peek().kind !== '[') return out;
      take('[');
      while (peek().kind !== ']') {
        const name = take('id').value;
        take('=');
        out[name] = take('id').value;
        if (peek().kind === ',' || peek().kind === ';') at += 1;
      }
      take(']');
      return out;
    };
    const graph = { nodes: [], edges: [] };
    const index = new Map();
    let defaults = {};
    const node_of = (id) => {
      if (!index.has(id)) {
        index.set(id, graph.nodes.length);
        graph.nodes.push({ id, attributes: { ...defaults } });
      }
      return index.get(id);
    };
    const word = take('id');
    if (word.value !== 'digraph') throw new Error(`line ${word.line}: expected "digraph", found "${word.value}"`);
    if (peek().kind === 'id') at += 1;
    take('{');
    while (peek().kind !== '}') {
      const first = take('id');
      if (peek().kind === '->') {
        const from = node_of(first.value);
        take('->');
        const to = node_of(take('id').value);
        graph.edges.push({ from, to, attributes: attributes() });
      } else if (first.value === 'node') {
        defaults = { ...defaults, ...attributes() };
      } else if (first.value === 'edge' || first.value === 'graph') {
        attributes();
      } else {
        const node = graph.nodes[node_of(first.value)];
        Object.assign(node.attributes, attributes());
      }
      if (peek().kind === ';') at += 1;
    }
    take('}');
    if (at < tokens.length) throw new Error(`line ${tokens[at].line}: nothing may follow the graph`);
    for (const node of graph.nodes) node.label = 'label' in node.attributes ? node.attributes.label : node.id;
    for (const edge of graph.edges) edge.label = edge.attributes.label || '';
    return graph;
  }

  // ---- The layout

  const room = {
    node_x: 10, // between a node's text and its box, left and right
    node_y: 6, // above and below
    label_x: 6, // between an edge and its label
    apart: 18, // between two things side by side in a layer
    gap: 18, // between two layers, where edges bend
    loop: 14, // how far a loop to the node itself reaches out
    margin: 12,
    long_span: 6, // ranks an edge may span before it is drawn as stubs
    arrows: 3, // arrowheads side by side at most on one side of a node
  };

  // The names on the stubs of a long edge: the scene at the other end, or
  // the count of the scenes that come in through one stub. `up` for a
  // return up the story.
  const stub_names = {
    one: (name, up) => `${up ? '↩' : '↪'} ${name}`,
    many: (count, up) => `${up ? '↩' : '↪'} ${count}`,
  };

  // The name a node goes by on a stub: its label's first line, without the
  // label's mark.
  // What a node is known by from one drawing to the next: its label's first
  // line (a scene's name), since its id holds its line.
  const node_key = (node) => (node.id === 'start' ? 'start' : node.label.split('\n')[0]);

  const short_name = (node) => node.label.split('\n')[0].replace(/^## /, '');

  class out_of_time extends Error {}

  // Lays out `graph` (from read_dot) with `measure(text)` giving a line's
  // width in pixels and `line_height` its height; throws out_of_time once
  // `clock()` passes `deadline`. Answers {width, height, nodes, edges} with
  // boxes and text positions in pixels.
  // `was` (optional) maps a node's key (node_key) to the middle of its box
  // across in a drawing before: the nodes kept are kept in their order and
  // drawn as near as they can be to where they were.
  function lay_out(graph, { measure, line_height, clock = () => Date.now(), deadline = Infinity, names = stub_names, was = null }) {
    const check_time = () => {
      if (clock() > deadline) throw new out_of_time('the drawing ran out of time');
    };
    const widths = new Map();
    const width_of = (line) => {
      let w = widths.get(line);
      if (w === undefined) widths.set(line, (w = measure(line)));
      return w;
    };
    const text_box = (text) => {
      const lines = text.split('\n');
      return { lines, width: Math.max(...lines.map(width_of)), height: lines.length * line_height };
    };

    const n = graph.nodes.length;
    const boxes = graph.nodes.map((node, i) => {
      if (i % 1000 === 999) check_time();
      const text = text_box(node.label);
      return { text, width: text.width + 2 * room.node_x, height: text.height + 2 * room.node_y };
    });
    check_time();
    const rank = rank_nodes(graph, n);
    check_time();

    // Vertices: the nodes, then a piece for each layer an edge crosses.
    // Node r sits in layer 2r; the odd layers between hold edge labels.
    const vertices = []; // {layer, left, right, height, up: [], down: []}
    const add_vertex = (layer, left, right, height) => {
      vertices.push({ layer, left, right, height, up: [], down: [], weight: 1 });
      return vertices.length - 1;
    };
    for (let i = 0; i < n; ++i) add_vertex(2 * rank[i], boxes[i].width / 2, boxes[i].width / 2, boxes[i].height);
    const link = (upper, lower) => {
      vertices[upper].down.push(lower);
      vertices[lower].up.push(upper);
    };

    const loops = new Map(); // node → its loops' edges
    const stubs_in = new Map(); // node and direction → the stub that long edges come in through
    const routes = graph.edges.map((edge, e) => {
      const caption = edge.label ? text_box(edge.label) : null;
      if (edge.from === edge.to) {
        if (!loops.has(edge.from)) loops.set(edge.from, []);
        loops.get(edge.from).push(e);
        return { edge, label: caption, loop: true };
      }
      const [a, b] = [rank[edge.from], rank[edge.to]];
      const up = a > b;
      const top = up ? edge.to : edge.from;
      const bottom = up ? edge.from : edge.to;
      if (Math.abs(a - b) > room.long_span) {
        // A stub out of the scene, beside the caption and the name of the
        // scene it goes to, and one into that scene, shared.
        const name = names.one(short_name(graph.nodes[edge.to]), up);
        const label = text_box(edge.label ? `${edge.label}\n${name}` : name);
        const piece = add_vertex(2 * a + (up ? -1 : 1), 2, room.label_x + label.width + 2, label.height);
        if (up) link(piece, edge.from);
        else link(edge.from, piece);
        const key = `${edge.to} ${up}`;
        if (!stubs_in.has(key)) {
          const into = add_vertex(2 * b + (up ? 1 : -1), 2, 2, 0);
          if (up) link(edge.to, into);
          else link(into, edge.to);
          stubs_in.set(key, { node: edge.to, up, piece: into, edges: [] });
        }
        const stub_in = stubs_in.get(key);
        stub_in.edges.push(e);
        return { edge, label, stub: true, up, piece, stub_in };
      }
      const flat = a === b;
      const first = 2 * Math.min(a, b) + 1;
      const last = flat ? first : 2 * Math.max(a, b) - 1;
      const label = caption;
      // The label stays next to the scene the edge leaves.
      const label_layer = up ? last : first;
      const pieces = [];
      let above = top;
      for (let layer = first; layer <= last; ++layer) {
        const holds_label = label && layer === label_layer;
        const piece = add_vertex(
          layer,
          2,
          holds_label ? room.label_x + label.width + 2 : 2,
          holds_label ? label.height : 0,
        );
        vertices[piece].weight = 4; // long edges are kept straight
        link(above, piece);
        pieces.push(piece);
        above = piece;
      }
      if (flat) link(bottom, pieces[0]);
      else link(above, bottom);
      return { edge, label, top, bottom, up, flat, pieces, label_piece: label ? pieces[label_layer - first] : -1 };
    });
    // The stubs that several edges come in through are named by their count.
    for (const stub_in of stubs_in.values()) {
      const text = stub_in.edges.length === 1 ? names.one(short_name(graph.nodes[graph.edges[stub_in.edges[0]].from]), stub_in.up) : names.many(stub_in.edges.length, stub_in.up);
      stub_in.label = text_box(text);
      vertices[stub_in.piece].right = room.label_x + stub_in.label.width + 2;
      vertices[stub_in.piece].height = stub_in.label.height;
    }
    // A node's loops to itself, with their labels, take room on its right.
    for (const [node, edges] of loops) {
      const labels = edges.map((e) => routes[e].label).filter(Boolean);
      const reach = room.loop * edges.length + room.label_x + Math.max(0, ...labels.map((l) => l.width));
      vertices[node].right += reach;
      const stacked = labels.reduce((sum, l) => sum + l.height, 0);
      vertices[node].height = Math.max(vertices[node].height, stacked + 2 * room.node_y);
    }
    check_time();

    // Held where they were only if most of the nodes were drawn before (an
    // edit, not another story).
    const hint = new Float64Array(vertices.length).fill(NaN);
    const kept = was ? graph.nodes.filter((node) => was.has(node_key(node))).length : 0;
    if (kept * 2 > n) graph.nodes.forEach((node, i) => was.has(node_key(node)) && (hint[i] = was.get(node_key(node))));
    const known = hint.slice();
    const layers = order_vertices(vertices, rank, check_time, hint);
    const x = place_across(vertices, layers, check_time, known);
    const layer_top = [];
    const layer_height = [];
    let y = room.margin;
    for (let l = 0; l < layers.length; ++l) {
      layer_height[l] = Math.max(0, ...layers[l].map((v) => vertices[v].height));
      layer_top[l] = y;
      y += layer_height[l] + room.gap;
    }
    const height = y - room.gap + room.margin;
    let width = 0;
    for (let v = 0; v < vertices.length; ++v) width = Math.max(width, x[v] + vertices[v].right + room.margin);

    const centre_y = (v) => layer_top[vertices[v].layer] + layer_height[vertices[v].layer] / 2;
    const nodes = graph.nodes.map((node, i) => {
      const top = centre_y(i) - boxes[i].height / 2;
      return {
        id: node.id,
        attributes: node.attributes,
        box: { x: x[i] - boxes[i].width / 2, y: top, width: boxes[i].width, height: boxes[i].height },
        text: { lines: boxes[i].text.lines, x: x[i], y: top + room.node_y, width: boxes[i].text.width },
      };
    });
    const bottom_of_layer = (v) => layer_top[vertices[v].layer] + layer_height[vertices[v].layer];
    const at = { vertices, x, nodes, layer_top, layer_height, centre_y, bottom_of_layer };
    const stub_list = [...stubs_in.values()];
    spread_ends(routes, stub_list, x, boxes);
    const edges = routes.map((route) => {
      if (route.loop) return null;
      return route.stub ? draw_stub_out(route, at) : draw_route(route, at);
    });
    for (const [node, loop_edges] of loops) draw_loops(loop_edges, routes, edges, nodes[node]);
    const stubs = stub_list.map((stub_in) => draw_stub_in(stub_in, at));
    // Where the drawing may be cut across without cutting a box, a label or
    // a bend: the tops of the layers of nodes.
    const cuts = layer_top.filter((y, l) => l % 2 === 0 && l > 0);
    return { width, height, nodes, edges, stubs, cuts, line_height };
  }

  // Ranks from the start down: each edge that ranks (not constraint=false,
  // not closing a cycle in a depth-first walk) goes at least one rank down,
  // by the longest path; a node that nothing ranks above is drawn right above
  // the highest of the nodes it leads to.
  function rank_nodes(graph, n) {
    const out = Array.from({ length: n }, () => []);
    // An edge back to a node written before the one it leaves (a choice back
    // to an earlier scene) ranks only when nothing written before leads to
    // that node: else an early scene that a late one returns to, met first
    // on the walk through the late one, would be ranked below it.
    const ranks = (edge) => edge.attributes.constraint !== 'false' && edge.from !== edge.to;
    const led_to_from_above = new Uint8Array(n);
    for (const edge of graph.edges) if (ranks(edge) && edge.from < edge.to) led_to_from_above[edge.to] = 1;
    graph.edges.forEach((edge, e) => {
      if (ranks(edge) && (edge.from < edge.to || !led_to_from_above[edge.to])) out[edge.from].push(e);
    });
    const state = new Uint8Array(n); // 0 unseen, 1 on the way, 2 done
    const ranking = new Uint8Array(graph.edges.length);
    const finished = [];
    for (let root = 0; root < n; ++root) {
      if (state[root]) continue;
      const stack = [[root, 0]];
      state[root] = 1;
      while (stack.length) {
        const top = stack[stack.length - 1];
        const [node, next] = top;
        if (next === out[node].length) {
          state[node] = 2;
          finished.push(node);
          stack.pop();
          continue;
        }
        top[1] += 1;
        const e = out[node][next];
        const to = graph.edges[e].to;
        if (state[to] === 1) continue; // closes a cycle
        ranking[e] = 1;
        if (state[to] === 0) {
          state[to] = 1;
          stack.push([to, 0]);
        }
      }
    }
    const rank = new Int32Array(n);
    const has_above = new Uint8Array(n);
    // Reverse finishing order is a topological order of the ranking edges.
    for (let k = finished.length - 1; k >= 0; --k) {
      const node = finished[k];
      for (const e of out[node]) {
        if (!ranking[e]) continue;
        const to = graph.edges[e].to;
        rank[to] = Math.max(rank[to], rank[node] + 1);
        has_above[to] = 1;
      }
    }
    for (let k = 0; k < finished.length; ++k) {
      const node = finished[k];
      if (has_above[node] || node === 0) continue;
      let lowest = Infinity;
      for (const e of out[node]) if (ranking[e]) lowest = Math.min(lowest, rank[graph.edges[e].to] - 1);
      if (lowest !== Infinity) rank[node] = Math.max(0, lowest);
    }
    // A node without edges (a scene no play reaches) stands beside the one
    // written above it.
    const linked = new Uint8Array(n);
    for (const edge of graph.edges) linked[edge.from] = linked[edge.to] = 1;
    for (let node = 1; node < n; ++node) if (!linked[node]) rank[node] = rank[node - 1];
    return rank;
  }

  // The order in each layer: first as a walk from the start meets them, then
  // sweeps down and up that sort each layer by the mean place of the
  // vertices it is linked to in the layer before.
  function order_vertices(vertices, rank, check_time, hint) {
    let layer_count = 0;
    for (const v of vertices) layer_count = Math.max(layer_count, v.layer + 1);
    const layers = Array.from({ length: layer_count }, () => []);
    const seen = new Uint8Array(vertices.length);
    const visit = (root) => {
      const stack = [root];
      while (stack.length) {
        const v = stack.pop();
        if (seen[v]) continue;
        seen[v] = 1;
        layers[vertices[v].layer].push(v);
        const { down, up } = vertices[v];
        for (let k = up.length - 1; k >= 0; --k) if (!seen[up[k]]) stack.push(up[k]);
        for (let k = down.length - 1; k >= 0; --k) if (!seen[down[k]]) stack.push(down[k]);
      }
    };
    for (let v = 0; v < vertices.length; ++v) if (!seen[v]) visit(v);
    const place = new Float64Array(vertices.length);
    const number = (layer) => layer.forEach((v, i) => (place[v] = i));
    layers.forEach(number);
    const key = new Float64Array(vertices.length);
    const by_key = (a, b) => key[a] - key[b] || place[a] - place[b];
    const sort_by = (layer, side) => {
      for (const v of layer) {
        const near = vertices[v][side];
        if (near.length === 0) key[v] = place[v];
        else {
          let sum = 0;
          for (const u of near) sum += place[u];
          key[v] = sum / near.length;
        }
      }
      layer.sort(by_key);
      number(layer);
    };
    // Kept from a drawing before: each layer in the order of where its
    // nodes were, the new ones and the pieces of edges by their neighbours.
    let hinted = 0;
    for (let v = 0; v < vertices.length; ++v) if (!Number.isNaN(hint[v])) hinted += 1;
    if (hinted > 0) {
      const at = (v) => {
        if (!Number.isNaN(hint[v])) return hint[v];
        let sum = 0;
        let count = 0;
        for (const side of [vertices[v].up, vertices[v].down]) for (const u of side) if (!Number.isNaN(hint[u])) (sum += hint[u]), (count += 1);
        return count ? sum / count : NaN;
      };
      for (let pass = 0; pass < 3; ++pass) for (let v = 0; v < vertices.length; ++v) if (Number.isNaN(hint[v])) hint[v] = at(v);
      for (const layer of layers) {
        for (const v of layer) key[v] = Number.isNaN(hint[v]) ? Infinity : hint[v];
        layer.sort(by_key);
        number(layer);
      }
      return layers;
    }
    const sweeps = vertices.length > 20000 ? 4 : 8;
    for (let sweep = 0; sweep < sweeps; ++sweep) {
      for (let l = 1; l < layers.length; ++l) sort_by(layers[l], 'up');
      check_time();
      for (let l = layers.length - 2; l >= 0; --l) sort_by(layers[l], 'down');
      check_time();
    }
    return layers;
  }

  const held_any = (hint) => hint.some((value) => !Number.isNaN(value));

  // Places each layer's vertices across, in their order and apart by their
  // extents, each as near as the order allows to the mean of the vertices it
  // is linked to (least squares under the order: pool adjacent violators).
  function place_across(vertices, layers, check_time, hint) {
    const x = new Float64Array(vertices.length);
    const apart = (a, b) => vertices[a].right + room.apart + vertices[b].left;
    for (const layer of layers) {
      let at = 0;
      layer.forEach((v, i) => {
        if (i > 0) at += apart(layer[i - 1], v);
        x[v] = at;
      });
    }
    const pull = 0.05;
    const held = 1000;
    let widest = 1;
    for (const layer of layers) widest = Math.max(widest, layer.length);
    const target = new Float64Array(widest);
    const weight = new Float64Array(widest);
    const block_value = new Float64Array(widest);
    const block_weight = new Float64Array(widest);
    const block_size = new Int32Array(widest);
    const fit_layer = (layer, sides) => {
      const count = layer.length;
      if (count === 0) return;
      let offset = 0;
      for (let i = 0; i < count; ++i) {
        const v = layer[i];
        if (i > 0) offset += apart(layer[i - 1], v);
        let sum = 0;
        let links = 0;
        for (const side of sides) {
          for (const u of vertices[v][side]) {
            const w = vertices[u].weight * vertices[v].weight;
            sum += x[u] * w;
            links += w;
          }
        }
        // A node drawn before is held near where it was.
        if (!Number.isNaN(hint[v])) {
          sum += hint[v] * held;
          links += held;
        }
        // A slight pull to the middle keeps a long story from drifting sideways.
        target[i] = (links > 0 ? sum / (links + pull) : x[v]) - offset;
        weight[i] = links > 0 ? links + pull : 0.01;
      }
      // Blocks of equal value, each the weighted mean of its members.
      let blocks = 0;
      for (let i = 0; i < count; ++i) {
        let value = target[i];
        let w = weight[i];
        let size = 1;
        while (blocks > 0 && block_value[blocks - 1] > value) {
          blocks -= 1;
          const pw = block_weight[blocks];
          value = (value * w + block_value[blocks] * pw) / (w + pw);
          w += pw;
          size += block_size[blocks];
        }
        block_value[blocks] = value;
        block_weight[blocks] = w;
        block_size[blocks] = size;
        blocks += 1;
      }
      offset = 0;
      let i = 0;
      for (let b = 0; b < blocks; ++b) {
        for (let k = 0; k < block_size[b]; ++k, ++i) {
          if (i > 0) offset += apart(layer[i - 1], layer[i]);
          x[layer[i]] = block_value[b] + offset;
        }
      }
    };
    // Nodes held where they were need fewer rounds to settle.
    const rounds = held_any(hint) ? 3 : 6;
    const up_only = ['up'];
    const both = ['up', 'down'];
    const down_only = ['down'];
    for (let round = 0; round < rounds; ++round) {
      for (let l = 1; l < layers.length; ++l) fit_layer(layers[l], round < 2 ? up_only : both);
      check_time();
      for (let l = layers.length - 2; l >= 0; --l) fit_layer(layers[l], round < 2 ? down_only : both);
      check_time();
    }
    let least = Infinity;
    for (let v = 0; v < vertices.length; ++v) least = Math.min(least, x[v] - vertices[v].left);
    for (let v = 0; v < vertices.length; ++v) x[v] += room.margin - least;
    return x;
  }

  // Where the edges meet a node's top and its bottom: spread along the side
  // in the order of where they come from, so that their lines stay apart;
  // the edges that come in share at most `room.arrows` arrowheads, those
  // next to each other one.
  function spread_ends(routes, stubs_in, x, boxes) {
    const sides = new Map(); // node and side → {node, ends: [[set, x of the piece next to it, comes in]]}
    const add = (node, side, near, into, set) => {
      const key = `${node} ${side}`;
      if (!sides.has(key)) sides.set(key, { node, ends: [] });
      sides.get(key).ends.push([set, near, into]);
    };
    for (const route of routes) {
      if (route.loop) continue;
      if (route.stub) {
        add(route.edge.from, route.up ? 'top' : 'bottom', x[route.piece], false, (port) => (route.port = port));
        continue;
      }
      const first = x[route.pieces[0]];
      const last = x[route.pieces[route.pieces.length - 1]];
      // Which end the edge comes in at.
      const in_at_top = route.edge.to === route.top;
      add(route.top, 'bottom', first, in_at_top, (port) => (route.top_port = port));
      if (route.flat) add(route.bottom, 'bottom', first, !in_at_top, (port) => (route.bottom_port = port));
      else add(route.bottom, 'top', last, !in_at_top, (port) => (route.bottom_port = port));
    }
    for (const stub_in of stubs_in) add(stub_in.node, stub_in.up ? 'bottom' : 'top', x[stub_in.piece], true, (port) => (stub_in.port = port));
    for (const { node, ends } of sides.values()) {
      ends.sort((a, b) => a[1] - b[1]);
      // Ports: one for each end going out, one for each run of ends coming in
      // (at most room.arrows runs).
      const coming = ends.filter((end) => end[2]).length;
      const runs = Math.min(room.arrows, coming);
      const port_of = [];
      const run_port = [];
      let ports = 0;
      let seen = 0;
      for (const end of ends) {
        if (!end[2]) port_of.push(ports++);
        else {
          const run = Math.floor((seen++ * runs) / coming);
          if (run_port[run] === undefined) run_port[run] = ports++;
          port_of.push(run_port[run]);
        }
      }
      const step = ports > 1 ? Math.min(14, (boxes[node].width - 12) / (ports - 1)) : 0;
      ends.forEach(([set], k) => set(x[node] + (port_of[k] - (ports - 1) / 2) * step));
    }
  }

  // An edge's line: straight down through each layer it crosses (beside its
  // label, if that is in the layer), bending only in the gaps; from the
  // bottom of the node it leaves, into the top of the node it reaches, or
  // for an edge that goes back up into its bottom.
  function draw_route(route, { vertices, x, nodes, layer_top, centre_y, bottom_of_layer }) {
    const points = []; // [x, y] from the top end to the bottom end
    const top_box = nodes[route.top].box;
    points.push([route.top_port, top_box.y + top_box.height], [route.top_port, bottom_of_layer(route.top)]);
    for (const piece of route.pieces) {
      if (route.flat) points.push([x[piece], layer_top[vertices[piece].layer]], [x[piece], centre_y(piece)]);
      else points.push([x[piece], layer_top[vertices[piece].layer]], [x[piece], bottom_of_layer(piece)]);
    }
    const bottom_box = nodes[route.bottom].box;
    if (route.flat) {
      points.push([route.bottom_port, bottom_of_layer(route.bottom)], [route.bottom_port, bottom_box.y + bottom_box.height]);
    } else {
      points.push([route.bottom_port, layer_top[vertices[route.bottom].layer]], [route.bottom_port, bottom_box.y]);
    }
    // Drawn from the node the edge leaves to the one it reaches.
    if (route.up) points.reverse();
    if (route.flat && route.edge.from === route.bottom) points.reverse();
    const label = route.label ? label_at(route.label, route.label_piece, x, centre_y) : null;
    return { from: route.edge.from, to: route.edge.to, attributes: route.edge.attributes, path: path_of(points), label };
  }

  const label_at = (text, v, x, centre_y) => ({
    lines: text.lines,
    x: x[v] + room.label_x,
    y: centre_y(v) - text.height / 2,
    width: text.width,
    height: text.height,
  });

  // The stub a long edge leaves by: out of its node's side towards the other
  // end, through the next layer beside its label, and no further.
  function draw_stub_out(route, { vertices, x, nodes, layer_top, centre_y, bottom_of_layer }) {
    const box = nodes[route.edge.from].box;
    const v = route.piece;
    const from = route.edge.from;
    const points = route.up
      ? [[route.port, box.y], [route.port, layer_top[vertices[from].layer]], [x[v], bottom_of_layer(v)], [x[v], layer_top[vertices[v].layer]]]
      : [[route.port, box.y + box.height], [route.port, bottom_of_layer(from)], [x[v], layer_top[vertices[v].layer]], [x[v], bottom_of_layer(v)]];
    const path = path_of(points);
    return { from, to: route.edge.to, attributes: route.edge.attributes, path, label: label_at(route.label, v, x, centre_y), stub: { other: route.edge.to, up: route.up } };
  }

  // The stub that long edges come into a node by, from the layer next to it.
  function draw_stub_in(stub_in, { vertices, x, nodes, layer_top, centre_y, bottom_of_layer }) {
    const box = nodes[stub_in.node].box;
    const v = stub_in.piece;
    const node = stub_in.node;
    const points = stub_in.up
      ? [[x[v], bottom_of_layer(v)], [x[v], layer_top[vertices[v].layer]], [stub_in.port, bottom_of_layer(node)], [stub_in.port, box.y + box.height]]
      : [[x[v], layer_top[vertices[v].layer]], [x[v], bottom_of_layer(v)], [stub_in.port, layer_top[vertices[node].layer]], [stub_in.port, box.y]];
    return { node, edges: stub_in.edges, up: stub_in.up, path: path_of(points), label: label_at(stub_in.label, v, x, centre_y) };
  }

  // Straight where the line runs along itself, an S-bend between; a point
  // on a straight run is left out.
  function path_of(points) {
    const kept = points.filter((p, i) => i === 0 || p[0] !== points[i - 1][0] || p[1] !== points[i - 1][1]);
    const straight = kept.filter((p, i) => i === 0 || i === kept.length - 1 || p[0] !== kept[i - 1][0] || p[0] !== kept[i + 1][0]);
    const end = straight[straight.length - 1];
    const before = straight[straight.length - 2] || end;
    const ys = straight.map((p) => p[1]);
    return { d: path_d(straight), points: straight, end, towards: end[1] >= before[1] ? 'down' : 'up', top: Math.min(...ys), bottom: Math.max(...ys) };
  }

  const r = (value) => Math.round(value * 10) / 10;

  function path_d(points) {
    let d = `M${r(points[0][0])},${r(points[0][1])}`;
    for (let i = 1; i < points.length; ++i) {
      const [x0, y0] = points[i - 1];
      const [x1, y1] = points[i];
      if (x0 === x1) d += `L${r(x1)},${r(y1)}`;
      else {
        const middle = (y0 + y1) / 2;
        d += `C${r(x0)},${r(middle)} ${r(x1)},${r(middle)} ${r(x1)},${r(y1)}`;
      }
    }
    return d;
  }

  // A line's points cut at each of `cuts` (ascending) that a straight run
  // of it crosses: [{band, points}] with `band` the number of cuts above
  // the piece. Its bends lie between layers, never across a cut.
  function cut_points(points, cuts) {
    const band_of = (y) => {
      let low = 0;
      let high = cuts.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (cuts[middle] <= y) low = middle + 1;
        else high = middle;
      }
      return low;
    };
    const out = [];
    let piece = [points[0]];
    for (let i = 1; i < points.length; ++i) {
      const [x0, y0] = points[i - 1];
      const [x1, y1] = points[i];
      const [b0, b1] = [band_of(Math.min(y0, y1)), band_of(Math.max(y0, y1) - 0.01)];
      if (b0 !== b1 && x0 === x1) {
        // A straight run across cuts: a point at each.
        const down = y1 > y0;
        for (let b = down ? b0 : b1; down ? b < b1 : b > b0; b += down ? 1 : -1) {
          const y = cuts[down ? b : b - 1];
          piece.push([x0, y]);
          out.push(piece);
          piece = [[x0, y]];
        }
      }
      piece.push([x1, y1]);
    }
    out.push(piece);
    return out.map((p) => {
      const ys = p.map((q) => q[1]);
      return { band: band_of((Math.min(...ys) + Math.max(...ys)) / 2), d: path_d(p) };
    });
  }

  // A node's loops to itself, out of its right side and back, one outside
  // the other, their labels beside the outermost, one above the other.
  function draw_loops(loop_edges, routes, edges, node) {
    const { box } = node;
    const right = box.x + box.width;
    const labels = loop_edges.map((e) => routes[e].label).filter(Boolean);
    let label_y = box.y + box.height / 2 - labels.reduce((sum, l) => sum + l.height, 0) / 2;
    const label_x = right + room.loop * loop_edges.length + room.label_x;
    loop_edges.forEach((e, k) => {
      const reach = room.loop * (k + 1);
      const spread = Math.min(5 * k, box.height / 2 - 6);
      const high = box.y + box.height / 2 - 3 - spread;
      const low = box.y + box.height / 2 + 3 + spread;
      const d = `M${right},${high}C${right + reach},${high - 8} ${right + reach},${low + 8} ${right},${low}`;
      let label = null;
      const text = routes[e].label;
      if (text) {
        label = { lines: text.lines, x: label_x, y: label_y, width: text.width, height: text.height };
        label_y += text.height;
      }
      const edge = routes[e].edge;
      edges[e] = { from: edge.from, to: edge.to, attributes: edge.attributes, path: { d, end: [right, low], towards: 'left', top: high - 8, bottom: low + 8 }, label };
    });
  }

  Object.assign(exports, { read_dot, lay_out, out_of_time, room, cut_points, stub_names, node_key });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.velmora_map_layout = {}));
