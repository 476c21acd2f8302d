// Starts velmora-check --lsp for scenario.txt files: the checker's findings as
// the author types, go to a label, find its uses, rename it, completion, hover
// and quick fixes all come from the server.
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function activate(context) {
  const command = vscode.workspace.getConfiguration('velmora').get('checkPath') || 'velmora-check';
  // The server checks a script's pictures again as they come, change and go.
  const pictures = vscode.workspace.createFileSystemWatcher('**/*.{png,gif,ppm,pgm}');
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
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
