// The texts of the extension and its pages in the editor's language. Every
// text is written in English as the call's first argument, l10n.t('line {0}',
// n), with {0}, {1}, … for what is put in; VS Code's own l10n.t finds it in
// l10n/bundle.l10n.<language>.json. The functions shared with the pages take
// such an `l10n` (English where none is given), and a page gets the
// extension's bundle in its body's data-strings, read by from_page.
(function (exports) {
  'use strict';

  // Puts args[0], args[1], … in place of {0}, {1}, …; a brace with no
  // argument stays as written.
  function format(message, args) {
    return message.replace(/\{(\d+)\}/g, (whole, index) => (Number(index) < args.length ? String(args[index]) : whole));
  }

  // An l10n over `bundle` (English text → its translation); a text the
  // bundle lacks stays in English.
  function from_bundle(bundle) {
    const table = bundle && typeof bundle === 'object' ? bundle : {};
    return {
      bundle: table,
      t(message, ...args) {
        const found = table[message];
        const text = typeof found === 'string' ? found : found && typeof found.message === 'string' ? found.message : message;
        return format(text, args);
      },
    };
  }

  const english = from_bundle({});

  // The page's l10n: the bundle the extension wrote into its body.
  function from_page(document) {
    try {
      return from_bundle(JSON.parse(document.body.dataset.strings || '{}'));
    } catch (error) {
      return english;
    }
  }

  Object.assign(exports, { format, from_bundle, from_page, english });
})(typeof module === 'object' && module.exports ? module.exports : (globalThis.velmora_texts = {}));
