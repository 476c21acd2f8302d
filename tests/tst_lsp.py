#!/usr/bin/env python3
"""velmora-check --lsp driven as an editor drives it: a client of its own over
the server's stdin and stdout, on small scripts in a folder with pictures.

    tst_lsp.py PATH_TO_VELMORA_CHECK
"""

import base64
import json
import os
import re
import select
import struct
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest
import zlib
from pathlib import Path

CHECK = None  # the velmora-check binary, from the command line
WAIT = 20.0  # seconds any one answer may take, however loaded the machine


def png(width, height):
    """A red PNG picture of the given size."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\x00' + b'\xff\x00\x00' * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def make_folder(script):
    """A folder with scenario.txt, good.png (8 x 6) and bad.png (not a picture)."""
    folder = Path(tempfile.mkdtemp(prefix='velmora-lsp-'))
    (folder / 'good.png').write_bytes(png(8, 6))
    (folder / 'bad.png').write_bytes(b'this is not a picture')
    (folder / 'scenario.txt').write_bytes(script.encode('utf-8'))
    return folder


def environment(locale='C.UTF-8'):
    """This process's environment with the language of `locale` alone."""
    env = {k: v for k, v in os.environ.items() if k not in ('LC_ALL', 'LC_MESSAGES', 'LANGUAGE')}
    env['LANG'] = locale
    return env


def holds_japanese(text):
    """True when text holds kana or kanji, not the English left in place."""
    return any('\u3040' <= c <= '\u30ff' or '\u4e00' <= c <= '\u9fff' for c in text)


def command_line_findings(folder):
    """What velmora-check FOLDER prints: (line, column, kind, words) for each finding."""
    run = subprocess.run([CHECK, str(folder)], capture_output=True, timeout=WAIT * 3, env=environment())
    found = []
    for row in run.stdout.decode('utf-8').splitlines():
        m = re.match(r'^.*scenario\.txt:(\d+):(\d+): (error|warning): (.*)$', row)
        assert m, row
        found.append((int(m[1]), int(m[2]), m[3], m[4]))
    return found


class Server:
    """A language server process, its framing, and what it has sent."""

    def __init__(self, encodings=None, initialize=True, env=None, stderr=subprocess.DEVNULL, workspace=None,
                 locale=None):
        self.process = subprocess.Popen([CHECK, '--lsp'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=stderr, env=env if env is not None else environment())
        self.buffer = b''
        self.next_id = 1
        self.notifications = []
        if initialize:
            general = {'positionEncodings': encodings} if encodings is not None else {}
            capabilities = {'general': general}
            if workspace is not None:
                capabilities['workspace'] = workspace
            params = {'processId': None, 'rootUri': None, 'capabilities': capabilities}
            if locale is not None:
                params['locale'] = locale
            self.capabilities = self.request('initialize', params)['capabilities']
            self.notify('initialized', {})

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()

    def write_raw(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send(self, message):
        body = json.dumps(dict(message, jsonrpc='2.0')).encode('utf-8')
        self.write_raw(b'Content-Length: %d\r\n\r\n' % len(body) + body)

    def receive(self):
        deadline = time.monotonic() + WAIT
        while True:
            head_end = self.buffer.find(b'\r\n\r\n')
            if head_end >= 0:
                length = int(re.search(rb'Content-Length: *(\d+)', self.buffer[:head_end], re.I)[1])
                if len(self.buffer) >= head_end + 4 + length:
                    body = self.buffer[head_end + 4:head_end + 4 + length]
                    self.buffer = self.buffer[head_end + 4 + length:]
                    return json.loads(body)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError('no message from the server')
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                data = os.read(self.process.stdout.fileno(), 1 << 16)
                if not data:
                    raise EOFError('the server closed its output')
                self.buffer += data

    def response(self, request_id):
        while True:
            message = self.receive()
            if 'method' in message:
                self.notifications.append(message)
            elif message.get('id') == request_id:
                return message

    def call(self, method, params=None):
        """The whole response, error or result."""
        request_id = self.next_id
        self.next_id += 1
        self.send({'id': request_id, 'method': method, 'params': params or {}})
        return self.response(request_id)

    def request(self, method, params=None):
        answer = self.call(method, params)
        if 'error' in answer:
            raise AssertionError('%s failed: %s' % (method, answer['error']))
        return answer['result']

    def notify(self, method, params=None):
        self.send({'method': method, 'params': params or {}})

    def next_message(self, method, uri=None):
        """The next notification or request from the server with this method (and uri)."""
        while True:
            for i, message in enumerate(self.notifications):
                if message['method'] == method and (uri is None or message['params']['uri'] == uri):
                    del self.notifications[i]
                    return message
            message = self.receive()
            if 'method' in message:
                self.notifications.append(message)

    def diagnostics(self, uri):
        """The next diagnostics published for `uri`."""
        return self.next_message('textDocument/publishDiagnostics', uri)['params']['diagnostics']

    def open(self, path, text):
        uri = Path(path).as_uri()
        self.notify('textDocument/didOpen', {'textDocument': {'uri': uri, 'languageId': 'velmora', 'version': 1,
                                                              'text': text}})
        return uri

    def open_bytes(self, path, text):
        """Opens `path` with `text`, bytes that need not be UTF-8: any that are not go as they are."""
        uri = Path(path).as_uri()
        message = {'jsonrpc': '2.0', 'method': 'textDocument/didOpen', 'params': {'textDocument': {
            'uri': uri, 'languageId': 'velmora', 'version': 1, 'text': text.decode('utf-8', 'surrogateescape')}}}
        body = json.dumps(message, ensure_ascii=False).encode('utf-8', 'surrogateescape')
        self.write_raw(b'Content-Length: %d\r\n\r\n' % len(body) + body)
        return uri

    def change(self, uri, changes, version=2):
        self.notify('textDocument/didChange', {'textDocument': {'uri': uri, 'version': version},
                                               'contentChanges': changes})

    def start_play(self, uri, line=None):
        """The whole response to velmora/play/start from `line`, or from the top for None."""
        params = {'textDocument': {'uri': uri}}
        if line is not None:
            params['line'] = line
        return self.call('velmora/play/start', params)

    def at(self, method, uri, line, character, **extra):
        return self.request(method, dict({'textDocument': {'uri': uri},
                                          'position': {'line': line, 'character': character}}, **extra))

    def shut_down(self):
        self.request('shutdown')
        self.notify('exit')
        return self.process.wait(timeout=WAIT)


def span(item):
    """A range as (line, start character, end character)."""
    r = item['range']
    assert r['start']['line'] == r['end']['line']
    return (r['start']['line'], r['start']['character'], r['end']['character'])


def utf16_length(text):
    return len(text.encode('utf-16-le')) // 2


def utf8_length(text):
    return len(text.encode('utf-8'))


# A script with Japanese text and an emoji before the words that findings and
# labels name; each line's number is its LSP line.
SCRIPT = '\n'.join([
    '#back good.png',           # 0
    '#putChar 絵😀.png X',      # 1  missing picture, slot warning
    '## 公園😀',                # 2
    'こんにちは😀、世界。',     # 3
    '#branch 1 行く 公園😀 more',  # 4
    '#branch 2 戻る end n',     # 5
    '## end',                   # 6
    '#back bad.png',            # 7  not a picture
    '#jmup end',                # 8  near a keyword
    '#jump 公園😀',             # 9
    '## unused',                # 10
    'no path reaches this',     # 11
]) + '\n'

ENCODINGS = [('utf-16', utf16_length), ('utf-8', utf8_length)]


def with_each_encoding(test, folder, text, check):
    """check(server, uri, length, diagnostics) with a server for each position
    encoding, `text` open as folder's scenario.txt and its first diagnostics read."""
    for encoding, length in ENCODINGS:
        with test.subTest(encoding=encoding):
            server = Server([encoding])
            try:
                uri = server.open(folder / 'scenario.txt', text)
                check(server, uri, length, server.diagnostics(uri))
            finally:
                server.close()


class lifecycle(unittest.TestCase):
    def test_capabilities_and_encoding(self):
        for offered, expected in [(None, 'utf-16'), (['utf-16'], 'utf-16'), (['utf-8', 'utf-16'], 'utf-8'),
                                  (['utf-32', 'utf-8'], 'utf-8')]:
            with self.subTest(offered=offered):
                server = Server(offered)
                try:
                    caps = server.capabilities
                    self.assertEqual(caps['positionEncoding'], expected)
                    self.assertEqual(set(caps), {'positionEncoding', 'textDocumentSync', 'definitionProvider',
                                                 'referencesProvider', 'renameProvider', 'documentSymbolProvider',
                                                 'completionProvider', 'hoverProvider', 'codeActionProvider',
                                                 'experimental'})
                    self.assertEqual(caps['textDocumentSync'], {'openClose': True, 'change': 2, 'save': True})
                    self.assertEqual(caps['renameProvider'], {'prepareProvider': True})
                    self.assertEqual(server.shut_down(), 0)
                finally:
                    server.close()

    def test_exit_without_shutdown_fails(self):
        server = Server()
        try:
            server.notify('exit')
            self.assertEqual(server.process.wait(timeout=WAIT), 1)
        finally:
            server.close()

    def test_nothing_on_stderr_from_the_toolkit(self):
        # Without a runtime folder the toolkit has a note to make; an editor
        # would show it in the server's log as if something had gone wrong.
        env = {k: v for k, v in os.environ.items() if k != 'XDG_RUNTIME_DIR'}
        with tempfile.TemporaryFile() as log:
            server = Server(env=env, stderr=log)
            try:
                folder = make_folder('こんにちは\n#jump nowhere\n')
                uri = server.open(folder / 'scenario.txt', (folder / 'scenario.txt').read_text('utf-8'))
                self.assertTrue(any('nowhere' in d['message'] for d in server.diagnostics(uri)))
                self.assertEqual(server.shut_down(), 0)
            finally:
                server.close()
            log.seek(0)
            self.assertEqual(log.read().decode('utf-8', 'replace'), '')

    def test_requests_before_initialize_and_after_shutdown(self):
        server = Server(initialize=False)
        try:
            self.assertEqual(server.call('textDocument/hover', {})['error']['code'], -32002)
            server.request('initialize', {'capabilities': {}})
            server.request('shutdown')
            self.assertEqual(server.call('textDocument/hover', {})['error']['code'], -32600)
            server.notify('exit')
            self.assertEqual(server.process.wait(timeout=WAIT), 0)
        finally:
            server.close()


class bad_input(unittest.TestCase):
    def setUp(self):
        self.server = Server()

    def tearDown(self):
        self.server.close()

    def test_errors_and_the_server_goes_on(self):
        s = self.server
        s.write_raw(b'Content-Length: 9\r\n\r\n{not json')
        answer = s.receive()
        self.assertEqual(answer['error']['code'], -32700)
        self.assertIsNone(answer['id'])
        self.assertEqual(s.call('velmora/nothing', {})['error']['code'], -32601)
        s.notify('velmora/nothing', {'x': 1})
        s.notify('textDocument/didChange', {'textDocument': {'uri': 'file:///not/open'}})
        s.send({'id': 'text id', 'method': 'textDocument/hover', 'params': {'position': 'nonsense'}})
        self.assertEqual(s.response('text id')['error']['code'], -32602)
        # Places far past the end of a document are its end.
        uri = s.open(make_folder('#jump a\n') / 'scenario.txt', '#jump a\n')
        self.assertEqual(len(s.diagnostics(uri)), 2)
        for line, character in [(10 ** 12, 2 ** 40), (0, 2 ** 31 - 1)]:
            self.assertIn('result', s.call('textDocument/hover', {
                'textDocument': {'uri': uri}, 'position': {'line': line, 'character': character}}))
        s.change(uri, [{'range': {'start': {'line': 0, 'character': 2 ** 31}, 'end': {'line': 10 ** 9, 'character': 0}},
                        'text': '\n## a\n#end'}])
        self.assertEqual(s.diagnostics(uri), [])
        # A header block with no length is dropped; the message after it is read.
        s.write_raw(b'Content-Type: nothing\r\n\r\n')
        s.send({'id': 'after', 'method': 'velmora/nothing'})
        self.assertEqual(s.response('after')['error']['code'], -32601)
        # A message in pieces, a byte at a time.
        body = json.dumps({'jsonrpc': '2.0', 'id': 'pieces', 'method': 'velmora/nothing'}).encode()
        for b in b'Content-Length: %d\r\n\r\n' % len(body) + body:
            s.write_raw(bytes([b]))
        self.assertEqual(s.response('pieces')['error']['code'], -32601)
        self.assertEqual(s.shut_down(), 0)


def framed(message, ends=b'\r\n'):
    body = json.dumps(dict(message, jsonrpc='2.0'), ensure_ascii=False).encode('utf-8')
    return b'Content-Length: %d' % len(body) + ends + ends + body


class frames_that_go_wrong(unittest.TestCase):
    """A frame the server cannot read is answered with an error without an
    id, and the messages after it are read: the stream is taken up again at
    the next header."""

    TEXT = '#back 背景がない.png\nこんにちは、世界。\n#end\n'

    def open_message(self, folder):
        return {'method': 'textDocument/didOpen', 'params': {'textDocument': {
            'uri': (folder / 'scenario.txt').as_uri(), 'languageId': 'velmora', 'version': 1, 'text': self.TEXT}}}

    def after(self, server, bad, folder):
        """Writes `bad`, then a good didOpen and a request; gives the errors
        without an id and the ids of other answers that came before the
        request's answer, and the diagnostics."""
        server.write_raw(bad + framed(self.open_message(folder)) + framed({'id': 'after', 'method': 'velmora/nothing'}))
        errors = []
        answered = []
        while True:
            message = server.receive()
            if message.get('id', 'none') is None:
                errors.append(message['error'])
            elif 'method' in message:
                server.notifications.append(message)
            elif message['id'] != 'after':
                answered.append(message['id'])
            else:
                self.assertEqual(message['error']['code'], -32601)
                break
        return errors, answered, server.diagnostics((folder / 'scenario.txt').as_uri())

    def test_each_fault_is_answered_and_the_next_message_read(self):
        folder = make_folder(self.TEXT)
        other = make_folder(self.TEXT)
        body = json.dumps(dict(self.open_message(other), jsonrpc='2.0'), ensure_ascii=False).encode('utf-8')
        characters = len(body.decode('utf-8'))
        self.assertLess(characters, len(body))
        cases = [
            ('no Content-Length', b'Content-Type: application/vscode-jsonrpc\r\n\r\n' + body),
            ('shorter than its body', b'Content-Length: %d\r\n\r\n' % (len(body) - 10) + body),
            ('counted in characters', b'Content-Length: %d\r\n\r\n' % characters + body),
            ('longer than its body', b'Content-Length: %d\r\n\r\n' % (len(body) + 40) + body),
            ('longer, ending in the next header', b'Content-Length: %d\r\n\r\n' % (len(body) + 9) + body),
            ('far longer than what comes', b'Content-Length: 1000000000000\r\n\r\n' + body),
            ('negative', b'Content-Length: -5\r\n\r\n' + body),
            ('absurd', b'Content-Length: 99999999999999999999\r\n\r\n' + body),
            ('not a number', b'Content-Length: 5x\r\n\r\n' + body),
            ('bytes that are no header', b'{"jsonrpc": "2.0", "id": 7, "method": "shutdown"}\r\n'),
            ('a header block that never ends', b'X-Long: ' + b'a' * 10000 + b'\r\n'),
        ]
        for name, bad in cases:
            with self.subTest(name):
                server = Server()
                try:
                    errors, answered, diagnostics = self.after(server, bad, folder)
                    self.assertEqual(answered, [])
                    self.assertTrue(errors)
                    self.assertTrue(all(e['code'] == -32700 and e['message'] for e in errors), errors)
                    self.assertTrue(any('背景がない.png' in d['message'] for d in diagnostics), diagnostics)
                    self.assertEqual(server.shut_down(), 0)
                finally:
                    server.close()

    def test_frames_that_are_read_as_they_are(self):
        """Header lines ended by LF alone, other headers in any case, empty
        lines between messages: no fault."""
        folder = make_folder(self.TEXT)
        request = {'id': 'x', 'method': 'velmora/nothing'}
        body = json.dumps(dict(request, jsonrpc='2.0')).encode()
        cases = [
            framed(request, b'\n'),
            b'content-length:%d\r\ncontent-type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n' % len(body) + body,
            b'Content-Type: a\nCONTENT-LENGTH:  %d \n\n' % len(body) + body,
            b'\r\n\n' + framed(request),
        ]
        server = Server()
        try:
            for bad in cases:
                with self.subTest(bad[:40]):
                    errors, answered, diagnostics = self.after(server, bad, folder)
                    self.assertEqual(errors, [])
                    self.assertEqual(answered, ['x'])
                    self.assertTrue(diagnostics)
            self.assertEqual(server.shut_down(), 0)
        finally:
            server.close()


class positions_that_are_not_positions(unittest.TestCase):
    """Every request that takes a position reads it in one way: a line and a
    character that are whole numbers from 0, or InvalidParams naming the field."""

    TEXT = '## a\n#jump a\nこんにちは\n#end\n'

    # (method, params around a position P, the field a bad P is named by)
    REQUESTS = [
        ('textDocument/hover', lambda p: {'position': p}, 'position'),
        ('textDocument/definition', lambda p: {'position': p}, 'position'),
        ('textDocument/references', lambda p: {'position': p, 'context': {'includeDeclaration': True}}, 'position'),
        ('textDocument/prepareRename', lambda p: {'position': p}, 'position'),
        ('textDocument/rename', lambda p: {'position': p, 'newName': 'b'}, 'position'),
        ('textDocument/completion', lambda p: {'position': p}, 'position'),
        ('textDocument/codeAction', lambda p: {'range': {'start': {'line': 0, 'character': 0}, 'end': p},
                                               'context': {'diagnostics': []}}, 'range.end'),
        ('velmora/shot', lambda p: {'position': p}, 'position'),
    ]
    NOT_POSITIONS = [
        ('a string', 'nonsense', ''),
        ('null', None, ''),
        ('a list', [1, 0], ''),
        ('a fraction of a line', {'line': 0.5, 'character': 0}, '.line'),
        ('a negative line', {'line': -1, 'character': 0}, '.line'),
        ('a line as a string', {'line': '1', 'character': 0}, '.line'),
        ('no character', {'line': 1}, '.character'),
        ('a character as a string', {'line': 1, 'character': '3'}, '.character'),
        ('a character of 1e300', {'line': 1, 'character': 1e300}, '.character'),
        ('a negative character', {'line': 1, 'character': -2}, '.character'),
    ]

    def setUp(self):
        self.server = Server()
        self.uri = self.server.open(make_folder(self.TEXT) / 'scenario.txt', self.TEXT)
        self.server.diagnostics(self.uri)

    def tearDown(self):
        self.server.close()

    def call(self, method, params):
        return self.server.call(method, dict(params, textDocument={'uri': self.uri}))

    def test_refused_naming_the_field(self):
        for method, params, field in self.REQUESTS:
            for name, position, part in self.NOT_POSITIONS:
                with self.subTest(method=method, position=name):
                    answer = self.call(method, params(position))
                    self.assertEqual(answer.get('error', {}).get('code'), -32602, answer)
                    self.assertIn('"%s%s"' % (field, part), answer['error']['message'])
        for line in [0.5, -1, 'three', 1e300, True]:
            with self.subTest(method='velmora/play/start', line=line):
                answer = self.call('velmora/play/start', {'line': line})
                self.assertEqual(answer['error']['code'], -32602)
                self.assertIn('"line"', answer['error']['message'])
        # Nothing was renamed on the way.
        self.assertEqual(self.call('textDocument/definition', {'position': {'line': 1, 'character': 6}})['result']
                         ['range']['start']['line'], 0)

    def test_positions_that_are(self):
        """A place past the end of its line is the line's end, and one past
        the last line is in the last, as the protocol lets a client send."""
        at_end = {'line': 1, 'character': 7}
        same_answers = [
            (at_end, {'line': 1, 'character': 8}),
            (at_end, {'line': 1, 'character': 2 ** 31 - 1}),
            (at_end, {'line': 1.0, 'character': 7.0}),
            ({'line': 4, 'character': 0}, {'line': 2 ** 31 - 1, 'character': 2 ** 31 - 1}),
            ({'line': 4, 'character': 0}, {'line': 10 ** 12, 'character': 2 ** 53 - 1}),
        ]
        for method, params, _ in self.REQUESTS:
            if method == 'velmora/shot':
                continue
            for a, b in same_answers:
                with self.subTest(method=method, a=a, b=b):
                    first, second = self.call(method, params(a)), self.call(method, params(b))
                    self.assertNotEqual(first.get('error', {}).get('code'), -32602, first)
                    self.assertEqual({k: first.get(k) for k in ('result', 'error')},
                                     {k: second.get(k) for k in ('result', 'error')})
        hover = self.call('textDocument/hover', {'position': {'line': 0, 'character': 3}})['result']
        self.assertIn('1 jump', hover['contents']['value'])
        renamed = self.call('textDocument/rename', {'position': {'line': 1, 'character': 2 ** 31 - 1}, 'newName': 'b'})
        self.assertEqual(len(renamed['result']['changes'][self.uri]), 2)
        for position in [{'line': 1, 'character': 0}, {'line': 1, 'character': 10 ** 9}, {'line': 10 ** 9, 'character': 0}]:
            with self.subTest(method='velmora/shot', position=position):
                self.assertNotIn('error', self.call('velmora/shot', {'position': position}))
        for line in [0, 3, 2 ** 31, None]:
            with self.subTest(method='velmora/play/start', line=line):
                self.assertNotIn('error', self.call('velmora/play/start', {} if line is None else {'line': line}))


class same_findings_as_the_command_line(unittest.TestCase):
    def test_diagnostics_are_the_command_lines_findings(self):
        folder = make_folder(SCRIPT)
        expected = command_line_findings(folder)
        self.assertTrue(any('絵😀.png' in f[3] for f in expected))

        def check(server, uri, length, diags):
            got = [(d['range']['start']['line'] + 1, 'error' if d['severity'] == 1 else 'warning', d['message'])
                   for d in diags]
            self.assertEqual(got, [(line, kind, words) for line, _, kind, words in expected])
            # The missing picture's name and the slot, after an emoji.
            by_words = {d['message']: span(d) for d in diags}
            name_start = length('#putChar ')
            picture = [v for k, v in by_words.items() if '絵😀.png' in k][0]
            self.assertEqual(picture, (1, name_start, name_start + length('絵😀.png')))
            slot = [v for k, v in by_words.items() if k.startswith('slot')][0]
            self.assertEqual(slot, (1, length('#putChar 絵😀.png '), length('#putChar 絵😀.png X')))
            bad = [v for k, v in by_words.items() if 'bad.png' in k][0]
            self.assertEqual(bad, (7, 6, 13))
        with_each_encoding(self, folder, SCRIPT, check)

    def test_changes_in_place(self):
        """Incremental changes across emoji and lines give the text the command line checks."""
        def check(server, uri, length, _):
            lines = SCRIPT.split('\n')
            # "X" after the emoji becomes "L"; a line with an emoji is put
            # between 3 and 4; lines 7 and 8 become one "#jump nowhere".
            x = length('#putChar 絵😀.png ')
            edits = [((1, x), (1, x + 1), 'L'),
                     ((3, length(lines[3])), (4, 0), '\n#jump 😀x\n'),
                     ((8, 0), (9, length(lines[8])), '#jump nowhere')]
            server.change(uri, [{'range': {'start': {'line': a[0], 'character': a[1]},
                                           'end': {'line': b[0], 'character': b[1]}}, 'text': t}
                                for a, b, t in edits])
            diags = server.diagnostics(uri)
            lines[1] = '#putChar 絵😀.png L'
            lines[3:4] = [lines[3], '#jump 😀x']
            lines[8:10] = ['#jump nowhere']
            expected = command_line_findings(make_folder('\n'.join(lines)))
            self.assertEqual([(d['range']['start']['line'] + 1, d['message']) for d in diags],
                             [(f[0], f[3]) for f in expected])
            self.assertTrue(any('"## 😀x"' in d['message'] for d in diags))
            self.assertFalse(any(d['message'].startswith('slot') for d in diags))
        with_each_encoding(self, make_folder(SCRIPT), SCRIPT, check)

    def test_control_characters_are_shown_escaped(self):
        """The script is untrusted: its control characters reach the editor's
        messages in the visible form that the command line shows."""
        text = '#back \x1b[2J\x1b[Hok.png\n#jump a\x1b[1A\x1b[2K\x7f\x9b\n#end\n'
        folder = make_folder(text)
        expected = command_line_findings(folder)

        def check(server, uri, length, diags):
            messages = [d['message'] for d in diags]
            self.assertEqual(messages, [f[3] for f in expected])
            self.assertIn('picture "\\u001b[2J\\u001b[Hok.png"', messages[0])
            self.assertIn('"## a\\u001b[1A\\u001b[2K\\u007f\\u009b"', messages[1])
            for message in messages:
                self.assertFalse(re.search('[\x00-\x1f\x7f-\x9f]', message), message)
            # The hovers on the picture and the label quote them in the same form.
            hover = server.at('textDocument/hover', uri, 0, length('#back ') + 1)['contents']['value']
            self.assertEqual(hover, 'the player refuses it: ' + messages[0])
            hover = server.at('textDocument/hover', uri, 1, length('#jump ') + 1)['contents']['value']
            self.assertEqual(hover, 'no label line is "## a\\u001b[1A\\u001b[2K\\u007f\\u009b"')
        with_each_encoding(self, folder, text, check)

    def test_format_characters_are_shown_escaped(self):
        """A zero-width space or a right-to-left override in a name shows in
        the editor's messages as on the command line, and Japanese and emoji
        read as they are."""
        text = '#back bg.png\u200b\n#jump \u202eabc\n#back 背景😀.png\n#end\n'
        folder = make_folder(text)
        expected = command_line_findings(folder)

        def check(server, uri, length, diags):
            messages = [d['message'] for d in diags]
            self.assertEqual(messages, [f[3] for f in expected])
            self.assertIn('picture "bg.png\\u200b"', messages[0])
            self.assertIn('"## \\u202eabc"', messages[1])
            self.assertIn('picture "背景😀.png"', messages[2])
            for message in messages:
                self.assertFalse(any(unicodedata.category(c) == 'Cf' for c in message), message)
            hover = server.at('textDocument/hover', uri, 1, length('#jump ') + 1)['contents']['value']
            self.assertEqual(hover, 'no label line is "## \\u202eabc"')
        with_each_encoding(self, folder, text, check)

    def test_no_quick_fix_leads_to_a_device_name(self):
        """A file named as a Windows device opens on no Windows; a name that
        differs from it only in case gets the warning, never a rename to it.
        A backslash gets the name with "/" in its place."""
        text = '#back AUX.PNG\n#back pics\\bg.png\n#back nul.png\n#end\n'
        folder = make_folder(text)
        (folder / 'aux.png').write_bytes(png(2, 2))

        def check(server, uri, length, diags):
            self.assertEqual([d['message'] for d in diags], [f[3] for f in command_line_findings(folder)])
            answer = server.request('textDocument/codeAction', {
                'textDocument': {'uri': uri}, 'range': {'start': {'line': 0, 'character': 0},
                                                        'end': {'line': 3, 'character': 0}},
                'context': {'diagnostics': []}})
            self.assertEqual([a['edit']['changes'][uri][0]['newText'] for a in answer], ['pics/bg.png'])
            devices = [d['message'] for d in diags if 'for the device' in d['message']]
            self.assertEqual(len(devices), 2, devices)
        with_each_encoding(self, folder, text, check)

    def test_a_fixing_change_leaves_no_diagnostics(self):
        text = 'こんにちは😀\n#back 絵😀.png\n#end\n'

        def check(server, uri, length, diags):
            self.assertEqual(len(diags), 1)
            server.change(uri, [{'range': {'start': {'line': 1, 'character': 6},
                                           'end': {'line': 1, 'character': 6 + length('絵😀.png')}},
                                 'text': 'good.png'}])
            self.assertEqual(server.diagnostics(uri), [])
            # A whole-text change and a close.
            server.change(uri, [{'text': '#jump\n'}], version=3)
            self.assertEqual(len(server.diagnostics(uri)), 2)
            server.notify('textDocument/didClose', {'textDocument': {'uri': uri}})
            self.assertEqual(server.diagnostics(uri), [])
        with_each_encoding(self, make_folder(text), text, check)


class labels(unittest.TestCase):
    """Definition, references, rename and the outline, on SCRIPT's labels."""

    def run_with_each_encoding(self, check):
        with_each_encoding(self, make_folder(SCRIPT), SCRIPT,
                           lambda server, uri, length, _: check(server, uri, length))

    def test_definition(self):
        def check(server, uri, length):
            name = (2, length('## '), length('## 公園😀'))
            # On the jump's name, at its start and on the emoji's end; on the choice's label.
            for line, character in [(9, length('#jump ')), (9, length('#jump 公園😀')),
                                    (4, length('#branch 1 行く 公'))]:
                found = server.at('textDocument/definition', uri, line, character)
                self.assertEqual((found['uri'], span(found)), (uri, name), (line, character))
            end = server.at('textDocument/definition', uri, 5, length('#branch 2 戻る e'))
            self.assertEqual(span(end), (6, 3, 6))
            # Not on a name: on the keyword, on a caption, on text.
            self.assertIsNone(server.at('textDocument/definition', uri, 9, 2))
            self.assertIsNone(server.at('textDocument/definition', uri, 4, length('#branch 1 行')))
            self.assertIsNone(server.at('textDocument/definition', uri, 3, 1))
        self.run_with_each_encoding(check)

    def test_references(self):
        def check(server, uri, length):
            uses = [(4, length('#branch 1 行く '), length('#branch 1 行く 公園😀')),
                    (9, length('#jump '), length('#jump 公園😀'))]
            label = (2, length('## '), length('## 公園😀'))
            for line, character in [(2, length('## 公')), (9, length('#jump 公'))]:
                with_label = server.at('textDocument/references', uri, line, character,
                                       context={'includeDeclaration': True})
                self.assertEqual(sorted(span(r) for r in with_label), [label] + uses)
                without = server.at('textDocument/references', uri, line, character,
                                    context={'includeDeclaration': False})
                self.assertEqual(sorted(span(r) for r in without), uses)
            unused = server.at('textDocument/references', uri, 10, 4, context={'includeDeclaration': False})
            self.assertEqual(unused, [])
        self.run_with_each_encoding(check)

    def test_rename(self):
        def check(server, uri, length):
            prepared = server.at('textDocument/prepareRename', uri, 9, length('#jump 公'))
            self.assertEqual(span(prepared), (9, length('#jump '), length('#jump 公園😀')))
            self.assertEqual(prepared['placeholder'], '公園😀')
            self.assertIsNone(server.at('textDocument/prepareRename', uri, 3, 2))
            edit = server.at('textDocument/rename', uri, 2, length('## 公'), newName='広場')
            edits = edit['changes'][uri]
            self.assertEqual(sorted((span(e), e['newText']) for e in edits), [
                ((2, length('## '), length('## 公園😀')), '広場'),
                ((4, length('#branch 1 行く '), length('#branch 1 行く 公園😀')), '広場'),
                ((9, length('#jump '), length('#jump 公園😀')), '広場')])
            # "end" is named by line 5 only; "#jmup end" is no jump.
            edits = server.at('textDocument/rename', uri, 6, 4, newName='fin')['changes'][uri]
            self.assertEqual(sorted(span(e)[0] for e in edits), [5, 6])
            for new_name, words in [('a b', 'space'), ('', 'empty'), ('\u3000a', 'white space'),
                                    ('a\\nb', '\\n'), ('a\nb', 'line break'), ('unused', 'line 11')]:
                with self.subTest(new_name=new_name):
                    answer = server.call('textDocument/rename', {
                        'textDocument': {'uri': uri}, 'position': {'line': 9, 'character': 7},
                        'newName': new_name})
                    self.assertIn('error', answer)
                    self.assertIn(words, answer['error']['message'])
        self.run_with_each_encoding(check)

    def test_outline(self):
        def check(server, uri, length):
            symbols = server.request('textDocument/documentSymbol', {'textDocument': {'uri': uri}})
            self.assertEqual([(s['name'], span({'range': s['selectionRange']})) for s in symbols],
                             [('公園😀', (2, 3, length('## 公園😀'))), ('end', (6, 3, 6)), ('unused', (10, 3, 9))])
        self.run_with_each_encoding(check)


class completion_hover_actions(unittest.TestCase):
    TEXT = '\n'.join([
        '#',                       # 0
        '#jump ',                  # 1
        '#branch 1 はい ',          # 2
        '#back ',                  # 3
        '#putChar good.png ',      # 4
        '## 公園😀',               # 5
        '## end',                  # 6
        '長' * 400,                # 7
        '一行目\\n二行目\\n三行目',  # 8
        '#back good.png',          # 9
        '#back bad.png',           # 10
        '#jmup end',               # 11
        '#putChar good.png l',     # 12
        '#jump 公園😀',            # 13
        '#end',                    # 14
        '## lost',                 # 15
    ]) + '\n'

    def setUp(self):
        self.folder = make_folder(self.TEXT)
        self.server = Server()
        self.uri = self.server.open(self.folder / 'scenario.txt', self.TEXT)
        self.diagnostics = self.server.diagnostics(self.uri)

    def tearDown(self):
        self.server.close()

    def labels_at(self, line, character):
        items = self.server.at('textDocument/completion', self.uri, line, character)
        if isinstance(items, dict):
            items = items['items']
        return [i['label'] for i in items], items

    def test_completion(self):
        lines = self.TEXT.split('\n')
        for line, expected in [(0, ['#back', '#putChar', '#branch', '#jump', '#end']), (1, ['公園😀', 'end', 'lost']),
                               (2, ['公園😀', 'end', 'lost']), (3, ['good.png']), (4, ['L', 'C', 'R'])]:
            with self.subTest(line=line):
                names, items = self.labels_at(line, utf16_length(lines[line]))
                self.assertEqual(names, expected)
                start = len(lines[line]) if line else 0
                self.assertEqual(span(items[0]['textEdit']), (line, start, utf16_length(lines[line])))
        # In the middle of a name, the whole field is replaced.
        names, items = self.labels_at(13, utf16_length('#jump 公'))
        self.assertEqual(span(items[0]['textEdit']), (13, 6, utf16_length(lines[13])))
        # Nothing on a text line or in a caption.
        self.assertEqual(self.labels_at(7, 3)[0], [])
        self.assertEqual(self.labels_at(2, utf16_length('#branch 1 は'))[0], [])

    def test_completion_leaves_out_names_no_field_holds(self):
        # A space cuts fields; a line break or a control character cannot be
        # typed into one; "\\n" in a field is a line break; white space at the
        # end of a line is trimmed, so a last field cannot end with it.
        for name in ['two words.png', 'tab\there.png', 'bell\x07.png', 'line\nbreak.png', 'del\x7f.png',
                     'next\x85line.png', 'back\\nslash.png', 'end\u3000', 'wide\u3000space.png']:
            (self.folder / name).write_bytes(png(2, 2))
        for line, expected in [(3, ['good.png', 'wide\u3000space.png']),
                               (4, ['end\u3000', 'good.png', 'wide\u3000space.png'])]:
            with self.subTest(line=line):
                names, _ = self.labels_at(line, utf16_length('#putChar ' if line == 4 else '#back '))
                self.assertEqual(sorted(names), expected)

    def hover(self, line, character):
        answer = self.server.at('textDocument/hover', self.uri, line, character)
        return answer and answer['contents']['value']

    def test_hover(self):
        for (line, character), words in [
                ((5, 4), '1 jump and 0 choices lead to it'),
                ((13, 7), 'label "公園😀" on line 6'),
                ((6, 4), '0 jumps and 0 choices'),
                ((9, 8), 'PNG picture, 8 × 6 pixels'),
                ((10, 8), 'the player refuses it: picture "bad.png"'),
                ((7, 10), "needs more than the message box's 5 lines"),
                ((8, 2), "fills 3 of the message box's 5 lines")]:
            with self.subTest(line=line):
                self.assertIn(words, self.hover(line, character))
        self.assertIn('a path from the top reaches it', self.hover(5, 4))
        self.assertIn('no path from the top reaches it', self.hover(15, 4))
        self.assertIsNone(self.hover(9, 2))

    def test_quick_fixes(self):
        fixes = [d for d in self.diagnostics if d.get('data', {}).get('fix')]
        self.assertTrue(fixes, 'no diagnostic carries a replacement word')
        answer = self.server.request('textDocument/codeAction', {
            'textDocument': {'uri': self.uri}, 'range': {'start': {'line': 11, 'character': 0},
                                                         'end': {'line': 12, 'character': 30}},
            'context': {'diagnostics': []}})
        replaced = sorted((span(a['edit']['changes'][self.uri][0]), a['edit']['changes'][self.uri][0]['newText'])
                          for a in answer)
        self.assertEqual(replaced, [((11, 0, 5), '#jump'), ((12, 18, 19), 'L')])


class languages(unittest.TestCase):
    """The editor's locale, or else the system's, chooses the language of
    every text; places, severities and fixes stay the same."""
    TEXT = '#jmup 公園\n## 公園\n#jump 公演\n#end\n'

    def answers(self, locale, system):
        server = Server(locale=locale, env=environment(system))
        try:
            folder = make_folder(self.TEXT)
            uri = server.open(folder / 'scenario.txt', self.TEXT)
            diagnostics = server.diagnostics(uri)
            hover = server.at('textDocument/hover', uri, 1, 4)['contents']['value']
            actions = server.request('textDocument/codeAction', {
                'textDocument': {'uri': uri}, 'range': {'start': {'line': 0, 'character': 0},
                                                         'end': {'line': 3, 'character': 0}},
                'context': {'diagnostics': []}})
            refusal = server.call('textDocument/rename', {'textDocument': {'uri': uri},
                                                          'position': {'line': 1, 'character': 4},
                                                          'newName': 'two words'})['error']
            unknown = server.call('velmora/nothing', {})['error']
            return diagnostics, hover, actions, [refusal, unknown]
        finally:
            server.close()

    def test_each_locale(self):
        english = self.answers('en', 'C.UTF-8')
        self.assertEqual(len(english[0]), 2)
        self.assertEqual(len(english[2]), 2)
        for locale, system, japanese in [('ja', 'C.UTF-8', True), ('ja-JP', 'en_US.UTF-8', True),
                                         ('en', 'ja_JP.UTF-8', False), (None, 'ja_JP.UTF-8', True),
                                         (None, 'C.UTF-8', False)]:
            with self.subTest(locale=locale, system=system):
                diagnostics, hover, actions, errors = self.answers(locale, system)
                self.assertEqual([(span(d), d['severity'], d.get('data')) for d in diagnostics],
                                 [(span(d), d['severity'], d.get('data')) for d in english[0]])
                self.assertEqual([list(a['edit']['changes'].values()) for a in actions],
                                 [list(a['edit']['changes'].values()) for a in english[2]])
                self.assertEqual([e['code'] for e in errors], [e['code'] for e in english[3]])
                texts = ([d['message'] for d in diagnostics] + [hover] + [a['title'] for a in actions]
                         + [e['message'] for e in errors])
                english_texts = ([d['message'] for d in english[0]] + [english[1]]
                                 + [a['title'] for a in english[2]] + [e['message'] for e in english[3]])
                for text, in_english in zip(texts, english_texts):
                    if japanese:
                        self.assertTrue(holds_japanese(text) and text != in_english, (text, in_english))
                    else:
                        self.assertEqual(text, in_english)
                # Names from the script stay as it spells them.
                self.assertIn('公演', diagnostics[1]['message'])
                self.assertIn('#jump', actions[0]['title'] + actions[1]['title'])


def range_change(start, end, text):
    return {'range': {'start': {'line': start[0], 'character': start[1]},
                      'end': {'line': end[0], 'character': end[1]}}, 'text': text}


def findings_of_diagnostics(diags):
    return [(d['range']['start']['line'] + 1, 'error' if d['severity'] == 1 else 'warning', d['message'])
            for d in diags]


class many_edits(unittest.TestCase):
    """What the server keeps between edits (the rows of the text lines, the
    labels) never makes its answer differ from a fresh check of the same text."""

    @staticmethod
    def random_line(rng):
        name = 'place%d' % rng.randrange(4)
        return rng.choice([
            # Text on either side of what the message box holds.
            'あ' * rng.randrange(200, 250),
            'あ' * rng.randrange(100, 125) + '\\n' + 'い' * rng.randrange(80, 120),
            '## ' + name,
            '#jump ' + name,
            '#jump ' + name + 'x',
            '#branch 1 go ' + name + ' n',
            '#end',
            # Findings of the line's own text: a keyword in the wrong case, a
            # missing picture, and an invisible character that the first line
            # words as a byte-order mark.
            '#Jump ' + name,
            '#back ' + name + '.png',
            '\ufeff#end',
        ])

    def test_edits_above_what_depends_on_other_lines(self):
        # Each: the text, then edits (line, character, line, character, new
        # text) made one after the other above the line whose findings
        # depend on other lines, so that the line itself is not read again.
        cases = [
            # A label line moved below another of its name, which takes its
            # place: it is no longer the one jumps find.
            ('x\n## b\n#jump b\n#end\n', [(0, 0, 0, 0, 'y\n## b\n')]),
            # A jump whose label comes and goes.
            ('x\n#jump far\n#end\n## far\n', [(0, 0, 0, 1, '## fat'), (0, 0, 0, 6, 'x')]),
        ]
        for text, edits in cases:
            with self.subTest(text=text):
                folder = make_folder(text)
                server = Server(['utf-16'])
                try:
                    uri = server.open(folder / 'scenario.txt', text)
                    server.diagnostics(uri)
                    for version, (l1, c1, l2, c2, new) in enumerate(edits, 2):
                        server.change(uri, [range_change((l1, c1), (l2, c2), new)], version)
                        got = findings_of_diagnostics(server.diagnostics(uri))
                        lines = text.split('\n')
                        text = '\n'.join(lines[:l1] + [lines[l1][:c1] + new + lines[l2][c2:]] + lines[l2 + 1:])
                        (folder / 'scenario.txt').write_bytes(text.encode('utf-8'))
                        expected = [(line, kind, words) for line, _, kind, words in command_line_findings(folder)]
                        self.assertEqual(got, expected, 'after edit %d' % (version - 1))
                finally:
                    server.close()

    def test_each_edit_is_checked_as_a_fresh_check(self):
        rng = __import__('random').Random(21)
        lines = [self.random_line(rng) for _ in range(30)]
        folder = make_folder('')
        server = Server(['utf-16'])
        try:
            uri = server.open(folder / 'scenario.txt', '\n'.join(lines) + '\n')
            server.diagnostics(uri)
            for version in range(2, 42):
                k = rng.randrange(len(lines))
                what = rng.randrange(4)
                if what == 0:  # a line inserted
                    new = self.random_line(rng)
                    change = range_change((k, 0), (k, 0), new + '\n')
                    lines.insert(k, new)
                elif what == 1 and len(lines) > 5:  # a line deleted
                    change = range_change((k, 0), (k + 1, 0), '')
                    del lines[k]
                elif what == 2:  # a few characters added or taken off the end
                    cut = len(lines[k]) - rng.randrange(min(len(lines[k]), 4) + 1)
                    added = rng.choice(['', 'あ', 'ああ', 'x'])
                    change = range_change((k, cut), (k, len(lines[k])), added)
                    lines[k] = lines[k][:cut] + added
                else:  # a line replaced
                    new = self.random_line(rng)
                    change = range_change((k, 0), (k, len(lines[k])), new)
                    lines[k] = new
                server.change(uri, [change], version)
                got = findings_of_diagnostics(server.diagnostics(uri))
                (folder / 'scenario.txt').write_bytes(('\n'.join(lines) + '\n').encode('utf-8'))
                expected = [(line, kind, words) for line, _, kind, words in command_line_findings(folder)]
                self.assertEqual(got, expected, 'after edit %d' % version)
        finally:
            server.close()


class saved_with_a_byte_order_mark(unittest.TestCase):
    """Editors hide a file's byte-order mark and send the text without it; the
    player reads the mark as a character of the first line."""

    TEXT = '#jump top\nlost\n## top\nこんにちは\n#end\n'
    MARK = b'\xef\xbb\xbf'

    def test_findings_of_the_file_as_saved(self):
        for encoding, length in ENCODINGS:
            with self.subTest(encoding=encoding):
                folder = make_folder(self.TEXT)
                saved = folder / 'scenario.txt'
                saved.write_bytes(self.MARK + self.TEXT.encode('utf-8'))
                expected = command_line_findings(folder)
                self.assertTrue(any('byte-order mark' in f[3] for f in expected), expected)
                server = Server([encoding])
                try:
                    uri = server.open(saved, self.TEXT)
                    diags = server.diagnostics(uri)
                    self.assertEqual(findings_of_diagnostics(diags), [(f[0], f[2], f[3]) for f in expected])
                    # The first line's finding covers the text the editor has.
                    first = [span(d) for d in diags if d['range']['start']['line'] == 0]
                    self.assertEqual(first, [(0, 0, length('#jump top'))])

                    # An edit on the first line lands after the mark.
                    server.change(uri, [range_change((0, length('#jump ')), (0, length('#jump top')), '公園')])
                    edited = '#jump 公園\nlost\n## top\nこんにちは\n#end\n'
                    saved.write_bytes(self.MARK + edited.encode('utf-8'))
                    expected = command_line_findings(folder)
                    diags = server.diagnostics(uri)
                    self.assertEqual(findings_of_diagnostics(diags), [(f[0], f[2], f[3]) for f in expected])
                    self.assertIn((0, 0, length('#jump 公園')), [span(d) for d in diags])

                    # Saved again without the mark: the findings follow the file.
                    saved.write_bytes(edited.encode('utf-8'))
                    server.notify('textDocument/didSave', {'textDocument': {'uri': uri}})
                    expected = command_line_findings(folder)
                    self.assertFalse(any('byte-order mark' in f[3] for f in expected), expected)
                    self.assertEqual(findings_of_diagnostics(server.diagnostics(uri)),
                                     [(f[0], f[2], f[3]) for f in expected])
                finally:
                    server.close()

    def test_a_mark_the_editor_sends_is_not_doubled(self):
        folder = make_folder(self.TEXT)
        saved = folder / 'scenario.txt'
        saved.write_bytes(self.MARK + self.TEXT.encode('utf-8'))
        expected = command_line_findings(folder)
        server = Server()
        try:
            uri = server.open(saved, '\ufeff' + self.TEXT)
            diags = server.diagnostics(uri)
            self.assertEqual(findings_of_diagnostics(diags), [(f[0], f[2], f[3]) for f in expected])
            self.assertEqual([span(d) for d in diags if d['range']['start']['line'] == 0],
                             [(0, 0, utf16_length('\ufeff#jump top'))])
        finally:
            server.close()


class pictures_come_and_go(unittest.TestCase):
    """A picture added, changed or taken away beside the script is seen
    without an edit to the script."""

    TEXT = '#back red.png\nこんにちは\n#end\n'

    @staticmethod
    def put(path, data):
        """Writes a file whole, so that the server never sees half of it."""
        part = path.with_name(path.name + '.part')
        part.write_bytes(data)
        os.replace(part, path)

    def picture_errors(self, diags):
        return [d['message'] for d in diags if d['severity'] == 1 and 'red.png' in d['message']]

    def test_seen_by_the_server_when_the_editor_watches_nothing(self):
        folder = make_folder(self.TEXT)
        server = Server()
        try:
            uri = server.open(folder / 'scenario.txt', self.TEXT)
            self.assertTrue(self.picture_errors(server.diagnostics(uri)))
            self.put(folder / 'red.png', png(4, 4))
            self.assertEqual(server.diagnostics(uri), [])
            self.put(folder / 'red.png', b'no longer a picture')
            self.assertTrue(self.picture_errors(server.diagnostics(uri)))
        finally:
            server.close()

    def test_watched_by_the_editor_and_on_save(self):
        folder = make_folder(self.TEXT)
        server = Server(workspace={'didChangeWatchedFiles': {'dynamicRegistration': True}})
        try:
            asked = server.next_message('client/registerCapability')
            server.send({'id': asked['id'], 'result': None})
            [registration] = asked['params']['registrations']
            self.assertEqual(registration['method'], 'workspace/didChangeWatchedFiles')
            globs = [w['globPattern'] for w in registration['registerOptions']['watchers']]
            self.assertTrue(all(isinstance(g, str) for g in globs), globs)

            uri = server.open(folder / 'scenario.txt', self.TEXT)
            self.assertTrue(self.picture_errors(server.diagnostics(uri)))
            red = folder / 'red.png'
            self.put(red, png(4, 4))
            server.notify('workspace/didChangeWatchedFiles', {'changes': [{'uri': red.as_uri(), 'type': 1}]})
            self.assertEqual(server.diagnostics(uri), [])
            # A save checks again too.
            red.unlink()
            server.notify('textDocument/didSave', {'textDocument': {'uri': uri}})
            self.assertTrue(self.picture_errors(server.diagnostics(uri)))
            self.assertEqual(server.shut_down(), 0)
        finally:
            server.close()


    def watching_server(self):
        """A server for a client that watches files, with the watchers it asked for."""
        server = Server(workspace={'didChangeWatchedFiles': {'dynamicRegistration': True}})
        asked = server.next_message('client/registerCapability')
        server.send({'id': asked['id'], 'result': None})
        [registration] = asked['params']['registrations']
        return server, [w['globPattern'] for w in registration['registerOptions']['watchers']]

    def test_a_rewrite_that_keeps_size_and_time(self):
        """Bytes of the same length with the old time put back (as cp -p, tar
        and unzip leave them): the editor's notice or a save is what tells."""
        folder = make_folder(self.TEXT)
        red = folder / 'red.png'
        good = png(4, 4)
        damaged = good[:40] + bytes(len(good) - 40)
        red.write_bytes(good)
        then = red.stat()
        server, _ = self.watching_server()
        try:
            uri = server.open(folder / 'scenario.txt', self.TEXT)
            self.assertEqual(server.diagnostics(uri), [])
            for data, tell, broken in [
                    (damaged, lambda: server.notify('workspace/didChangeWatchedFiles',
                                                    {'changes': [{'uri': red.as_uri(), 'type': 2}]}), True),
                    (good, lambda: server.notify('textDocument/didSave', {'textDocument': {'uri': uri}}), False),
                    (damaged, lambda: server.notify('textDocument/didSave', {'textDocument': {'uri': uri}}), True)]:
                red.write_bytes(data)
                os.utime(red, ns=(then.st_atime_ns, then.st_mtime_ns))
                tell()
                self.assertEqual(bool(self.picture_errors(server.diagnostics(uri))), broken)
        finally:
            server.close()

    def test_a_storm_of_notices_is_taken_in_once(self):
        """Thousands of notices of one picture, as a watcher sends them when a
        tool rewrites a file many times, are checked and published as one."""
        folder = make_folder(self.TEXT)
        red = folder / 'red.png'
        red.write_bytes(png(4, 4))
        server, _ = self.watching_server()
        try:
            uri = server.open(folder / 'scenario.txt', self.TEXT)
            self.assertEqual(server.diagnostics(uri), [])
            red.write_bytes(b'no longer a picture')
            notice = framed({'method': 'workspace/didChangeWatchedFiles',
                             'params': {'changes': [{'uri': red.as_uri(), 'type': 2}]}})
            notices = 5000
            # The edit after them is in the same burst: its finding shows in
            # the first diagnostics after the notices, with the picture's.
            edit = framed({'method': 'textDocument/didChange', 'params': {
                'textDocument': {'uri': uri, 'version': 2},
                'contentChanges': [{'range': {'start': {'line': 2, 'character': 0}, 'end': {'line': 2, 'character': 0}},
                                    'text': '#jump nowhere\n'}]}})
            server.write_raw(notice * notices + edit)
            published = [server.diagnostics(uri)]
            while not any('nowhere' in d['message'] for d in published[-1]):
                published.append(server.diagnostics(uri))
            self.assertEqual(len(published), 1, [len(d) for d in published])
            self.assertTrue(self.picture_errors(published[-1]))
        finally:
            server.close()

    def test_any_name_is_watched(self):
        """The player reads a picture by its content, whatever its name: the
        client is asked to watch names of any case and extension, and the
        server looks itself too, as a client's watcher may miss them."""
        text = '#back BG.PNG\n#putChar 背景 L\n#putChar sub/Face.Gif R\n#end\n'
        folder = make_folder(text)
        server, globs = self.watching_server()
        try:
            for name in ['BG.PNG', '背景', 'sub/Face.Gif', 'red.png']:
                self.assertTrue(any(glob_matches(g, str(folder / name)) for g in globs), (name, globs))
            uri = server.open(folder / 'scenario.txt', text)
            self.assertEqual(len([d for d in server.diagnostics(uri) if d['severity'] == 1]), 3)
            (folder / 'sub').mkdir()
            for name in ['BG.PNG', '背景', 'sub/Face.Gif']:
                self.put(folder / name, png(4, 4))
            # No notice comes: the server sees them itself.
            self.assertEqual(server.diagnostics(uri), [])
        finally:
            server.close()


def glob_matches(glob, path):
    """Whether a watcher's glob takes `path`, as VS Code matches one: case
    counts, "**" crosses folders, "*" and "?" do not, {a,b} is either."""
    pattern = ''
    i = 0
    while i < len(glob):
        if glob.startswith('**/', i):
            pattern += '(?:.*/)?'
            i += 3
        elif glob.startswith('**', i):
            pattern += '.*'
            i += 2
        elif glob[i] == '*':
            pattern += '[^/]*'
            i += 1
        elif glob[i] == '?':
            pattern += '[^/]'
            i += 1
        elif glob[i] == '{':
            end = glob.index('}', i)
            pattern += '(?:' + '|'.join(re.escape(p) for p in glob[i + 1:end].split(',')) + ')'
            i = end + 1
        else:
            pattern += re.escape(glob[i])
            i += 1
    return re.fullmatch('(?:.*/)?' + pattern if not glob.startswith('/') else pattern, path) is not None


class saved_in_another_encoding(unittest.TestCase):
    """An editor decodes a file saved as UTF-16 or Shift-JIS and sends good
    text; the player refuses the file. The server gives the command line's
    finding for the file as saved, on open and on save."""

    TEXT = '#back good.png\nこんにちは、世界。\n#end\n'
    SAVED = [
        ('UTF-16 LE', lambda t: b'\xff\xfe' + t.encode('utf-16-le'), 'saved as UTF-16 LE, by its byte-order mark'),
        ('UTF-16 BE', lambda t: b'\xfe\xff' + t.encode('utf-16-be'), 'saved as UTF-16 BE, by its byte-order mark'),
        ('Shift-JIS', lambda t: t.encode('cp932'), 'seems to be saved as Shift-JIS, by its bytes'),
    ]

    def the_command_lines(self, folder, diagnostics):
        self.assertEqual(findings_of_diagnostics(diagnostics), [(f[0], f[2], f[3]) for f in command_line_findings(folder)])

    def test_on_open_and_on_save(self):
        for name, encode, words in self.SAVED:
            with self.subTest(name):
                folder = make_folder(self.TEXT)
                path = folder / 'scenario.txt'
                path.write_bytes(encode(self.TEXT))
                server = Server()
                try:
                    uri = server.open(path, self.TEXT)
                    [diag] = server.diagnostics(uri)
                    self.assertEqual(diag['severity'], 1)
                    self.assertIn(words, diag['message'])
                    self.assertIn('must be saved as UTF-8', diag['message'])
                    self.the_command_lines(folder, [diag])
                    # Saved as UTF-8, the text is checked; saved as before, refused again.
                    for data, refused in [(self.TEXT.encode('utf-8'), False), (encode(self.TEXT), True),
                                          (b'\xef\xbb\xbf' + self.TEXT.encode('utf-8'), False)]:
                        path.write_bytes(data)
                        server.notify('textDocument/didSave', {'textDocument': {'uri': uri}})
                        diagnostics = server.diagnostics(uri)
                        self.assertEqual(any(words in d['message'] for d in diagnostics), refused, diagnostics)
                        self.the_command_lines(folder, diagnostics)
                    self.assertEqual(server.shut_down(), 0)
                finally:
                    server.close()


    def test_a_file_larger_than_memory(self):
        """A sparse file of 1 TiB, where the system refuses to promise that much."""
        policy = Path('/proc/sys/vm/overcommit_memory')
        if not policy.exists() or policy.read_text().strip() == '1':
            self.skipTest('this system promises any amount of memory')
        folder = make_folder(self.TEXT)
        path = folder / 'scenario.txt'
        with open(path, 'r+b') as f:
            f.truncate(1 << 40)
        server = Server()
        try:
            uri = server.open(path, self.TEXT)
            [diag] = server.diagnostics(uri)
            self.assertIn("more than this computer's memory can hold", diag['message'])
            self.the_command_lines(folder, [diag])
            self.assertEqual(server.shut_down(), 0)
        finally:
            server.close()
            path.unlink()


class text_that_is_not_utf8(unittest.TestCase):
    """Bytes that are not UTF-8 from the client: each counts as one character,
    whatever the position unit, and later edits land where they are aimed."""

    def test_edits_land_in_place(self):
        for encoding, _ in ENCODINGS:
            with self.subTest(encoding=encoding):
                server = Server([encoding])
                try:
                    folder = make_folder('')
                    uri = server.open_bytes(folder / 'scenario.txt', b'#jump a\nx\xff\xe3\x81y\n#end\n')
                    [diag] = server.diagnostics(uri)
                    self.assertIn('invalid UTF-8', diag['message'])
                    self.assertEqual(diag['range']['start']['line'], 1)
                    # The three bad bytes are three characters; then a line below them.
                    server.change(uri, [range_change((1, 1), (1, 4), 'ー'), range_change((2, 0), (2, 4), '## a')])
                    expected = '#jump a\nxーy\n## a\n'
                    diags = server.diagnostics(uri)
                    (folder / 'scenario.txt').write_text(expected, 'utf-8')
                    self.assertEqual(findings_of_diagnostics(diags),
                                     [(f[0], f[2], f[3]) for f in command_line_findings(folder)])
                    self.assertTrue(diags)
                finally:
                    server.close()

    def test_hover_on_a_label(self):
        # The player refuses the file: no line of it is reached.
        server = Server()
        try:
            uri = server.open_bytes(make_folder('') / 'scenario.txt', b'## a\n#jump a\nx\xff\n#end\n')
            answer = server.at('textDocument/hover', uri, 0, 3)
            self.assertIn('no path from the top reaches it', answer['contents']['value'])
        finally:
            server.close()



def png_pixels(data):
    """(width, height, rows) of a PNG of 8-bit samples, not interlaced, its
    rows unfiltered: the pixels themselves, whatever the encoder chose."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    at, idat, head = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            head = struct.unpack('>IIBBBBB', chunk)
        elif kind == b'IDAT':
            idat += chunk
        at += 12 + length
    width, height, depth, colour, _, _, interlace = head
    assert depth == 8 and interlace == 0, head
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(row))
        previous = row
    if channels == 3:  # as RGBA, so that an opaque picture saved either way compares equal
        rows = [b''.join(r[i:i + 3] + b'\xff' for i in range(0, len(r), 3)) for r in rows]
    return width, height, rows


class views_of_the_open_text(unittest.TestCase):
    """velmora/shot and velmora/map answer from the text the editor has open,
    which is not the file on disk, as --shot and --map answer for it saved."""

    TEXT = '\n'.join([
        '#back good.png',               # 0
        'はじめまして。',                # 1
        '#putChar good.png L',          # 2
        'お茶にしますか？',              # 3
        '#branch 1 お茶にする tea more', # 4
        '#branch 2 やめる end n',        # 5
        '## tea',                       # 6
        '緑茶です。\\n熱いですよ。',      # 7
        '#jump end',                    # 8
        '## end',                       # 9
        'さようなら。',                  # 10
        '#end',                         # 11
        '## lost',                      # 12
        'no path reaches this',         # 13
    ]) + '\n'

    def setUp(self):
        # On disk, something else: the views must come from the open text.
        self.folder = make_folder('#back good.png\nold text\n')
        self.saved = make_folder(self.TEXT)
        self.server = Server()
        self.uri = self.server.open(self.folder / 'scenario.txt', self.TEXT)
        self.server.diagnostics(self.uri)

    def tearDown(self):
        self.server.close()

    def command_line_shot(self, line):
        """--shot of 0-based `line` of the saved text: (PNG bytes, None) or (None, the words after the file name)."""
        out = self.saved / 'shot.png'
        if out.exists():
            out.unlink()
        run = subprocess.run([CHECK, '--shot', str(line + 1), '-o', str(out), str(self.saved)],
                             capture_output=True, timeout=WAIT * 3)
        if run.returncode == 0:
            return out.read_bytes(), None
        prefix = str(self.saved / 'scenario.txt') + ':'
        words = run.stderr.decode('utf-8').strip()
        self.assertTrue(words.startswith(prefix), words)
        return None, words[len(prefix):]

    def shot(self, line):
        return self.server.at('velmora/shot', self.uri, line, 0)

    def test_announced(self):
        self.assertEqual(self.server.capabilities['experimental'],
                         {'velmora/shot': True, 'velmora/map': True, 'velmora/play': True})

    def test_shots_equal_the_command_lines(self):
        # line: the presses that reach it, as (pressed line, caption); None for the message box
        cases = {
            1: [None],
            3: [None, None],
            5: [None, None, None],
            7: [None, None, None, (4, 'お茶にする')],
            10: [None, None, None, (5, 'やめる')],
            11: [None, None, None, (5, 'やめる'), None],
        }
        for line, presses in cases.items():
            with self.subTest(line=line):
                answer = self.shot(line)
                expected, why = self.command_line_shot(line)
                self.assertIsNone(why)
                self.assertEqual(answer['line'], line)
                image = base64.b64decode(answer['image'])
                width, height, rows = png_pixels(image)
                self.assertEqual((answer['width'], answer['height']), (width, height))
                self.assertEqual((width, height, rows), png_pixels(expected))
                self.assertEqual([None if i['line'] < 0 else (i['line'], i['caption']) for i in answer['inputs']],
                                 presses)
        # The shots differ where the window does.
        self.assertNotEqual(png_pixels(base64.b64decode(self.shot(1)['image'])),
                            png_pixels(base64.b64decode(self.shot(3)['image'])))

    def test_lines_no_play_stops_at_say_why_as_the_command_line_does(self):
        for line in [0, 6, 13, 40]:
            with self.subTest(line=line):
                answer = self.shot(line)
                self.assertNotIn('image', answer)
                self.assertEqual(answer['reason'], self.command_line_shot(line)[1])

    def test_map_is_the_command_lines(self):
        answer = self.server.request('velmora/map', {'textDocument': {'uri': self.uri}})
        run = subprocess.run([CHECK, '--map', str(self.saved)], capture_output=True, timeout=WAIT * 3)
        self.assertEqual(answer['dot'], run.stdout.decode('utf-8'))
        nodes = {n['id']: n for n in answer['nodes']}
        for node in nodes.values():
            self.assertIn('%s ' % json.dumps(node['id'], ensure_ascii=False), answer['dot'])
        lines = {(n['kind'], n['line'], n['reached']) for n in answer['nodes']}
        self.assertLessEqual({('start', -1, True), ('scene', 6, True), ('scene', 9, True), ('end', 11, True),
                              ('scene', 12, False)}, lines)
        # Where each scene's lines end, so that an editor finds the scene of a line without a rule of its own.
        spans = {(n['kind'], n['line'], n['end']) for n in answer['nodes'] if n['kind'] in ('start', 'scene')}
        self.assertEqual({('start', -1, 6), ('scene', 6, 9), ('scene', 9, 12), ('scene', 12, 15)}, spans)

    def test_map_around_a_label_is_the_command_lines(self):
        for label in ['tea', 'end', 'lost']:
            with self.subTest(label=label):
                answer = self.server.request('velmora/map', {'textDocument': {'uri': self.uri}, 'label': label})
                run = subprocess.run([CHECK, '--map=' + label, str(self.saved)], capture_output=True,
                                     timeout=WAIT * 3)
                self.assertEqual(answer['dot'], run.stdout.decode('utf-8'))
                ids = sorted(n['id'] for n in answer['nodes'])
                self.assertEqual(ids, sorted(re.findall(r'^  "([^"]*)" \[label', answer['dot'], re.M)))
        answer = self.server.request('velmora/map', {'textDocument': {'uri': self.uri}, 'label': 'nowhere'})
        self.assertEqual(answer, {'line': -1, 'reason': 'no label line is "## nowhere"'})

    def test_a_newer_change_or_a_cancel_makes_a_pending_view_stale(self):
        other = self.server.open(self.saved / 'scenario.txt', self.TEXT)
        self.server.diagnostics(other)
        edit = {'textDocument': {'uri': self.uri, 'version': 3},
                'contentChanges': [range_change((10, 0), (10, 6), 'またね。')]}
        edit_of_other = dict(edit, textDocument={'uri': other, 'version': 3})
        shot = {'method': 'velmora/shot', 'params': {'textDocument': {'uri': self.uri},
                                                    'position': {'line': 10, 'character': 0}}}
        the_map = {'method': 'velmora/map', 'params': {'textDocument': {'uri': self.uri}}}
        # what follows the request in the same write, and the error it answers with (None: a result)
        cases = [
            ('a change to the document', shot, lambda i: ('textDocument/didChange', edit), -32801),
            ('a change to the document, for the map', the_map, lambda i: ('textDocument/didChange', edit), -32801),
            ('its cancel', shot, lambda i: ('$/cancelRequest', {'id': i}), -32800),
            ('the cancel of another request', shot, lambda i: ('$/cancelRequest', {'id': i + 100}), None),
            ('a change to another document', shot, lambda i: ('textDocument/didChange', edit_of_other), None),
        ]
        for name, request, after, error in cases:
            with self.subTest(name):
                request_id = self.server.next_id
                self.server.next_id += 1
                method, params = after(request_id)
                messages = [dict(request, jsonrpc='2.0', id=request_id),
                            {'jsonrpc': '2.0', 'method': method, 'params': params}]
                bodies = [json.dumps(m).encode('utf-8') for m in messages]
                self.server.write_raw(b''.join(b'Content-Length: %d\r\n\r\n' % len(b) + b for b in bodies))
                answer = self.server.response(request_id)
                if error is None:
                    self.assertIn('result', answer)
                else:
                    self.assertEqual(answer['error']['code'], error)
        # The edits landed, and a shot asked after them shows them.
        expected, _ = self.command_line_shot(10)
        self.assertNotEqual(png_pixels(base64.b64decode(self.shot(10)['image'])), png_pixels(expected))
        (self.saved / 'scenario.txt').write_text(self.TEXT.replace('さようなら。', 'またね。'), 'utf-8')
        expected, _ = self.command_line_shot(10)
        self.assertEqual(png_pixels(base64.b64decode(self.shot(10)['image'])), png_pixels(expected))


class plays_of_the_open_text(unittest.TestCase):
    """velmora/play keeps a play of the open text between requests: back and
    restart give what a fresh play gives, and an edit ends the plays of its
    document. (tst_lsp_play.py holds each screen against the real player's.)"""

    TEXT = views_of_the_open_text.TEXT

    def setUp(self):
        self.folder = make_folder(self.TEXT)
        self.server = Server()
        self.uri = self.server.open(self.folder / 'scenario.txt', self.TEXT)
        self.server.diagnostics(self.uri)

    def tearDown(self):
        self.server.close()

    def start(self, line=None, uri=None):
        answer = self.server.start_play(uri or self.uri, line)
        self.assertNotIn('error', answer)
        return answer['result']

    def give(self, play, given):
        return self.server.request('velmora/play/input', {'play': play, 'input': given})

    @staticmethod
    def seen(screen):
        """What a screen shows and says, without its id and count of inputs."""
        return {k: v for k, v in screen.items() if k not in ('play', 'inputs', 'reports')}

    def test_back_and_restart_give_the_screens_of_a_fresh_play(self):
        inputs = ['press', 'press', 'press', {'choice': 1}, 'press', 'press']
        # (where the play starts, the inputs after it)
        for line, given in [(None, inputs), (3, inputs[2:]), (7, ['press', 'press'])]:
            with self.subTest(line=line):
                screens = [self.start(line)]
                for g in given:
                    screens.append(self.give(screens[0]['play'], g))
                self.assertEqual([s['inputs'] for s in screens], list(range(len(screens))))
                self.assertTrue(screens[-1]['ended'])
                play = screens[0]['play']
                # Back one input at a time, each screen the one before it, to the first and no further.
                for i in range(len(screens) - 2, -1, -1):
                    back = self.give(play, 'back')
                    self.assertEqual((self.seen(back), back['inputs']), (self.seen(screens[i]), i))
                self.assertEqual(self.seen(self.give(play, 'back')), self.seen(screens[0]))
                # After back, the play goes on as before.
                again = given[:3]
                for i, g in enumerate(again):
                    self.assertEqual(self.seen(self.give(play, g)), self.seen(screens[i + 1]))
                restarted = self.give(play, 'restart')
                self.assertEqual((self.seen(restarted), restarted['inputs']), (self.seen(screens[0]), 0))
                # A fresh play after the same inputs shows the same.
                fresh = self.start(line)
                for g in again:
                    fresh = self.give(fresh['play'], g)
                self.assertEqual(self.seen(fresh), self.seen(screens[len(again)]))
                if line is not None:
                    self.assertEqual(screens[0]['line'], line)
                    shot = self.server.at('velmora/shot', self.uri, line, 0)
                    self.assertEqual(png_pixels(base64.b64decode(screens[0]['image'])),
                                     png_pixels(base64.b64decode(shot['image'])))

    def test_each_input_answers_what_the_play_stands_at(self):
        top = self.start()
        self.assertEqual((top['line'], top['advancing'], top['buttons'], top['ended'], top['path']),
                         (-1, True, [], False, []))
        # The message box, where a click presses: as the window lays it out, inside the picture.
        box = top['box']
        self.assertEqual((box['x'], box['y']), (28, 284))
        self.assertTrue(0 < box['x'] + box['width'] <= top['width'] and 0 < box['y'] + box['height'] <= top['height'],
                        box)
        at_question = self.start(3)
        self.assertEqual(at_question['path'], [1, 3])
        choosing = self.give(at_question['play'], 'press')
        self.assertEqual((choosing['line'], choosing['advancing']), (5, False))
        self.assertEqual([(b['row'], b['caption'], b['line']) for b in choosing['buttons']],
                         [(1, 'お茶にする', 4), (2, 'やめる', 5)])
        self.assertEqual([(b['x'], b['y']) for b in choosing['buttons']], [(300, 120), (300, 180)])
        # A press while choosing, or a row no button stands in, changes nothing.
        for given in ['press', {'choice': 3}]:
            with self.subTest(given=given):
                same = self.give(at_question['play'], given)
                self.assertEqual((self.seen(same), same['inputs']), (self.seen(choosing), 1))
        chosen = self.give(at_question['play'], {'choice': 2})
        self.assertEqual((chosen['line'], chosen['advancing'], chosen['buttons'], chosen['path']),
                         (10, True, [], [1, 3, 5, 10]))
        end = self.give(at_question['play'], 'press')
        self.assertEqual((end['line'], end['ended'], end['advancing']), (11, True, False))

    def test_a_line_no_play_stops_at_says_why_as_velmora_shot_does(self):
        # A line that plays pass over starts at the stop after it (tst_lsp_play.py).
        for line in [13, 40]:
            with self.subTest(line=line):
                answer = self.start(line)
                self.assertNotIn('play', answer)
                shot = self.server.at('velmora/shot', self.uri, line, 0)
                self.assertEqual(answer, {'line': line, 'reason': shot['reason']})

    def test_an_edit_ends_the_plays_of_its_document(self):
        other = self.server.open(make_folder(self.TEXT) / 'scenario.txt', self.TEXT)
        self.server.diagnostics(other)
        play = self.start(10)
        other_play = self.start(10, other)
        self.server.change(self.uri, [range_change((10, 0), (10, 6), 'またね。')])
        answer = self.server.call('velmora/play/input', {'play': play['play'], 'input': 'press'})
        self.assertEqual(answer['error'], {'code': -32801, 'message': 'the text has changed since the play began'})
        # A play of another document goes on.
        self.assertTrue(self.give(other_play['play'], 'press')['ended'])
        # Played again from the same line, the edit shows.
        again = self.start(10)
        self.assertNotEqual(again['play'], play['play'])
        self.assertNotEqual(png_pixels(base64.b64decode(again['image'])),
                            png_pixels(base64.b64decode(play['image'])))
        # A play ended or closed with its document is no play.
        self.assertIsNone(self.server.request('velmora/play/end', {'play': again['play']}))
        self.server.notify('textDocument/didClose', {'textDocument': {'uri': other}})
        for gone in [again['play'], other_play['play'], 'nothing', '01']:
            with self.subTest(gone=gone):
                answer = self.server.call('velmora/play/input', {'play': gone, 'input': 'press'})
                self.assertEqual(answer['error']['code'], -32602)

    def test_a_choice_takes_the_button_made_last_in_its_row(self):
        # Two buttons in row 3 of a group of two labels: the press fails, and
        # its report names the line of the button pressed, the one made last.
        text = '\n'.join(['#branch 3 前 first more', '#branch 3 後 second n', '## first', '前を選んだ。', '#end',
                          '## second', '後を選んだ。', '#end']) + '\n'
        uri = self.server.open(make_folder(text) / 'scenario.txt', text)
        choosing = self.give(self.start(uri=uri)['play'], 'press')
        # The first lies wholly under the second: hidden, it is no button to click.
        self.assertEqual([(b['row'], b['caption'], b['line'], b['y']) for b in choosing['buttons']],
                         [(3, '後', 1, 240)])
        chosen = self.give(choosing['play'], {'choice': 3})
        self.assertEqual(len(chosen['reports']), 1)
        self.assertTrue(chosen['reports'][0].startswith('scenario.txt:2:'), chosen['reports'])

    def test_an_input_with_a_change_waiting_behind_it_is_not_given(self):
        play = self.start(3)['play']
        edit = {'textDocument': {'uri': self.uri, 'version': 3},
                'contentChanges': [range_change((10, 0), (10, 6), 'またね。')]}
        request_id = self.server.next_id
        self.server.next_id += 1
        bodies = [json.dumps({'jsonrpc': '2.0', 'id': request_id, 'method': 'velmora/play/input',
                              'params': {'play': play, 'input': 'press'}}).encode('utf-8'),
                  json.dumps({'jsonrpc': '2.0', 'method': 'textDocument/didChange', 'params': edit}).encode('utf-8')]
        self.server.write_raw(b''.join(b'Content-Length: %d\r\n\r\n' % len(b) + b for b in bodies))
        self.assertEqual(self.server.response(request_id)['error']['code'], -32801)

    def test_inputs_the_server_does_not_know(self):
        play = self.start()['play']
        for given in ['jump', None, {'row': 1}, {'choice': 'one'}, 3]:
            with self.subTest(given=given):
                answer = self.server.call('velmora/play/input', {'play': play, 'input': given})
                self.assertEqual(answer['error']['code'], -32602)
        answer = self.server.call('velmora/play/start', {'textDocument': {'uri': self.uri}, 'line': 'three'})
        self.assertEqual(answer['error']['code'], -32602)


if __name__ == '__main__':
    CHECK = sys.argv.pop(1)
    unittest.main(verbosity=2)
