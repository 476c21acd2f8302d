// Starts velmora-check --lsp for scenario.txt files: the checker's findings as
// the author types, go to a label, find its uses, rename it, completion, hover
// and quick fixes all come from the server. Two panels beside the editor show
// what the server sees in the open text: the window at the cursor's line
// (velmora/shot) and the story map (velmora/map), drawn here by Graphviz
// compiled to WebAssembly.
const crypto = require('crypto');
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');
const views = require('./views');

let client;
let started;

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
    scripts: kind === 'map' ? [uri('views.js'), uri('media', 'map.js')] : [uri('media', 'preview.js')],
    title,
  });
}

// Asks the server; a stale answer is let go (null), since the edit that made
// it stale asks again.
async function ask(method, params) {
  await started;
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
  constructor(context, kind, title, wait_ms) {
    this.context = context;
    this.kind = kind;
    this.document = null;
    this.asked = 0; // answers to older questions are let go
    this.panel = vscode.window.createWebviewPanel(`velmora.${kind}`, title, {
      viewColumn: vscode.ViewColumn.Beside,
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
      if (asked === this.asked && !this.disposed) {
        this.panel.webview.postMessage({ type: 'shot', caption: String(error.message || error), reason: '' });
      }
    }
  }
}

class preview_panel extends panel_view {
  constructor(context) {
    super(context, 'preview', 'Velmora Preview', preview_wait_ms);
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

let graphviz;

class map_panel extends panel_view {
  constructor(context) {
    super(context, 'map', 'Velmora Story Map', map_wait_ms);
  }

  // The selection moves the preview, not the map.
  follow(editor) {
    if (!editor || !is_scenario(editor.document) || editor.document === this.document) {
      if (editor && is_scenario(editor.document)) this.editor = editor;
      return;
    }
    super.follow(editor);
  }

  async view() {
    const answer = await ask('velmora/map', { textDocument: { uri: this.document.uri.toString() } });
    if (!answer) return null;
    if (typeof answer.dot !== 'string') return { type: 'map', svg: '', nodes: [], caption: answer.reason || '' };
    graphviz = graphviz || require('@viz-js/viz').instance();
    const svg = (await graphviz).renderString(answer.dot, { format: 'svg' });
    const name = vscode.workspace.asRelativePath(this.document.uri);
    return { type: 'map', svg, nodes: answer.nodes, caption: `${name}: click a scene or an end to go to its line` };
  }
}

function activate(context) {
  const command = vscode.workspace.getConfiguration('velmora').get('checkPath') || 'velmora-check';
  // The server checks a script's pictures again as they come, change and go.
  // The player reads a picture whatever its name (BG.PNG, 背景) and VS Code's
  // globs mind case, so every file is watched; the server picks out the pictures.
  const pictures = vscode.workspace.createFileSystemWatcher('**/*');
  context.subscriptions.push(pictures);
  client = new LanguageClient(
    'velmora',
    'Velmora',
    { command, args: ['--lsp'] },
    {
      documentSelector: [{ scheme: 'file', language: 'velmora' }, { scheme: 'untitled', language: 'velmora' }],
      synchronize: { fileEvents: pictures },
    },
  );
  const open = { preview: null, map: null };
  const show = (kind, make) => () => {
    if (open[kind] && !open[kind].disposed) open[kind].panel.reveal(vscode.ViewColumn.Beside, true);
    else open[kind] = make(context);
  };
  context.subscriptions.push(
    vscode.commands.registerCommand('velmora.showPreview', show('preview', (c) => new preview_panel(c))),
    vscode.commands.registerCommand('velmora.showStoryMap', show('map', (c) => new map_panel(c))),
  );
  started = client.start();
  return started;
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
