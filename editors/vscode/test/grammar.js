// Colours of the TextMate grammar: each line of a scenario tokenized as VS Code
// does, and the scope that each word must carry. Run with `npm test`.
const fs = require('fs');
const path = require('path');
const assert = require('assert');
const oniguruma = require('vscode-oniguruma');
const textmate = require('vscode-textmate');

const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
const onigLib = oniguruma.loadWASM(wasm.buffer).then(() => ({
  createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
  createOnigString: (s) => new oniguruma.OnigString(s),
}));
const registry = new textmate.Registry({
  onigLib,
  loadGrammar: async () => textmate.parseRawGrammar(
    fs.readFileSync(path.join(__dirname, '..', 'syntaxes', 'velmora.tmLanguage.json'), 'utf8'),
    'velmora.tmLanguage.json'),
});

// [line, word in it, the scope it must carry (a prefix), or null for none of
// ours]; " n" is the last field's "n", told apart from the one in "\\n".
const cases = [
  ['## 公園😀', '公園😀', 'entity.name.function.label'],
  ['## 公園😀', '##', 'keyword.control.label'],
  ['#jump 公園😀', '#jump', 'keyword.control.jump'],
  ['#jump 公園😀', '公園😀', 'entity.name.function.label'],
  ['#branch 1 お茶\\nにする tea n', '1', 'constant.numeric.choice'],
  ['#branch 1 お茶\\nにする tea n', 'お茶', 'string.unquoted.caption'],
  ['#branch 1 お茶\\nにする tea n', '\\n', 'constant.character.escape'],
  ['#branch 1 お茶\\nにする tea n', 'tea', 'entity.name.function.label'],
  ['#branch 1 お茶\\nにする tea n', ' n', 'constant.language.wait'],
  ['#back room.png', 'room.png', 'string.unquoted.picture'],
  ['#putChar aoi.png L', '#putChar', 'keyword.control.put-char'],
  ['#putChar aoi.png L', 'aoi.png', 'string.unquoted.picture'],
  ['#putChar aoi.png L', 'L', 'constant.language.slot'],
  ['#end', '#end', 'keyword.control.end'],
  ['# a note', '# a note', 'comment.line'],
  ['#jumpx park', '#jumpx park', 'comment.line'],
  ['こんにちは。\\n二行目です。', '\\n', 'constant.character.escape'],
  ['こんにちは。\\n二行目です。', 'こんにちは。', null],
];

registry.loadGrammar('source.velmora').then((grammar) => {
  let failures = 0;
  for (const [line, word, scope] of cases) {
    const at = line.indexOf(word) + (word === ' n' ? 1 : 0);
    const { tokens } = grammar.tokenizeLine(line, textmate.INITIAL);
    const token = tokens.find((t) => t.startIndex <= at && at < t.endIndex);
    const ours = token.scopes.filter((s) => s !== 'source.velmora');
    const ok = scope === null ? ours.length === 0 : ours.some((s) => s.startsWith(scope));
    if (!ok) {
      failures += 1;
      console.error(`"${line}": "${word}" has ${JSON.stringify(ours)}, not ${scope}`);
    }
  }
  assert.strictEqual(failures, 0, `${failures} word(s) coloured wrongly`);
  console.log(`${cases.length} words coloured as expected`);
});
