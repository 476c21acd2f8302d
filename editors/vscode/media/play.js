// The play panel's page: shows each screen of the play that the extension
// sends, the window at its own size or made smaller to fit the pane, with its
// choice buttons standing over the picture where the window shows them, and
// passes on the inputs that clicks and keys give, as the
// player's window takes them (playing.js decides which). The reports of the
// way so far are listed below, each a link to its line.
(function () {
  'use strict';
  const vscode = acquireVsCodeApi();
  const playing = globalThis.velmora_playing;
  const caption = document.getElementById('caption');
  const stage = document.getElementById('window');
  const note = document.getElementById('note');
  const note_text = document.getElementById('note_text');
  const again = document.getElementById('again');
  const back = document.getElementById('back');
  const restart = document.getElementById('restart');
  const reports_title = document.getElementById('reports_title');
  const report_list = document.getElementById('report_list');
  let screen = null; // the screen shown, while the play goes on

  const give = (input) => vscode.postMessage({ type: 'input', input });

  function set_playing(on) {
    back.disabled = !on;
    restart.disabled = !on;
    stage.classList.toggle('over', !on);
  }

  // A button placed in parts of the window, so that it scales with the
  // picture. One the window does not show (from row 7 on, below it) takes no
  // click, as in the player, but Tab still leads to it.
  function choice_button(button, message) {
    const element = document.createElement('button');
    element.className = 'choice';
    element.textContent = button.caption;
    element.dataset.row = String(button.row);
    const part = (length, whole) => `${(100 * length) / whole}%`;
    Object.assign(element.style, {
      left: part(button.x, message.width),
      top: part(button.y, message.height),
      width: part(button.width, message.width),
      height: part(button.height, message.height),
    });
    element.classList.toggle('beyond', !playing.button_shown(button, message));
    return element;
  }

  function show_reports(reports) {
    reports_title.textContent =
      reports.length === 0 ? 'The player writes no reports on this way.' : `Reports on this way (${reports.length})`;
    report_list.replaceChildren(
      ...reports.map((report) => {
        const item = document.createElement('li');
        const line = playing.report_line(report);
        if (line === null) {
          item.textContent = report;
        } else {
          const link = document.createElement('a');
          link.href = '#';
          link.dataset.line = String(line);
          link.textContent = report;
          item.append(link);
        }
        return item;
      }),
    );
  }

  function show_screen(message) {
    const had_focus = stage.contains(document.activeElement);
    screen = message;
    caption.textContent = message.caption;
    caption.classList.remove('stale');
    note.hidden = true;
    set_playing(true);
    back.disabled = !message.inputs; // nothing to undo at the play's first screen
    const image = document.createElement('img');
    image.alt = message.caption;
    // At the window's own size, one pixel of the picture to one of the
    // screen, unless the pane is narrower (the style sheet scales it down).
    image.width = message.width / window.devicePixelRatio;
    image.height = message.height / window.devicePixelRatio;
    image.src = 'data:image/png;base64,' + message.image;
    image.draggable = false;
    stage.style.width = `${image.width}px`;
    stage.replaceChildren(image, ...message.buttons.map((button) => choice_button(button, message)));
    // The window keeps the focus, as the player's message box does.
    if (had_focus) stage.focus();
    show_reports(message.reports);
  }

  function show_over(message) {
    screen = null;
    set_playing(false);
    caption.classList.add('stale');
    note_text.textContent = message.note;
    again.hidden = !message.again;
    again.textContent = message.again || '';
    note.hidden = false;
  }

  function show_refused(message) {
    screen = null;
    set_playing(false);
    caption.textContent = message.caption;
    caption.classList.remove('stale');
    note.hidden = true;
    const why = document.createElement('p');
    why.className = 'reason';
    why.textContent = message.reason;
    stage.style.width = '';
    stage.replaceChildren(why);
    // No way was played: no list of its reports.
    reports_title.textContent = '';
    report_list.replaceChildren();
  }

  window.addEventListener('message', (event) => {
    const message = event.data;
    if (!message) return;
    if (message.type === 'screen') show_screen(message);
    else if (message.type === 'over') show_over(message);
    else if (message.type === 'refused') show_refused(message);
    else if (message.type === 'waiting') {
      caption.textContent = message.caption;
      caption.classList.add('stale');
    }
  });

  // A left press on the window presses the message box, as the player's box
  // takes a press; the buttons take their own clicks.
  stage.addEventListener('mousedown', (event) => {
    if (!screen || event.button !== 0 || event.target.closest('button.choice')) return;
    const image = stage.querySelector('img');
    const place = image.getBoundingClientRect();
    const x = ((event.clientX - place.left) * screen.width) / place.width;
    const y = ((event.clientY - place.top) * screen.height) / place.height;
    const input = playing.click_input(screen, x, y);
    if (input) give(input);
  });
  stage.addEventListener('mousedown', (event) => {
    // Only Tab gives a choice button the focus; a click leaves it on the window.
    if (event.target.closest('button.choice')) event.preventDefault();
  });
  stage.addEventListener('click', (event) => {
    const button = event.target.closest('button.choice');
    // A click, not a key, on a button the window does not show is none.
    if (button && screen && (event.detail === 0 || !button.classList.contains('beyond'))) {
      give({ choice: Number(button.dataset.row) });
    }
  });

  // The play's keys are taken on the window and its choice buttons; elsewhere
  // (a report's link, Back, Restart) the keys are the page's own.
  document.addEventListener('keydown', (event) => {
    if (!screen) return;
    const on_button = Boolean(event.target.closest && event.target.closest('#window button.choice'));
    if (event.target !== stage && !on_button) return;
    const { input, taken } = playing.key_input(event, screen, on_button);
    if (taken) event.preventDefault();
    if (input) give(input);
  });

  // Back and Restart give the focus back to the window, so that the next
  // Space goes on with the play and does not press them again.
  for (const [button, input] of [
    [back, 'back'],
    [restart, 'restart'],
  ]) {
    button.addEventListener('click', () => {
      give(input);
      stage.focus();
    });
  }
  again.addEventListener('click', () => {
    vscode.postMessage({ type: 'again' });
    stage.focus();
  });
  report_list.addEventListener('click', (event) => {
    const link = event.target.closest('a[data-line]');
    if (!link) return;
    event.preventDefault();
    vscode.postMessage({ type: 'reveal', line: Number(link.dataset.line) });
  });

  set_playing(false);
  vscode.postMessage({ type: 'ready' });
})();
