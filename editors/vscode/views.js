// What the preview and the story map panels decide without the editor: the
// line to show, when to ask again, the caption above the picture, which line
// a node of the map stands for and which holds a line, and the panels'
// pages. Loaded by the extension and, for the map's nodes, by the map's page.
(function (exports) {
  'use strict';

  // The line to show for the cursor on `line` of a document of `line_count`
  // lines: the empty line after the last line break holds nothing, and the
  // line above it is shown.
  function line_to_show(line, line_count, last_line_empty) {
    const last = Math.max(0, line_count - 1);
    const held = Math.min(Math.max(0, line), last);
    return held === last && last_line_empty && held > 0 ? held - 1 : held;
  }

  // A function that runs `action` once `wait_ms` have passed with no newer
  // call: typing runs it once, after the last key. `timers` stands in for
  // setTimeout and clearTimeout in the tests.
  function debounced(action, wait_ms, timers = { setTimeout, clearTimeout }) {
    let pending = null;
    const call = (...args) => {
      if (pending !== null) timers.clearTimeout(pending);
      pending = timers.setTimeout(() => {
        pending = null;
        action(...args);
      }, wait_ms);
    };
    call.cancel = () => {
      if (pending !== null) timers.clearTimeout(pending);
      pending = null;
    };
    return call;
  }

  function plural(count, one, many) {
    return `${count} ${count === 1 ? one : many}`;
  }

  // The line above the picture, from the server's answer to velmora/shot:
  // "line 42, after 7 presses and the choice お茶にする", or the line and why
  // no play stops there. Lines count from 1, as the editor shows them.
  function caption_of(answer) {
    if (typeof answer.reason === 'string') {
      // The server's words start with the line's number, as --shot's do.
      return /^\d+:/.test(answer.reason) ? `line ${answer.reason}` : `line ${answer.line + 1}: ${answer.reason}`;
    }
    const inputs = answer.inputs || [];
    const choices = inputs.filter((input) => input.line >= 0).map((input) => input.caption);
    let text = `line ${answer.line + 1}, after ${plural(inputs.length, 'press', 'presses')}`;
    if (choices.length === 1) text += ` and the choice ${choices[0]}`;
    else if (choices.length > 1) text += ` and the choices ${choices.join(', ')}`;
    return text;
  }

  // The line (0-based) that the map's node named `id` stands for: a scene's
  // label line or an end's "#end" line; null for the start, a missing name
  // and a name the map does not hold.
  function node_line(nodes, id) {
    const node = (nodes || []).find((n) => n.id === id);
    if (!node || (node.kind !== 'scene' && node.kind !== 'end') || node.line < 0) return null;
    return node.line;
  }

  // The id of the map's node whose lines hold `line` (0-based): the start or
  // the scene whose lines, from its "line" (the start's from 0) to before its
  // "end", the server gives; null when there is none.
  function scene_at(nodes, line) {
    if (typeof line !== 'number' || !nodes) return null;
    for (const node of nodes) {
      if (node.kind !== 'start' && node.kind !== 'scene') continue;
      const from = node.kind === 'start' ? 0 : node.line;
      if (from <= line && line < node.end) return node.id;
    }
    return null;
  }

  // The column a panel opens in: the first one right of the editor's
  // (`editor_column`, 1 for none) that holds none of the other panels
  // (`taken`, their columns), so that the preview, the map and the play stand
  // side by side; VS Code has nine columns at most.
  function panel_column(editor_column, taken) {
    const held = new Set(taken || []);
    let column = (editor_column || 1) + 1;
    while (held.has(column) && column < 9) column++;
    return Math.min(column, 9);
  }

  // What each panel's page is sent in place of its view when there is no
  // server to ask: the one line that says what to do, and nothing else.
  function problem_messages(line) {
    return {
      preview: { type: 'shot', caption: line, reason: '' },
      map: { type: 'map', nodes: [], caption: line },
      play: { type: 'refused', caption: line, reason: '' },
    };
  }

  const escape_attribute = (text) => String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

  // A panel's page: `kind` is 'preview' or 'map', or another panel's whose
  // `resources.body` gives its own; `resources` gives the URIs
  // of its style sheet and scripts as the webview may load them, the source
  // of those for the content security policy, and a fresh nonce. Nothing
  // else is loaded: no network, no inline script without the nonce.
  function page_html(kind, resources) {
    const { csp_source, nonce, style, scripts, title, body: own_body } = resources;
    const policy = [
      "default-src 'none'",
      `img-src ${csp_source} data:`,
      `style-src ${csp_source}`,
      `script-src 'nonce-${nonce}'`,
    ].join('; ');
    const body =
      kind === 'preview'
        ? '<header id="caption">Move the cursor to a line of the script.</header>\n<main id="picture"></main>'
        : '<header><span id="caption">The story map is drawn after the server answers.</span>' +
          '<span class="tools"><input id="search" type="search" placeholder="Find a scene" title="Find a scene by name (Enter: the next)">' +
          '<button id="zoom_out" title="Zoom out">−</button>' +
          '<button id="zoom_fit" title="Fit">Fit</button>' +
          '<button id="zoom_in" title="Zoom in">+</button></span></header>\n<main id="map"></main>';
    const script_tags = scripts
      .map((src) => `<script nonce="${escape_attribute(nonce)}" src="${escape_attribute(src)}"></script>`)
      .join('\n');
    return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta http-equiv="Content-Security-Policy" content="${escape_attribute(policy)}">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<link rel="stylesheet" href="${escape_attribute(style)}">
<title>${escape_attribute(title)}</title>
</head>
<body class="${kind}">
${own_body || body}
${script_tags}
</body>
</html>
`;
  }

  Object.assign(exports, {
    line_to_show,
    debounced,
    caption_of,
    node_line,
    scene_at,
    panel_column,
    problem_messages,
    page_html,
  });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.velmora_views = {}));
