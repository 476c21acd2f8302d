// One play of an open script in the play panel: asks the language server for
// its screens (velmora/play/start, velmora/play/input, velmora/play/end),
// gives the page each screen with the reports of the way so far, moves the
// editor's cursor to the line shown and tells the story map where the play
// is. An edit to the script ends the play and offers to play again from the
// line then shown. Knows nothing of the editor: `host` gives
//   request(method, params) -> Promise of the answer (rejects with {code}),
//   post(message)           to the page,
//   follow(line)            to move the editor's cursor to a line,
//   tell_map(message)       to the story map, where one is open,
//   uri                     the script's document.
const playing = require('./playing');

const content_modified = -32801;

class play_session {
  constructor(host) {
    this.host = host;
    this.play = null; // the server's id of the play going on
    this.asked = 0; // answers for an older play are let go
    this.way = [];
    this.screen = null;
    this.start_line = null;
    this.moved_from = null; // the line asked for, where the play starts at the stop after it
    this.again_line = null; // once an edit has ended the play
    this.over = false;
    this.queue = Promise.resolve();
    this.last_message = null;
  }

  // Starts a play at `line` (0-based), or from the top for null, ending the
  // one going on.
  async start(line) {
    this.end_play();
    const asked = ++this.asked;
    this.start_line = line;
    this.moved_from = null;
    this.over = false;
    this.way = [];
    this.screen = null;
    this.post({ type: 'waiting', caption: `Playing ${playing.from_where(line)}…` });
    const params = { textDocument: { uri: this.host.uri } };
    if (line !== null) params.line = line;
    let answer;
    try {
      answer = await this.host.request('velmora/play/start', params);
    } catch (error) {
      if (asked === this.asked) this.failed(error);
      return;
    }
    if (asked !== this.asked) {
      if (answer && answer.play) this.send_end(answer.play);
      return;
    }
    if (!answer || typeof answer.play !== 'string') {
      const reason = answer && typeof answer.reason === 'string' ? answer.reason : 'the server made no play';
      this.post({ type: 'refused', caption: `No play ${playing.from_where(line)}`, reason });
      return;
    }
    this.play = answer.play;
    // From a line that plays pass over, the play starts at the stop after it:
    // Restart and playing again start there.
    if (line !== null && typeof answer.asked === 'number' && answer.line >= 0) {
      this.moved_from = answer.asked;
      this.start_line = answer.line;
    }
    this.show('start', answer);
  }

  // An input from the page: 'press', 'back', 'restart' or {choice: R}, each
  // given once the answer to the one before it has come.
  input(input) {
    if (!this.play || this.over) return this.queue;
    const play = this.play;
    const asked = this.asked;
    this.queue = this.queue.then(async () => {
      if (asked !== this.asked) return;
      let answer;
      try {
        answer = await this.host.request('velmora/play/input', { play, input });
      } catch (error) {
        if (asked !== this.asked) return;
        if (error && error.code === content_modified) this.stop_for_edit([]);
        else this.failed(error);
        return;
      }
      if (asked === this.asked && answer) this.show(input, answer);
    });
    return this.queue;
  }

  // The script changed (`changes` as the editor gives them): the play ends,
  // and the line to play again from follows the edits.
  changed(changes) {
    if (this.over) {
      if (this.again_line !== null) this.again_line = playing.line_after_changes(this.again_line, changes);
      this.post(this.over_message('The script has changed, so the play has ended.'));
    } else if (this.play || this.waiting_for_start()) {
      this.stop_for_edit(changes);
    }
  }

  // Plays again from the line offered once an edit ended the play.
  again() {
    return this.start(this.over ? this.again_line : this.start_line);
  }

  // The script was closed or the panel went away.
  closed(note) {
    this.asked++;
    this.end_play();
    if (note) this.post({ type: 'over', note, again: null });
  }

  // The page (re)loaded: it is given what it showed.
  ready() {
    if (this.last_message) this.host.post(this.last_message);
  }

  waiting_for_start() {
    return this.screen === null && this.last_message && this.last_message.type === 'waiting';
  }

  stop_for_edit(changes) {
    const shown = this.screen ? this.screen.line : this.start_line === null ? -1 : this.start_line;
    this.asked++;
    this.end_play();
    this.over = true;
    this.again_line = playing.again_from(shown, changes);
    this.post(this.over_message('The script has changed, so the play has ended.'));
  }

  over_message(note) {
    return { type: 'over', note, again: `Play again ${playing.from_where(this.again_line)}` };
  }

  show(input, screen) {
    this.way = playing.recorded(this.way, input, screen);
    this.screen = screen;
    this.post({
      type: 'screen',
      caption: playing.play_caption(this.start_line, screen, this.moved_from),
      image: screen.image,
      width: screen.width,
      height: screen.height,
      box: screen.box,
      line: screen.line,
      advancing: Boolean(screen.advancing),
      buttons: screen.buttons || [],
      ended: Boolean(screen.ended),
      inputs: screen.inputs,
      reports: playing.reports_of(this.way),
    });
    if (screen.line >= 0) this.host.follow(screen.line);
    this.host.tell_map({ type: 'play', line: screen.line, path: playing.path_of(this.way, screen) });
  }

  failed(error) {
    this.post({ type: 'refused', caption: 'The play stopped', reason: String((error && error.message) || error) });
  }

  post(message) {
    this.last_message = message;
    this.host.post(message);
  }

  end_play() {
    if (this.play) {
      this.send_end(this.play);
      this.host.tell_map({ type: 'play', line: null, path: [] });
    }
    this.play = null;
  }

  // The server may have ended the play already (an edit ends it there too).
  send_end(play) {
    Promise.resolve()
      .then(() => this.host.request('velmora/play/end', { play }))
      .catch(() => {});
  }
}

module.exports = { play_session, content_modified };
