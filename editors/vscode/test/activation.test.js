// The extension's start and its panels' placement, under Node's own test
// runner, with stand-ins for the editor's API and the language client: what
// the author is told when velmora.checkPath names no program, one that is no
// language server or one too old for the panels, and in which columns the
// panels open.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');

// The editor as far as the extension uses it, recording what it is asked.
function stand_in_editor(check_path) {
  const told = { errors: [], commands: [], panels: [] };
  const event = () => () => ({ dispose() {} });
  let choose = undefined; // the button the author presses on the next notice
  const editor = {
    document: { languageId: 'velmora', uri: { toString: () => 'file:///story/scenario.txt' }, lineCount: 3, lineAt: () => ({ text: '' }) },
    selection: { active: { line: 0 } },
    viewColumn: 1,
  };
  const vscode = {
    ViewColumn: { One: 1, Beside: -2 },
    Uri: { joinPath: (base, ...parts) => ({ path: [base.path, ...parts].join('/') }) },
    Position: class {},
    Selection: class {},
    Range: class {},
    TextEditorRevealType: {},
    workspace: {
      getConfiguration: () => ({ get: (key) => (key === 'checkPath' ? check_path : undefined) }),
      createFileSystemWatcher: () => ({ dispose() {} }),
      onDidChangeConfiguration: event(),
      onDidChangeTextDocument: event(),
      onDidCloseTextDocument: event(),
      asRelativePath: () => 'scenario.txt',
    },
    window: {
      activeTextEditor: editor,
      visibleTextEditors: [editor],
      onDidChangeActiveTextEditor: event(),
      onDidChangeTextEditorSelection: event(),
      showErrorMessage: (text, ...buttons) => {
        told.errors.push({ text, buttons });
        return Promise.resolve(choose);
      },
      showInformationMessage: (text) => told.errors.push({ text, information: true }),
      createWebviewPanel: (type, title, where) => {
        const panel = {
          type,
          viewColumn: where.viewColumn,
          posted: [],
          revealed: [],
          reveal: (...args) => panel.revealed.push(args),
          onDidDispose: () => {},
          webview: {
            cspSource: 'test:',
            asWebviewUri: (uri) => ({ toString: () => uri.path }),
            onDidReceiveMessage: event(),
            postMessage: (message) => panel.posted.push(message),
          },
        };
        told.panels.push(panel);
        return panel;
      },
    },
    commands: {
      registered: {},
      registerCommand(name, action) {
        this.registered[name] = action;
        return { dispose() {} };
      },
      executeCommand: (...args) => told.commands.push(args),
    },
  };
  return { vscode, told, press_next: (button) => (choose = button) };
}

// The language client, which starts nothing: it answers initialize with `experimental`.
function stand_in_client(experimental, made) {
  return class {
    constructor(id, name, server) {
      made.push(server);
    }
    start() {
      this.initializeResult = { capabilities: { experimental } };
      return Promise.resolve();
    }
    stop() {
      return Promise.resolve();
    }
    sendRequest(method) {
      return Promise.reject(new Error(`${method} is not answered here`));
    }
  };
}

// A fresh copy of the extension, loaded with the stand-ins in place of its modules.
function load_extension(vscode, client) {
  const root = path.join(__dirname, '..');
  for (const key of Object.keys(require.cache)) if (key.startsWith(root) && !key.includes('node_modules')) delete require.cache[key];
  const resolve = Module._resolveFilename;
  const load = Module._load;
  Module._load = function (request, ...rest) {
    if (request === 'vscode') return vscode;
    if (request === 'vscode-languageclient/node') return { LanguageClient: client };
    return load.call(this, request, ...rest);
  };
  try {
    return require('../extension');
  } finally {
    Module._load = load;
    Module._resolveFilename = resolve;
  }
}

const context = { subscriptions: [], extensionUri: { path: '/extension' } };
const settle = (ms = 0) => new Promise((r) => setTimeout(r, ms));

const folders = [];
test.after(() => folders.forEach((folder) => fs.rmSync(folder, { recursive: true, force: true })));

// A program that prints `help` when asked for its help.
function fake_check(help) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-check-'));
  folders.push(folder);
  const program = path.join(folder, 'velmora-check');
  fs.writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' '${help}'\n`, { mode: 0o755 });
  return program;
}

test('a missing program is one notice naming the setting, and each panel says it in its line', async () => {
  const { vscode, told, press_next } = stand_in_editor('/no/such/folder/velmora-check');
  const made = [];
  const extension = load_extension(vscode, stand_in_client({}, made));
  press_next('Open Setting');
  assert.strictEqual(await extension.activate(context), undefined, 'the activation does not fail');
  await settle();
  assert.deepStrictEqual(made, [], 'no client is started');
  assert.strictEqual(told.errors.length, 1);
  const [notice] = told.errors;
  assert.match(notice.text, /^No program "\/no\/such\/folder\/velmora-check" was found.*velmora\.checkPath/);
  assert.deepStrictEqual(notice.buttons, ['Open Setting']);
  assert.deepStrictEqual(told.commands, [['workbench.action.openSettings', 'velmora.checkPath']]);

  await vscode.commands.registered['velmora.playFromStart']();
  await vscode.commands.registered['velmora.showPreview']();
  await settle(250); // the preview asks after its wait
  const [play, preview] = told.panels;
  assert.deepStrictEqual(play.posted.at(-1), { type: 'refused', caption: notice.text, reason: '' });
  assert.deepStrictEqual(preview.posted.at(-1), { type: 'shot', caption: notice.text, reason: '' });
  assert.strictEqual(told.errors.length, 1, 'still one notice, no dialog');
});

test('a program that is no language server, or one too old for the panels, is told as such', async () => {
  // [its help, the notice, whether a client starts]
  const cases = [
    ['usage: velmora-check [FOLDER]', /is too old for this extension: it has no language server.*velmora\.checkPath/, false],
    ['usage: velmora-check --lsp', /is too old to show the scene, the story map or a play.*velmora\.checkPath/, true],
  ];
  for (const [help, notice, starts] of cases) {
    const { vscode, told } = stand_in_editor(fake_check(help));
    const made = [];
    const extension = load_extension(vscode, stand_in_client({}, made));
    await extension.activate(context);
    assert.strictEqual(made.length, starts ? 1 : 0, help);
    assert.strictEqual(told.errors.length, 1, help);
    assert.match(told.errors[0].text, notice);
  }
  // One that offers the panels is told nothing.
  const offered = { 'velmora/shot': true, 'velmora/map': true, 'velmora/play': true };
  const { vscode, told } = stand_in_editor(fake_check('usage: velmora-check --lsp'));
  const made = [];
  await load_extension(vscode, stand_in_client(offered, made)).activate(context);
  assert.deepStrictEqual([made.length, told.errors], [1, []]);
  assert.deepStrictEqual(made[0], { command: vscode.workspace.getConfiguration().get('checkPath'), args: ['--lsp'] });
});

test('the panels open in columns of their own, and one open stays where the author put it', async () => {
  const offered = { 'velmora/shot': true, 'velmora/map': true, 'velmora/play': true };
  const { vscode, told } = stand_in_editor(fake_check('usage: velmora-check --lsp'));
  await load_extension(vscode, stand_in_client(offered, [])).activate(context);
  const run = (name) => vscode.commands.registered[name]();
  await run('velmora.showPreview');
  await run('velmora.showStoryMap');
  await run('velmora.playFromStart');
  assert.deepStrictEqual(told.panels.map((p) => [p.type, p.viewColumn]), [
    ['velmora.preview', 2],
    ['velmora.map', 3],
    ['velmora.play', 4],
  ]);
  // The author moves the map below the preview; asked for again, it is shown there.
  const map = told.panels[1];
  map.viewColumn = 2;
  map.revealed.length = 0;
  await run('velmora.showStoryMap');
  assert.strictEqual(told.panels.length, 3, 'no second map');
  assert.deepStrictEqual(map.revealed, [[undefined, true]]);
});
