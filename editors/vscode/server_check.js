// Whether the velmora-check that velmora.checkPath names can serve the
// extension, found out before the language client starts it (a client that
// cannot start the program fails with a raw spawn error), and the one notice
// that says what to do when it cannot. Knows nothing of the editor.
const { execFile } = require('child_process');
const texts = require('./texts');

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

// Each notice is one whole sentence given to `l10n` (see texts.js; English
// where none is given), {0} the program as the setting names it.

// The notice for what the probe found; null where the program serves.
function problem_of_probe(command, found, l10n = texts.english) {
  const { error, help } = found;
  if (error) {
    if (error.code === 'ENOENT') {
      return l10n.t(
        'No program "{0}" was found, so Velmora cannot check or show the scenario. Install velmora-check, or set velmora.checkPath to the full path of the program.',
        command,
      );
    }
    if (error.killed) {
      return l10n.t(
        'The program "{0}" did not answer, so Velmora cannot check or show the scenario. Set velmora.checkPath to the full path of velmora-check.',
        command,
      );
    }
    return cannot_run(command, error.code || error.message, l10n);
  }
  if (/--lsp\b/.test(help)) return null;
  return l10n.t(
    'The program "{0}" is too old for this extension: it has no language server. Install a newer velmora-check, or set velmora.checkPath to one.',
    command,
  );
}

// The notice for a program that could not be started, `why` the system's word for it.
function cannot_run(command, why, l10n = texts.english) {
  return l10n.t(
    'The program "{0}" could not be started ({1}), so Velmora cannot check or show the scenario. Set velmora.checkPath to the full path of velmora-check.',
    command,
    why,
  );
}

// The notice for a server whose capabilities lack the panels' requests.
function problem_of_capabilities(command, experimental, l10n = texts.english) {
  const offered = experimental && typeof experimental === 'object' ? experimental : {};
  if (offered['velmora/shot'] && offered['velmora/map']) return null;
  return l10n.t(
    'The program "{0}" is too old to show the scene, the story map or a play. Install a newer velmora-check, or set velmora.checkPath to one.',
    command,
  );
}

// The play panel's line for a server that serves but does not play.
function no_play(command, l10n = texts.english) {
  return l10n.t('The program "{0}" is too old to play the script. Install a newer velmora-check, or set velmora.checkPath to one.', command);
}

// The notice's button to the setting.
const open_setting = (l10n = texts.english) => l10n.t('Open Setting');

module.exports = { probe, problem_of_probe, cannot_run, problem_of_capabilities, no_play, open_setting };
