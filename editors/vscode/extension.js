// Starts velmora-check --lsp for scenario.txt files: the checker's findings as
// the author types, go to a label, find its uses, rename it, completion, hover
// and quick fixes all come from the server.
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function activate() {
  const command = vscode.workspace.getConfiguration('velmora').get('checkPath') || 'velmora-check';
  client = new LanguageClient(
    'velmora',
    'Velmora',
    { command, args: ['--lsp'] },
    { documentSelector: [{ scheme: 'file', language: 'velmora' }, { scheme: 'untitled', language: 'velmora' }] },
  );
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
