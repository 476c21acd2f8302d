// The story map's drawing: reads the DOT text that velmora-check --map writes
// and lays it out in layers, the start at the top and the story flowing down,
// with every text measured by the caller in the font it is drawn with. An
// edge that closes a cycle (constraint=false) is drawn going back up. Each
// node, each edge label and each piece of an edge that crosses a layer has
// its own stretch of the layer, so no two of them overlap and no edge runs
// through a box or a label; edges bend only in the gaps between layers.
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
  };

  class out_of_time extends Error {}

  // Lays out `graph` (from read_dot) with `measure(text)` giving a line's
  // width in pixels and `line_height` its height; throws out_of_time once
  // `clock()` passes `deadline`. Answers {width, height, nodes, edges} with
  // boxes and text positions in pixels.
  function lay_out(graph, { measure, line_height, clock = () => Date.now(), deadline = Infinity }) {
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
    const boxes = graph.nodes.map((node) => {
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
    const routes = graph.edges.map((edge, e) => {
      const label = edge.label ? text_box(edge.label) : null;
      if (edge.from === edge.to) {
        if (!loops.has(edge.from)) loops.set(edge.from, []);
        loops.get(edge.from).push(e);
        return { edge, label, loop: true };
      }
      const [a, b] = [rank[edge.from], rank[edge.to]];
      const up = a > b;
      const top = up ? edge.to : edge.from;
      const bottom = up ? edge.from : edge.to;
      const flat = a === b;
      const first = 2 * Math.min(a, b) + 1;
      const last = flat ? first : 2 * Math.max(a, b) - 1;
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
    // A node's loops to itself, with their labels, take room on its right.
    for (const [node, edges] of loops) {
      const labels = edges.map((e) => routes[e].label).filter(Boolean);
      const reach = room.loop * edges.length + room.label_x + Math.max(0, ...labels.map((l) => l.width));
      vertices[node].right += reach;
      const stacked = labels.reduce((sum, l) => sum + l.height, 0);
      vertices[node].height = Math.max(vertices[node].height, stacked + 2 * room.node_y);
    }
    check_time();

    const layers = order_vertices(vertices, rank, check_time);
    const x = place_across(vertices, layers, check_time);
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
    spread_ends(routes, x, boxes);
    const edges = routes.map((route) => {
      if (route.loop) return null;
      return draw_route(route, vertices, x, nodes, layer_top, layer_height, centre_y);
    });
    for (const [node, loop_edges] of loops) draw_loops(loop_edges, routes, edges, nodes[node]);
    return { width, height, nodes, edges, line_height };
  }

  // Ranks from the start down: each edge that ranks (not constraint=false,
  // not closing a cycle in a depth-first walk) goes at least one rank down,
  // by the longest path; a node that nothing ranks above is drawn right above
  // the highest of the nodes it leads to.
  function rank_nodes(graph, n) {
    const out = Array.from({ length: n }, () => []);
    graph.edges.forEach((edge, e) => {
      if (edge.attributes.constraint !== 'false' && edge.from !== edge.to) out[edge.from].push(e);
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
  function order_vertices(vertices, rank, check_time) {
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
        const next = vertices[v].down.concat(vertices[v].up);
        for (let k = next.length - 1; k >= 0; --k) if (!seen[next[k]]) stack.push(next[k]);
      }
    };
    for (let v = 0; v < vertices.length; ++v) if (!seen[v]) visit(v);
    const place = new Float64Array(vertices.length);
    const number = (layer) => layer.forEach((v, i) => (place[v] = i));
    layers.forEach(number);
    const sort_by = (layer, side) => {
      const key = new Map();
      for (const v of layer) {
        const near = vertices[v][side];
        if (near.length === 0) key.set(v, place[v]);
        else {
          let sum = 0;
          for (const u of near) sum += place[u];
          key.set(v, sum / near.length);
        }
      }
      layer.sort((a, b) => key.get(a) - key.get(b) || place[a] - place[b]);
      number(layer);
    };
    const sweeps = vertices.length > 20000 ? 4 : 8;
    for (let sweep = 0; sweep < sweeps; ++sweep) {
      for (let l = 1; l < layers.length; ++l) sort_by(layers[l], 'up');
      check_time();
      for (let l = layers.length - 2; l >= 0; --l) sort_by(layers[l], 'down');
      check_time();
    }
    return layers;
  }

  // Places each layer's vertices across, in their order and apart by their
  // extents, each as near as the order allows to the mean of the vertices it
  // is linked to (least squares under the order: pool adjacent violators).
  function place_across(vertices, layers, check_time) {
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
    const fit_layer = (layer, sides) => {
      const count = layer.length;
      if (count === 0) return;
      const target = new Float64Array(count);
      const weight = new Float64Array(count);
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
        // A slight pull to the middle keeps a long story from drifting sideways.
        target[i] = (links > 0 ? sum / (links + pull) : x[v]) - offset;
        weight[i] = links > 0 ? links + pull : 0.01;
      }
      // Blocks of equal value, each the weighted mean of its members.
      const block_value = [];
      const block_weight = [];
      const block_size = [];
      for (let i = 0; i < count; ++i) {
        let value = target[i];
        let w = weight[i];
        let size = 1;
        while (block_value.length && block_value[block_value.length - 1] > value) {
          const pw = block_weight.pop();
          const pv = block_value.pop();
          value = (value * w + pv * pw) / (w + pw);
          w += pw;
          size += block_size.pop();
        }
        block_value.push(value);
        block_weight.push(w);
        block_size.push(size);
      }
      offset = 0;
      let i = 0;
      for (let b = 0; b < block_value.length; ++b) {
        for (let k = 0; k < block_size[b]; ++k, ++i) {
          if (i > 0) offset += apart(layer[i - 1], layer[i]);
          x[layer[i]] = block_value[b] + offset;
        }
      }
    };
    const rounds = 6;
    for (let round = 0; round < rounds; ++round) {
      for (let l = 1; l < layers.length; ++l) fit_layer(layers[l], round < 2 ? ['up'] : ['up', 'down']);
      check_time();
      for (let l = layers.length - 2; l >= 0; --l) fit_layer(layers[l], round < 2 ? ['down'] : ['up', 'down']);
      check_time();
    }
    let least = Infinity;
    for (let v = 0; v < vertices.length; ++v) least = Math.min(least, x[v] - vertices[v].left);
    for (let v = 0; v < vertices.length; ++v) x[v] += room.margin - least;
    return x;
  }

  // Where the edges meet a node's top and its bottom: spread along the side
  // in the order of where they come from, so that their arrows stay apart.
  function spread_ends(routes, x, boxes) {
    const sides = new Map(); // node and side → [[route, end, x of the piece next to it]]
    const add = (node, side, route, end, near) => {
      const key = `${node} ${side}`;
      if (!sides.has(key)) sides.set(key, { node, ends: [] });
      sides.get(key).ends.push([route, end, near]);
    };
    for (const route of routes) {
      if (route.loop) continue;
      const first = x[route.pieces[0]];
      add(route.top, 'bottom', route, 'top_port', first);
      if (route.flat) add(route.bottom, 'bottom', route, 'bottom_port', first);
      else add(route.bottom, 'top', route, 'bottom_port', x[route.pieces[route.pieces.length - 1]]);
    }
    for (const { node, ends } of sides.values()) {
      ends.sort((a, b) => a[2] - b[2]);
      const step = ends.length > 1 ? Math.min(14, (boxes[node].width - 12) / (ends.length - 1)) : 0;
      ends.forEach(([route, end], k) => (route[end] = x[node] + (k - (ends.length - 1) / 2) * step));
    }
  }

  // An edge's line: straight down through each layer it crosses (beside its
  // label, if that is in the layer), bending only in the gaps; from the
  // bottom of the node it leaves, into the top of the node it reaches, or
  // for an edge that goes back up into its bottom.
  function draw_route(route, vertices, x, nodes, layer_top, layer_height, centre_y) {
    const points = []; // [x, y] from the top end to the bottom end
    const bottom_of_layer = (v) => layer_top[vertices[v].layer] + layer_height[vertices[v].layer];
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
    let label = null;
    if (route.label) {
      const v = route.label_piece;
      label = {
        lines: route.label.lines,
        x: x[v] + room.label_x,
        y: centre_y(v) - route.label.height / 2,
        width: route.label.width,
        height: route.label.height,
      };
    }
    return { from: route.edge.from, to: route.edge.to, attributes: route.edge.attributes, path: path_of(points), label };
  }

  // Straight where the line runs along itself, an S-bend between.
  function path_of(points) {
    const kept = points.filter((p, i) => i === 0 || p[0] !== points[i - 1][0] || p[1] !== points[i - 1][1]);
    const r = (value) => Math.round(value * 10) / 10;
    let d = `M${r(kept[0][0])},${r(kept[0][1])}`;
    for (let i = 1; i < kept.length; ++i) {
      const [x0, y0] = kept[i - 1];
      const [x1, y1] = kept[i];
      if (x0 === x1) d += `L${r(x1)},${r(y1)}`;
      else {
        const middle = (y0 + y1) / 2;
        d += `C${r(x0)},${r(middle)} ${r(x1)},${r(middle)} ${r(x1)},${r(y1)}`;
      }
    }
    const end = kept[kept.length - 1];
    const before = kept[kept.length - 2] || end;
    const ys = kept.map((p) => p[1]);
    return { d, end, towards: end[1] >= before[1] ? 'down' : 'up', top: Math.min(...ys), bottom: Math.max(...ys) };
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

  Object.assign(exports, { read_dot, lay_out, out_of_time, room });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.velmora_map_layout = {}));
