// Whether the velmora-check that velmora.checkPath names can serve the
// extension, found out before the language client starts it (a client that
// cannot start the program fails with a raw spawn error), and the one notice
// that says what to do when it cannot. Knows nothing of the editor.
const { execFile } = require('child_process');

// Every text the author reads about the program, each whole, {0} the program
// as the setting names it.
const texts = {
  missing:
    'No program "{0}" was found, so Velmora cannot check or show the scenario. Install velmora-check, or set velmora.checkPath to the full path of the program.',
  cannot_run:
    'The program "{0}" could not be started ({1}), so Velmora cannot check or show the scenario. Set velmora.checkPath to the full path of velmora-check.',
  too_old:
    'The program "{0}" is too old for this extension: it has no language server. Install a newer velmora-check, or set velmora.checkPath to one.',
  no_views:
    'The program "{0}" is too old to show the scene, the story map or a play. Install a newer velmora-check, or set velmora.checkPath to one.',
  no_play:
    'The program "{0}" is too old to play the script. Install a newer velmora-check, or set velmora.checkPath to one.',
  open_setting: 'Open Setting',
};

function fill(text, ...values) {
  return text.replace(/\{(\d+)\}/g, (whole, i) => (i < values.length ? String(values[i]) : whole));
}

// How long `--help` may take before the program is taken for one that hangs.
const probe_wait_ms = 10000;

// Runs `command --help`: {error} where it could not be run to its end,
// else {help} (its output).
function probe(command, run = execFile) {
  return new Promise((resolve) => {
    run(command, ['--help'], { timeout: probe_wait_ms, windowsHide: true }, (error, stdout) => {
      // A non-zero status still says what the program offers.
      if (error && (typeof error.code !== 'number' || !stdout)) resolve({ error });
      else resolve({ help: String(stdout) });
    });
  });
}

// The notice for what the probe found; null where the program serves.
function problem_of_probe(command, found) {
  const { error, help } = found;
  if (error) {
    if (error.code === 'ENOENT') return fill(texts.missing, command);
    const why = error.killed ? 'it did not answer' : error.code || error.message;
    return fill(texts.cannot_run, command, why);
  }
  return /--lsp\b/.test(help) ? null : fill(texts.too_old, command);
}

// The notice for a server whose capabilities lack the panels' requests.
function problem_of_capabilities(command, experimental) {
  const offered = experimental && typeof experimental === 'object' ? experimental : {};
  return offered['velmora/shot'] && offered['velmora/map'] ? null : fill(texts.no_views, command);
}

module.exports = { texts, fill, probe, problem_of_probe, problem_of_capabilities };
