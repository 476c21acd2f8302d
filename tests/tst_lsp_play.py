#!/usr/bin/env python3
"""The language server's plays beside the real player: velmora-check --lsp
plays a script by velmora/play requests while velmora plays it under the X
display named by DISPLAY, pressed with xdotool; each screen and each report
must be the player's.

    tst_lsp_play.py PATH_TO_VELMORA_CHECK PATH_TO_VELMORA PATH_TO_THE_DEMO
"""

import base64
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import tst_lsp
from tst_lsp import Server, make_folder, png_pixels

VELMORA = None  # the player, from the command line
DEMO = None     # examples/demo
LIMIT = 15.0    # seconds any one wait may take

BOX_PRESS = (60, 330)  # a place on the message box


class XImage(ctypes.Structure):
    """The head of Xlib's XImage, as far as its pixels."""
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.POINTER(ctypes.c_ubyte)),
                ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int),
                ('bits_per_pixel', ctypes.c_int)]


class X:
    """What the test reads of the display: a window's pixels, through libX11."""

    def __init__(self):
        self.lib = ctypes.CDLL('libX11.so.6')
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XGetImage.restype = ctypes.POINTER(XImage)
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib.XSetErrorHandler.restype = ctypes.c_void_p
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.lib.XSetErrorHandler(self.handler)
        self.display = self.lib.XOpenDisplay(None)
        assert self.display, 'cannot open the display'

    def close(self):
        self.lib.XCloseDisplay(self.display)

    def grab(self, window, width, height):
        """(width, height, rows of RGBA) of the window, or None."""
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = self.lib.XGetImage(self.display, window, 0, 0, width, height, all_planes, z_pixmap)
        if not image:
            return None
        head = image.contents
        assert head.bits_per_pixel == 32 and head.byte_order == 0, (head.bits_per_pixel, head.byte_order)
        data = ctypes.string_at(head.data, head.bytes_per_line * height)
        rows = []
        for y in range(height):
            row = bytearray(data[y * head.bytes_per_line:y * head.bytes_per_line + width * 4])
            row[0::4], row[2::4] = row[2::4], row[0::4]  # BGRX to RGBX
            row[3::4] = b'\xff' * width
            rows.append(bytes(row))
        self.lib.XDestroyImage(image)
        return width, height, rows


def xdotool(*arguments):
    run = subprocess.run(['xdotool', *map(str, arguments)], capture_output=True, timeout=LIMIT)
    return run.stdout.decode() if run.returncode == 0 else None


class Player:
    """velmora run in a folder, seen through its window."""

    WIDTH, HEIGHT = 900, 460

    def __init__(self, x):
        self.x = x
        self.process = None

    def start(self, folder):
        self.runtime = tempfile.mkdtemp(prefix='velmora-runtime-')
        os.chmod(self.runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop('QT_QPA_PLATFORM', None)
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([VELMORA], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr)
        self.window = None
        self.screen = None
        deadline = time.monotonic() + LIMIT
        while not self.window:
            assert self.process.poll() is None, 'velmora ended before its window showed'
            assert time.monotonic() < deadline, 'no window titled Velmora showed'
            found = xdotool('search', '--all', '--onlyvisible', '--pid', self.process.pid, '--name', '^Velmora$')
            self.window = int(found.split()[0]) if found else None
            time.sleep(0.05)
        # Mapped before its first paint: wait for more than one colour.
        while True:
            shown = self.x.grab(self.window, self.WIDTH, self.HEIGHT)
            if shown and any(row != shown[2][0][:4] * self.WIDTH for row in shown[2]):
                break
            assert time.monotonic() < deadline, 'the window was never painted'
            time.sleep(0.05)
        self.settle()

    def close(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.stderr.close()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def reports(self):
        """What the player has written to stderr, line by line."""
        self.stderr.seek(0)
        return self.stderr.read().decode('utf-8').splitlines()

    def cpu_time(self):
        with open('/proc/%d/schedstat' % self.process.pid) as f:
            return f.read().split()[0]

    def settle(self):
        """Waits until the program uses no more CPU time, then until two screenshots agree."""
        deadline = time.monotonic() + LIMIT
        last, quiet = self.cpu_time(), 0
        while quiet < 3:
            assert self.process.poll() is None, 'velmora ended'
            assert time.monotonic() < deadline, 'velmora never became idle'
            time.sleep(0.04)
            now = self.cpu_time()
            quiet = quiet + 1 if now == last else 0
            last = now
        previous = self.x.grab(self.window, self.WIDTH, self.HEIGHT)
        while True:
            time.sleep(0.03)
            self.screen = self.x.grab(self.window, self.WIDTH, self.HEIGHT)
            if self.screen is not None and self.screen == previous:
                return
            assert time.monotonic() < deadline, 'the window kept changing'
            previous = self.screen

    def press(self, at):
        assert xdotool('mousemove', '--window', self.window, at[0], at[1], 'click', 1) is not None
        self.settle()


def middle(button):
    return (button['x'] + button['width'] // 2, button['y'] + button['height'] // 2)


def pixels(screen):
    return png_pixels(base64.b64decode(screen['image']))


class plays_beside_the_player(unittest.TestCase):
    """Each screen of a play in the server is the player's window after the same inputs."""

    # The buttons' rows are 60 px apart, from 120 for row 1.
    @staticmethod
    def row_press(row):
        return (320, 60 + 60 * row + 12)

    def setUp(self):
        if not os.environ.get('DISPLAY'):
            self.skipTest('no X display')
        self.x = X()
        self.server = Server()
        self.players = []

    def tearDown(self):
        for player in self.players:
            player.close()
        self.server.close()
        self.x.close()

    def run_player(self, folder):
        player = Player(self.x)
        self.players.append(player)
        player.start(folder)
        return player

    def assert_same(self, screen, player, what):
        shown = pixels(screen)
        if shown != player.screen:
            differing = sum(a != b for r, s in zip(shown[2], player.screen[2]) for a, b in zip(r, s))
            self.fail('%s: the play shows what the player does not (%d bytes differ)' % (what, differing))

    def input(self, play, given):
        return self.server.request('velmora/play/input', {'play': play, 'input': given})

    def test_the_demo_from_the_top_by_presses_and_choices(self):
        text = (DEMO / 'scenario.txt').read_text('utf-8')
        uri = self.server.open(DEMO / 'scenario.txt', text)
        for row in [1, 2]:
            with self.subTest(choice=row):
                player = self.run_player(DEMO)
                screen = self.server.request('velmora/play/start', {'textDocument': {'uri': uri}})
                self.assertEqual((screen['line'], screen['inputs'], screen['reports']), (-1, 0, []))
                self.assert_same(screen, player, 'the start screen')
                pressed_while_choosing = False
                for step in range(100):
                    if screen['ended']:
                        break
                    if screen['advancing']:
                        screen = self.input(screen['play'], 'press')
                        player.press(BOX_PRESS)
                        what = 'press %d' % step
                    elif not pressed_while_choosing:
                        # A press while the buttons stand changes nothing, there as here.
                        before = screen
                        screen = self.input(screen['play'], 'press')
                        self.assertEqual((screen['image'], screen['inputs']), (before['image'], before['inputs']))
                        player.press(BOX_PRESS)
                        pressed_while_choosing = True
                        what = 'a press on the box while choosing'
                    else:
                        button = [b for b in screen['buttons'] if b['row'] == row][-1]
                        self.assertEqual(self.row_press(row), (button['x'] + 20, button['y'] + 12))
                        screen = self.input(screen['play'], {'choice': row})
                        player.press(middle(button))
                        what = 'the choice in row %d' % row
                    self.assert_same(screen, player, what)
                    self.assertEqual(screen['reports'], [])
                self.assertTrue(screen['ended'])
                self.assertFalse(screen['advancing'])
                self.assertEqual(text.split('\n')[screen['line']], '#end')
                self.assertEqual(player.reports(), [])
                self.server.request('velmora/play/end', {'play': screen['play']})
                player.close()

    BROKEN = '\n'.join([
        '#back good.png',            # 0
        'はじめの行。',               # 1
        '#putChar missing.png L',    # 2  no such picture
        '二行目。',                   # 3
        '#putChar bad.png R',        # 4  not a picture
        '三行目、ここから。',          # 5  where the play starts
        '#back bad.png',             # 6  not a picture
        '四行目。',                   # 7
        '#branch 2 行く here n',     # 8  a group of one label: button 2 has none
        '五行目。',                   # 9
        '## here',                   # 10
        '#jump here2',               # 11 a jump to no label is passed over
        '六行目で終わる。',            # 12 and then the script runs out
    ]) + '\n'

    def test_from_a_line_halfway_with_the_players_reports(self):
        folder = make_folder(self.BROKEN)
        uri = self.server.open(folder / 'scenario.txt', self.BROKEN)
        start_line = 5
        # The player is brought to the line by the inputs that velmora/shot names for it.
        route = self.server.at('velmora/shot', uri, start_line, 0)['inputs']
        player = self.run_player(folder)
        for given in route:
            player.press(BOX_PRESS if given['line'] < 0 else self.row_press(given['choice']))
        screen = self.server.request('velmora/play/start', {'textDocument': {'uri': uri}, 'line': start_line})
        self.assertEqual((screen['line'], screen['inputs']), (start_line, 0))
        self.assert_same(screen, player, 'the first screen')
        reports = list(screen['reports'])
        # The reports of the way to the line come with the first screen.
        self.assertEqual(len(reports), 2, reports)
        inputs = ['press', 'press', 'press', {'choice': 2}, 'press', 'press', 'press', 'press']
        for given in inputs:
            before = screen
            screen = self.input(screen['play'], given)
            player.press(BOX_PRESS if given == 'press' else self.row_press(2))
            self.assert_same(screen, player, 'after %s' % given)
            if before['ended']:
                self.assertEqual(screen['reports'], [])
            reports += screen['reports']
        self.assertTrue(screen['ended'])
        self.assertTrue(screen['advancing'])
        self.assertEqual(reports, player.reports())
        self.assertEqual(len(reports), 5, reports)


class play_requests(unittest.TestCase):
    """velmora/play/start from each kind of line, and the requests the server
    refuses beside those it takes. No display is needed."""

    # (line, what it is, where a play from it begins: a line, or the start of the reason)
    KINDS = [
        (0, '#back good.png', 1),
        (1, 'はじめ。', 1),
        (2, '# 注釈', 4),
        (3, '', 4),
        (4, 'つぎ。', 4),
        (5, '#jump tea', 10),             # the jump is followed to the first stop after its label
        (6, '## lost', 'no path from the top reaches this line'),
        (7, 'とどかない。', 'no path from the top reaches this line'),
        (8, '## tea', 10),
        (9, '#branch 1 飲む drink more', 10),
        (10, '#branch 2 やめる bye n', 10),
        (11, '## drink', 12),
        (12, '緑茶です。', 12),
        (13, '#end', 13),
        (14, '## bye', 15),
        (15, 'さようなら。', 15),
        (16, '# あとがき', 'no step stops at this line'),   # the script runs out after it
    ]
    TEXT = '\n'.join(text for _, text, _ in KINDS) + '\n'

    def setUp(self):
        self.folder = make_folder(self.TEXT)
        self.server = Server()
        self.uri = self.server.open(self.folder / 'scenario.txt', self.TEXT)

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, line=None, uri=None):
        return self.server.start_play(uri or self.uri, line)

    def input(self, play, given):
        return self.server.call('velmora/play/input', {'play': play, 'input': given})

    def test_a_play_from_a_line_begins_at_the_first_stop_a_play_from_it_meets(self):
        self.assertEqual([i for i, _, _ in self.KINDS], list(range(len(self.KINDS))))
        past_the_end = len(self.KINDS)
        # A line below 0 is no position: the play and the shot refuse it alike.
        for request in [self.server.call('velmora/play/start', {'textDocument': {'uri': self.uri}, 'line': -1}),
                        self.server.call('velmora/shot', {'textDocument': {'uri': self.uri},
                                                          'position': {'line': -1, 'character': 0}})]:
            self.assertEqual(request['error']['code'], -32602)
        for line, text, begins in self.KINDS + [(past_the_end, None, 'there is no such line')]:
            with self.subTest(line=line, text=text):
                answer = self.start(line)['result']
                if isinstance(begins, str):
                    self.assertNotIn('play', answer)
                    shot = self.server.at('velmora/shot', self.uri, line, 0)
                    self.assertEqual(answer, {'line': line, 'reason': shot['reason']})
                    self.assertIn(begins, answer['reason'])
                    continue
                self.assertEqual(answer['line'], begins)
                # Said where it moved, and shown as a play from that line shows it.
                self.assertEqual(answer.get('asked'), line if begins != line else None)
                there = self.start(begins)['result']
                self.assertNotIn('asked', there)
                self.assertEqual((answer['image'], answer['path']), (there['image'], there['path']))

    def test_every_line_of_the_demo_a_play_reaches_starts_a_play(self):
        text = (DEMO / 'scenario.txt').read_text('utf-8')
        uri = self.server.open(DEMO.resolve() / 'scenario.txt', text)
        lines = text.split('\n')[:-1]
        self.assertEqual(len(lines), 30)
        refused = [i for i in range(len(lines)) if 'play' not in self.start(i, uri)['result']]
        # Only the comment under "#jump park", which no play reads.
        self.assertEqual(refused, [10])
        tea = self.start(20, uri)['result']
        self.assertEqual((lines[20], tea['line'], tea['asked']), ('## tea', 22, 20))

    def test_refused_requests_name_what_is_wrong(self):
        play = self.start()['result']['play']
        # (method, params, words the refusal has)
        refused = [
            ('velmora/play/start', {'line': 'three'}, '"line"'),
            # Refused as velmora/shot refuses a negative line.
            ('velmora/play/start', {'line': -1}, '"line" is not a whole number'),
            ('velmora/play/start', {'line': 2.5}, '"line" is not a whole number'),
            ('velmora/play/input', {'play': 1, 'input': 'press'}, '"play" is not a string'),
            ('velmora/play/input', {'play': None, 'input': 'press'}, '"play" is not a string'),
            ('velmora/play/input', {'input': 'press'}, '"play" is not a string'),
            ('velmora/play/input', {'play': [play], 'input': 'press'}, '"play" is not a string'),
            ('velmora/play/end', {'play': 1}, '"play" is not a string'),
            ('velmora/play/input', {'play': 'nothing', 'input': 'press'}, 'there is no play "nothing"'),
        ] + [('velmora/play/input', {'play': play, 'input': {'choice': row}}, '"choice" is no row')
             for row in [1.7, 0, 0.5, -1, 10, 1e300]]
        for method, params, words in refused:
            with self.subTest(method=method, params=params):
                if method == 'velmora/play/start':
                    params = dict(params, textDocument={'uri': self.uri})
                answer = self.server.call(method, params)
                self.assertEqual(answer['error']['code'], -32602, answer)
                self.assertIn(words, answer['error']['message'])
        # Rows the keys choose still go, a button in them or not.
        choosing = self.start(10)['result']
        for row, line in [(1, 12), (2.0, 15), (9, 10)]:
            with self.subTest(row=row):
                answer = self.input(self.start(10)['result']['play'], {'choice': row})['result']
                self.assertEqual(answer['line'], line)
        self.assertEqual(len(choosing['buttons']), 2)

    def test_plays_past_the_last_16_are_let_go_and_say_so(self):
        plays = [self.start()['result']['play'] for _ in range(17)]
        answer = self.input(plays[0], 'press')
        self.assertEqual(answer['error'], {
            'code': -32602, 'message': 'the play "%s" was let go: only the last 16 plays are kept' % plays[0]})
        for kept in plays[1:]:
            self.assertIn('result', self.input(kept, 'press'))
        self.assertIsNone(self.server.request('velmora/play/end', {'play': plays[1]}))
        answer = self.input(plays[1], 'press')
        self.assertEqual(answer['error']['message'], 'there is no play "%s"' % plays[1])

    def test_back_tells_what_the_replay_met_that_the_way_did_not(self):
        text = '\n'.join(['一行目。', '#back gone.png', '二行目。', '三行目。']) + '\n'
        folder = make_folder(text)
        (folder / 'gone.png').write_bytes((folder / 'good.png').read_bytes())
        uri = self.server.open(folder / 'scenario.txt', text)
        play = self.start(None, uri)['result']['play']
        for _ in range(3):
            self.assertEqual(self.input(play, 'press')['result']['reports'], [])
        # The same files: nothing new to tell.
        back = self.input(play, 'back')['result']
        self.assertEqual((back['line'], back['reports']), (2, []))
        self.input(play, 'press')
        (folder / 'gone.png').unlink()
        back = self.input(play, 'back')['result']
        # The step now fails at the picture, and stops there.
        self.assertEqual(back['line'], 1)
        self.assertEqual(len(back['reports']), 1, back['reports'])
        self.assertTrue(back['reports'][0].startswith('scenario.txt:2:'), back['reports'])
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    tst_lsp.CHECK = sys.argv.pop(1)
    VELMORA = sys.argv.pop(1)
    DEMO = Path(sys.argv.pop(1))
    unittest.main(verbosity=2)
