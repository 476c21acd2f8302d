// Starts velmora-check --lsp for scenario.txt files: the checker's findings as
// the author types, go to a label, find its uses, rename it, completion, hover
// and quick fixes all come from the server. Two panels beside the editor show
// what the server sees in the open text: the window at the cursor's line
// (velmora/shot) and the story map (velmora/map), which its page lays out
// and draws.
const crypto = require('crypto');
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');
const views = require('./views');
const playing = require('./playing');
const { play_session } = require('./play_session');
const server_check = require('./server_check');

let client;
// Whether the server started and serves; never rejects.
let started;
// The one line that says why the server cannot serve, or null.
let server_problem = null;

// The protocol's answer to a request that a newer edit made useless; another
// request follows that edit.
const content_modified = -32801;
const request_cancelled = -32800;
const preview_wait_ms = 150;
const map_wait_ms = 400;

function is_scenario(document) {
  return document && document.languageId === 'velmora';
}

function page_of(panel, context, kind, title) {
  const media = vscode.Uri.joinPath(context.extensionUri, 'media');
  const uri = (...parts) => panel.webview.asWebviewUri(vscode.Uri.joinPath(context.extensionUri, ...parts)).toString();
  panel.webview.options = { enableScripts: true, localResourceRoots: [media, context.extensionUri] };
  return views.page_html(kind, {
    csp_source: panel.webview.cspSource,
    nonce: crypto.randomBytes(16).toString('base64'),
    style: uri('media', 'panel.css'),
    scripts: kind === 'map' ? [uri('views.js'), uri('media', 'map_layout.js'), uri('media', 'map.js')] : [uri('media', 'preview.js')],
    title,
    ...(kind === 'play' ? { scripts: playing.page_scripts.map((parts) => uri(...parts)), body: playing.page_body } : {}),
  });
}

// Asks the server; a stale answer is let go (null), since the edit that made
// it stale asks again.
async function ask(method, params) {
  if (!(await started) || server_problem) throw new Error(server_problem);
  try {
    return await client.sendRequest(method, params);
  } catch (error) {
    if (error && (error.code === content_modified || error.code === request_cancelled)) return null;
    throw error;
  }
}

// One panel of a kind at a time, following the editor of a scenario that
// was last active.
class panel_view {
  constructor(context, kind, title, wait_ms, column) {
    this.context = context;
    this.kind = kind;
    this.document = null;
    this.asked = 0; // answers to older questions are let go
    this.panel = vscode.window.createWebviewPanel(`velmora.${kind}`, title, {
      viewColumn: column,
      preserveFocus: true,
    });
    this.panel.webview.html = page_of(this.panel, context, kind, title);
    this.update = views.debounced(() => this.refresh(), wait_ms);
    const subscriptions = [
      vscode.window.onDidChangeActiveTextEditor((editor) => this.follow(editor)),
      vscode.window.onDidChangeTextEditorSelection((event) => this.follow(event.textEditor)),
      vscode.workspace.onDidChangeTextDocument((event) => {
        if (this.document && event.document === this.document) this.update();
      }),
      this.panel.webview.onDidReceiveMessage((message) => this.received(message)),
    ];
    this.panel.onDidDispose(() => {
      this.update.cancel();
      subscriptions.forEach((s) => s.dispose());
      this.disposed = true;
    });
    this.follow(vscode.window.activeTextEditor);
  }

  follow(editor) {
    if (!editor || !is_scenario(editor.document)) return;
    this.editor = editor;
    this.document = editor.document;
    this.update();
  }

  received(message) {
    if (message.type === 'ready') this.update();
    else if (message.type === 'reveal') this.reveal(message.line);
  }

  async reveal(line) {
    if (!this.document || typeof line !== 'number') return;
    const editor = await vscode.window.showTextDocument(this.document, {
      viewColumn: this.editor ? this.editor.viewColumn : vscode.ViewColumn.One,
    });
    const place = new vscode.Position(line, 0);
    editor.selection = new vscode.Selection(place, place);
    editor.revealRange(new vscode.Range(place, place), vscode.TextEditorRevealType.InCenterIfOutsideViewport);
  }

  async refresh() {
    if (this.disposed || !this.document) return;
    const asked = ++this.asked;
    try {
      const message = await this.view();
      if (message && asked === this.asked && !this.disposed) this.panel.webview.postMessage(message);
    } catch (error) {
      if (asked === this.asked && !this.disposed) this.panel.webview.postMessage(this.failure(String(error.message || error)));
    }
  }
}

class preview_panel extends panel_view {
  constructor(context, column) {
    super(context, 'preview', 'Velmora Preview', preview_wait_ms, column);
  }

  // The page's message for a request that failed.
  failure(reason) {
    return views.problem_messages(reason).preview;
  }

  async view() {
    const document = this.document;
    const editor = vscode.window.visibleTextEditors.find((e) => e.document === document) || this.editor;
    const last = document.lineAt(document.lineCount - 1);
    const line = views.line_to_show(editor.selection.active.line, document.lineCount, last.text === '');
    this.panel.webview.postMessage({ type: 'waiting' });
    const answer = await ask('velmora/shot', {
      textDocument: { uri: document.uri.toString() },
      position: { line, character: 0 },
    });
    if (!answer) return null;
    return { type: 'shot', caption: views.caption_of(answer), ...answer };
  }
}

// `last_play` answers the play panel's last message to the story map (where
// the play is), which a map opened during a play is given when its page is
// ready, before its map, and marks once drawn.
class map_panel extends panel_view {
  constructor(context, last_play, column) {
    super(context, 'map', 'Velmora Story Map', map_wait_ms, column);
    this.last_play = last_play;
  }

  // An edit draws the map again; the cursor only moves its mark on the map.
  follow(editor) {
    if (!editor || !is_scenario(editor.document)) return;
    const moved = editor.document !== this.document;
    this.editor = editor;
    if (moved) super.follow(editor);
    this.tell_cursor();
  }

  tell_cursor() {
    if (this.editor && this.editor.document === this.document && !this.disposed) {
      this.panel.webview.postMessage({ type: 'cursor', line: this.editor.selection.active.line });
    }
  }

  received(message) {
    if (message.type === 'ready') {
      this.tell_cursor();
      const play = this.last_play();
      if (play) this.panel.webview.postMessage(play);
    }
    if (message.type === 'failed') this.send_around(message.label);
    else super.received(message);
  }

  failure(reason) {
    return views.problem_messages(reason).map;
  }

  // The page lays the map out and draws it.
  async view() {
    const answer = await ask('velmora/map', { textDocument: { uri: this.document.uri.toString() } });
    if (!answer) return null;
    if (typeof answer.dot !== 'string') return { type: 'map', nodes: [], caption: answer.reason || '' };
    const name = vscode.workspace.asRelativePath(this.document.uri);
    return { type: 'map', dot: answer.dot, nodes: answer.nodes, caption: `${name}: click a scene or an end to go to its line` };
  }

  // In place of a map that could not be drawn, the scenes around the
  // cursor's, as --map=LABEL keeps them; the next edit draws the whole again.
  async send_around(label) {
    if (typeof label !== 'string' || !this.document) return;
    const asked = this.asked;
    const answer = await ask('velmora/map', { textDocument: { uri: this.document.uri.toString() }, label });
    if (answer && typeof answer.dot === 'string' && asked === this.asked && !this.disposed) {
      this.panel.webview.postMessage({ type: 'map', dot: answer.dot, nodes: answer.nodes, around: label });
    }
  }
}

// The play panel plays the story from the top or from a line (velmora/play/*,
// see play_session.js): one at a time, playing one script; a new play in it
// ends the one before. The editor's cursor follows the line shown, without taking
// the focus from where the author is.
class play_panel {
  constructor(context, tell_map, column) {
    this.panel = vscode.window.createWebviewPanel('velmora.play', 'Velmora Play', {
      viewColumn: column,
      preserveFocus: true,
    }, { retainContextWhenHidden: true });
    this.panel.webview.html = page_of(this.panel, context, 'play', 'Velmora Play');
    this.tell_map = tell_map;
    this.session = null;
    this.document = null;
    const subscriptions = [
      vscode.workspace.onDidChangeTextDocument((event) => {
        if (this.session && event.document === this.document && event.contentChanges.length > 0) {
          this.session.changed(event.contentChanges);
        }
      }),
      vscode.workspace.onDidCloseTextDocument((document) => {
        if (this.session && document === this.document) this.session.closed('The script was closed, so the play has ended.');
      }),
      this.panel.webview.onDidReceiveMessage((message) => this.received(message)),
    ];
    this.panel.onDidDispose(() => {
      if (this.session) this.session.closed(null);
      subscriptions.forEach((s) => s.dispose());
      this.disposed = true;
    });
  }

  // Plays `document` from `line` (0-based), or from the top for null.
  play(document, line) {
    if (this.session && this.document !== document) this.session.closed(null);
    if (!this.session || this.document !== document) {
      this.document = document;
      this.session = new play_session({
        uri: document.uri.toString(),
        request: async (method, params) => {
          await started;
          return client.sendRequest(method, params);
        },
        post: (message) => this.disposed || this.panel.webview.postMessage(message),
        follow: (line) => this.follow(line),
        tell_map: (message) => this.tell_map(message),
      });
    }
    this.panel.reveal(undefined, true);
    if (server_problem || !offers_play()) {
      const said = server_problem || server_check.fill(server_check.texts.no_play, check_path());
      this.session.post(views.problem_messages(said).play);
      return;
    }
    this.session.start(line);
  }

  received(message) {
    if (!this.session) return;
    if (message.type === 'ready') this.session.ready();
    else if (message.type === 'input') this.session.input(message.input);
    else if (message.type === 'again') this.session.again();
    else if (message.type === 'reveal') this.reveal(message.line);
  }

  // The cursor of each editor of the script moves to the line shown.
  follow(line) {
    for (const editor of vscode.window.visibleTextEditors) {
      if (editor.document !== this.document || line >= editor.document.lineCount) continue;
      const place = new vscode.Position(line, 0);
      editor.selection = new vscode.Selection(place, place);
      editor.revealRange(new vscode.Range(place, place), vscode.TextEditorRevealType.InCenterIfOutsideViewport);
    }
  }

  // A report's link takes the author to its line, in the editor.
  async reveal(line) {
    if (!this.document || typeof line !== 'number') return;
    const shown = vscode.window.visibleTextEditors.find((e) => e.document === this.document);
    const editor = await vscode.window.showTextDocument(this.document, {
      viewColumn: shown ? shown.viewColumn : vscode.ViewColumn.One,
    });
    const place = new vscode.Position(Math.min(line, this.document.lineCount - 1), 0);
    editor.selection = new vscode.Selection(place, place);
    editor.revealRange(new vscode.Range(place, place), vscode.TextEditorRevealType.InCenterIfOutsideViewport);
  }
}

function offers_play() {
  const capabilities = client && client.initializeResult && client.initializeResult.capabilities;
  return playing.offers_play(capabilities && capabilities.experimental);
}

// The scenario's editor that a play command starts from: the active one, or
// the one of a scenario on view.
function scenario_editor() {
  const active = vscode.window.activeTextEditor;
  if (active && is_scenario(active.document)) return active;
  return vscode.window.visibleTextEditors.find((e) => is_scenario(e.document)) || null;
}

function check_path() {
  return vscode.workspace.getConfiguration('velmora').get('checkPath') || 'velmora-check';
}

// The one notice of a server that cannot serve, with a button to the setting.
function tell_problem(line) {
  server_problem = line;
  vscode.window.showErrorMessage(line, server_check.texts.open_setting).then((choice) => {
    if (choice) vscode.commands.executeCommand('workbench.action.openSettings', 'velmora.checkPath');
  });
}

// Starts the server that velmora.checkPath names, once it is found to be
// one that can serve: true once it serves, false (with the notice) where not.
async function start_server(pictures) {
  const command = check_path();
  server_problem = null;
  const problem = server_check.problem_of_probe(command, await server_check.probe(command));
  if (problem) {
    tell_problem(problem);
    return false;
  }
  client = new LanguageClient(
    'velmora',
    'Velmora',
    { command, args: ['--lsp'] },
    {
      documentSelector: [{ scheme: 'file', language: 'velmora' }, { scheme: 'untitled', language: 'velmora' }],
      synchronize: { fileEvents: pictures },
    },
  );
  try {
    await client.start();
  } catch (error) {
    client = undefined;
    tell_problem(server_check.fill(server_check.texts.cannot_run, command, String((error && error.message) || error)));
    return false;
  }
  const capabilities = client.initializeResult && client.initializeResult.capabilities;
  const old = server_check.problem_of_capabilities(command, capabilities && capabilities.experimental);
  // The findings still come; only the panels cannot be shown.
  if (old) tell_problem(old);
  return true;
}

// A changed setting starts the program it names in place of the one before.
async function restart_server(pictures) {
  const before = client;
  client = undefined;
  if (before) await before.stop().catch(() => {});
  return start_server(pictures);
}

function activate(context) {
  // The server checks a script's pictures again as they come, change and go.
  // The player reads a picture whatever its name (BG.PNG, 背景) and VS Code's
  // globs mind case, so every file is watched; the server picks out the pictures.
  const pictures = vscode.workspace.createFileSystemWatcher('**/*');
  context.subscriptions.push(pictures);
  const open = { preview: null, map: null, play: null };
  // A new panel stands in a column of its own beside the editor; one that is
  // open stays where the author put it.
  const new_column = () => {
    const editor = scenario_editor();
    const taken = Object.values(open)
      .filter((view) => view && !view.disposed)
      .map((view) => view.panel.viewColumn);
    return views.panel_column(editor ? editor.viewColumn : vscode.ViewColumn.One, taken);
  };
  const show = (kind, make) => () => {
    if (open[kind] && !open[kind].disposed) open[kind].panel.reveal(undefined, true);
    else open[kind] = make(context, new_column());
  };
  // The play's last word to the story map is kept for a map opened later.
  let last_play = null;
  const tell_map = (message) => {
    last_play = message;
    if (open.map && !open.map.disposed) open.map.panel.webview.postMessage(message);
  };
  const play = (from_here) => async () => {
    const editor = scenario_editor();
    if (!editor) {
      vscode.window.showInformationMessage('Open a Velmora scenario.txt to play it.');
      return;
    }
    await started;
    const document = editor.document;
    const last = document.lineAt(document.lineCount - 1);
    const line = from_here ? views.line_to_show(editor.selection.active.line, document.lineCount, last.text === '') : null;
    if (!open.play || open.play.disposed) open.play = new play_panel(context, tell_map, new_column());
    open.play.play(document, line);
  };
  context.subscriptions.push(
    vscode.commands.registerCommand('velmora.playFromHere', play(true)),
    vscode.commands.registerCommand('velmora.playFromStart', play(false)),
    vscode.commands.registerCommand('velmora.showPreview', show('preview', (c, column) => new preview_panel(c, column))),
    vscode.commands.registerCommand('velmora.showStoryMap', show('map', (c, column) => new map_panel(c, () => last_play, column))),
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration('velmora.checkPath')) started = restart_server(pictures);
    }),
  );
  started = start_server(pictures);
  return started.then(() => undefined);
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
