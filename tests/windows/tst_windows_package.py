#!/usr/bin/env python3
"""The Windows package, unzipped into a folder whose path holds Japanese and
spaces, run under Wine beside the Linux build of the same source: the player
plays the demo with the same pictures at the same pixels, the reports are the
same lines, and velmora-check.exe prints and answers what the Linux checker
does.

    tst_windows_package.py ZIP LINUX_BUILD_DIR [unittest options]

Needs DISPLAY (an Xvfb of its own: the tests click and grab windows),
WINEPREFIX, xdotool, xwd and x86_64-w64-mingw32-objdump. VELMORA_WINE names
Wine's loader, VELMORA_DESKTOP_START the build's desktop_start.exe.
"""

import atexit
import fcntl
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile
import zlib
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DEMO = REPO / 'examples' / 'demo'
WINE = os.environ.get('VELMORA_WINE', '/usr/lib/wine/wine64')
# A Windows program of the build that starts a program as the desktop does.
DESKTOP_START = os.environ.get('VELMORA_DESKTOP_START')
WAIT = 30.0  # seconds any one wait may take, however loaded the machine

ZIP = None  # from the command line
LINUX_BUILD = None
PACKAGE = None  # the unzipped folder, made once

# Where the player draws, in window pixels (as the stage places them).
WINDOW = (900, 460)
BOX_PRESS = (60, 330)
BOX_INSIDE = (28, 284, 800, 90)  # x, y, width, height of the message box's text area


def choice_press(number):
    return (320, 60 + 60 * number + 12)


def png(width, height, rgb):
    """A PNG picture of one colour."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\x00' + bytes(rgb) * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def windows_path(path):
    """The path as a Windows program under Wine sees it (drive Z: is /)."""
    return 'Z:' + str(path).replace('/', '\\')


def made_folder(prefix):
    """A fresh folder under the system's temporary one, removed when the tests end."""
    folder = Path(tempfile.mkdtemp(prefix=prefix))
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    return folder


def unpack_package():
    """The zip unzipped under a path with Japanese and spaces, as a user would."""
    global PACKAGE
    if PACKAGE is None:
        top = made_folder('velmora-windows-') / 'ゲーム の フォルダ'
        with zipfile.ZipFile(ZIP) as archive:
            archive.extractall(top)
        (PACKAGE,) = [entry for entry in top.iterdir() if entry.is_dir()]
    return PACKAGE


def play_folder(scenario, files=None, name='シナリオ フォルダ'):
    """A working folder (its path holds Japanese and spaces) with scenario.txt and pictures."""
    folder = made_folder('velmora-play-') / name
    folder.mkdir()
    if scenario is not None:
        (folder / 'scenario.txt').write_bytes(scenario)
    for file_name, data in (files or {}).items():
        (folder / file_name).write_bytes(data)
    return folder


def wine_environment(platform=None, western=False):
    """Wine with nothing of the build on its paths: only what the zip holds.
    `western`: the code pages of a Western Windows (1252, and 437 on a console)."""
    # Wine passes no QT_ variable on: WINEQT_X reaches the program as QT_X.
    env = {k: v for k, v in os.environ.items() if k != 'WINEPATH' and not k.startswith('WINEQT_')}
    env['WINEDEBUG'] = '-all'
    if platform:
        env['WINEQT_QPA_PLATFORM'] = platform
    if western:
        env['LC_ALL'] = 'C.UTF-8'
    return env


JAPANESE_LOCALES = None  # a folder holding ja_JP.UTF-8, made once by japanese()


def japanese(env):
    """`env` with a Japanese user language: under Wine, Windows' display
    language follows the Unix locale it starts in, which must exist, or Wine
    falls back to the C locale. It is compiled into a folder of its own
    (LOCPATH), so that the machine's locales stay as they are."""
    global JAPANESE_LOCALES
    if JAPANESE_LOCALES is None:
        JAPANESE_LOCALES = tempfile.mkdtemp(prefix='velmora-locales-')
        atexit.register(shutil.rmtree, JAPANESE_LOCALES, True)
        subprocess.run(['localedef', '-i', 'ja_JP', '-f', 'UTF-8', os.path.join(JAPANESE_LOCALES, 'ja_JP.UTF-8')],
                       check=True, capture_output=True)
    env = {k: v for k, v in env.items() if k not in ('LC_ALL', 'LC_MESSAGES', 'LANGUAGE')}
    env['LANG'] = 'ja_JP.UTF-8'
    env['LOCPATH'] = JAPANESE_LOCALES
    return env


def holds_japanese(text):
    """True when text holds kana or kanji, not the English left in place."""
    return any('\u3040' <= c <= '\u30ff' or '\u4e00' <= c <= '\u9fff' for c in text)


def linux_environment(platform=None):
    env = dict(os.environ)
    env.pop('QT_QPA_PLATFORM', None)
    if platform:
        env['QT_QPA_PLATFORM'] = platform
    return env


def player_command(windows):
    if windows:
        return [WINE, windows_path(unpack_package() / 'velmora.exe')]
    return [str(LINUX_BUILD / 'src' / 'velmora')]


def checker_command(windows):
    if windows:
        return [WINE, windows_path(unpack_package() / 'velmora-check.exe')]
    return [str(LINUX_BUILD / 'src' / 'velmora-check')]


def run_to_end(command, folder, env, stderr_to_file=False, stdout_to_file=False):
    """Runs a program that is to end by itself: (status, stdout, stderr)."""
    if stdout_to_file:
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            run = subprocess.run(command, cwd=folder, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                 timeout=WAIT * 2)
            out.seek(0)
            err.seek(0)
            return run.returncode, out.read(), err.read()
    if stderr_to_file:
        with tempfile.TemporaryFile() as err:
            run = subprocess.run(command, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=err,
                                 stdin=subprocess.DEVNULL, timeout=WAIT * 2)
            err.seek(0)
            return run.returncode, run.stdout, err.read()
    run = subprocess.run(command, cwd=folder, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                         timeout=WAIT * 2)
    return run.returncode, run.stdout, run.stderr


def cpu_ticks(pid):
    try:
        fields = Path(f'/proc/{pid}/stat').read_text().rsplit(')', 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError):
        return None


def grab(window):
    """The window's pixels as rows of (r, g, b), read from xwd's dump."""
    data = subprocess.run(['xwd', '-silent', '-id', window], capture_output=True, check=True,
                          timeout=WAIT).stdout
    header = struct.unpack('>25I', data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = header[7], header[11], header[12], header[19]
    masks = header[14:17]
    assert bits_per_pixel == 32, f'xwd gave {bits_per_pixel} bits per pixel'
    start = header_size + 12 * colours
    order = '<' if byte_order == 0 else '>'
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        values = struct.unpack(f'{order}{width}I', line)
        rows.append([tuple((v & m) >> s for m, s in zip(masks, shifts)) for v in values])
    return rows


class Window:
    """A player started in a folder, with its window on the display."""

    def __init__(self, windows, folder):
        self.err = tempfile.TemporaryFile()
        env = wine_environment() if windows else linux_environment()
        self.process = subprocess.Popen(player_command(windows), cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.err)
        self.id = self.find()
        self.settle()

    def find(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            assert self.process.poll() is None, f'the player ended with status {self.process.returncode}'
            found = subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(self.process.pid),
                                    '--name', '^Velmora$'], capture_output=True, text=True).stdout.split()
            for window in found:
                if self.size_of(window) == WINDOW:
                    return window
            time.sleep(0.2)
        raise AssertionError('no 900 x 460 window of the player showed')

    @staticmethod
    def size_of(window):
        out = subprocess.run(['xdotool', 'getwindowgeometry', window], capture_output=True, text=True).stdout
        m = re.search(r'Geometry: (\d+)x(\d+)', out)
        return (int(m[1]), int(m[2])) if m else None

    def settle(self):
        """Waits until the process is idle and two grabs agree, and more than one colour shows."""
        deadline = time.monotonic() + WAIT
        last_ticks, last_shot = None, None
        while time.monotonic() < deadline:
            time.sleep(0.3)
            ticks, shot = cpu_ticks(self.process.pid), grab(self.id)
            still = ticks == last_ticks and shot == last_shot
            last_ticks, last_shot = ticks, shot
            if still and len({pixel for row in shot[::20] for pixel in row[::20]}) > 1:
                return shot
        raise AssertionError('the window never settled')

    def press(self, at):
        # A click that comes with the pointer's move can be lost under Wine: move, wait, click.
        subprocess.run(['xdotool', 'mousemove', '--window', self.id, str(at[0]), str(at[1])], check=True)
        time.sleep(0.3)
        subprocess.run(['xdotool', 'click', '1'], check=True)
        return self.settle()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=WAIT)
        self.err.seek(0)
        report = self.err.read()
        self.err.close()
        return report


def play(windows, folder, presses):
    """Plays the presses ('b' the message box, a digit that choice) and grabs the window after each."""
    window = Window(windows, folder)
    try:
        shots = [window.settle()]
        for press in presses:
            shots.append(window.press(BOX_PRESS if press == 'b' else choice_press(int(press))))
    finally:
        report = window.close()
    return shots, report


def inside(x, y, area):
    return area[0] <= x < area[0] + area[2] and area[1] <= y < area[1] + area[3]


# Text may be drawn in another font under Wine (there is no "メイリオ"):
# the message box (its size follows the font) and choice buttons may differ.
BOX_AREA = (20, 276, 880, 184)
CHOICE_AREA = (290, 110, 610, 170)


def differing_pixels(linux, wine, allowed):
    return [(x, y) for y, (a_row, b_row) in enumerate(zip(linux, wine)) for x, (a, b) in enumerate(zip(a_row, b_row))
            if a != b and not any(inside(x, y, area) for area in allowed)]


def shows_text(shot):
    x0, y0, w, h = BOX_INSIDE
    return len({shot[y][x] for y in range(y0, y0 + h) for x in range(x0, x0 + w)}) > 2


def subsystem_of(program):
    """The subsystem a Windows program's header names: 2 windowed, 3 console."""
    data = program.read_bytes()
    header = struct.unpack_from('<I', data, 0x3c)[0]
    assert data[header:header + 4] == b'PE\0\0'
    return struct.unpack_from('<H', data, header + 24 + 68)[0]


class Package(unittest.TestCase):

    def test_programs_and_what_they_load(self):
        folder = unpack_package()
        # Started from the desktop, the player opens no console window; the checker is a console program.
        self.assertEqual(subsystem_of(folder / 'velmora.exe'), 2)
        self.assertEqual(subsystem_of(folder / 'velmora-check.exe'), 3)
        for plugin in ('platforms/qwindows.dll', 'styles/qwindowsvistastyle.dll', 'imageformats/qgif.dll'):
            self.assertTrue((folder / plugin).is_file(), plugin)
        self.assertTrue((folder / 'how-to.txt').is_file())
        self.assertTrue((folder / 'how-to.ja.txt').is_file())

    def test_nothing_carries_debug_sections(self):
        files = [path for path in unpack_package().rglob('*') if path.suffix.lower() in ('.exe', '.dll')]
        self.assertGreater(len(files), 10)
        for path in files:
            with self.subTest(path.name):
                headers = subprocess.run(['x86_64-w64-mingw32-objdump', '-h', str(path)], capture_output=True,
                                         text=True, check=True).stdout
                self.assertEqual(re.findall(r'\.debug_\w+', headers), [])


def pe_resources(program):
    """{(type, name): bytes} of a Windows program's resources, walked from its
    header: the resource table's three levels (type, name, language), each
    type and name a number or a string."""
    data = program.read_bytes()
    header = struct.unpack_from('<I', data, 0x3c)[0]
    assert data[header:header + 4] == b'PE\0\0'
    section_count, = struct.unpack_from('<H', data, header + 6)
    optional_size, = struct.unpack_from('<H', data, header + 20)
    optional = header + 24
    magic, = struct.unpack_from('<H', data, optional)
    directories = optional + (112 if magic == 0x20b else 96)
    table_rva, _ = struct.unpack_from('<II', data, directories + 8 * 2)
    assert table_rva, 'the program has no resources'
    sections = []
    for i in range(section_count):
        virtual_size, address, raw_size, raw_at = struct.unpack_from('<IIII', data, optional + optional_size + 40 * i + 8)
        sections.append((address, max(virtual_size, raw_size), raw_at))

    def file_offset(rva):
        for address, size, raw_at in sections:
            if address <= rva < address + size:
                return raw_at + rva - address
        raise ValueError(f'no section holds {rva:#x}')

    base = file_offset(table_rva)

    def entries(at):
        named, numbered = struct.unpack_from('<HH', data, base + at + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from('<II', data, base + at + 16 + 8 * i)
            if name & 0x80000000:
                at_name = base + (name & 0x7fffffff)
                length, = struct.unpack_from('<H', data, at_name)
                name = data[at_name + 2:at_name + 2 + 2 * length].decode('utf-16-le')
            yield name, target & 0x7fffffff

    found = {}
    for kind, names in entries(0):
        for name, languages in entries(names):
            for _, leaf in entries(languages):
                rva, size = struct.unpack_from('<II', data, base + leaf)
                found[(kind, name)] = data[file_offset(rva):file_offset(rva) + size]
    return found


RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def version_information(block):
    """(file version as a tuple of four, {string name: value}) of a VS_VERSION_INFO resource."""
    def node(at):
        length, value_length, kind = struct.unpack_from('<HHH', block, at)
        key_end = at + 6
        while block[key_end:key_end + 2] != b'\0\0':
            key_end += 2
        key = block[at + 6:key_end].decode('utf-16-le')
        value_at = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        children = []
        child = (value_at + value_bytes + 3) & ~3
        while child < at + length:
            children.append(node(child))
            child = (child + children[-1]['length'] + 3) & ~3
        return {'key': key, 'length': length, 'value': block[value_at:value_at + value_bytes], 'children': children}

    root = node(0)
    assert root['key'] == 'VS_VERSION_INFO', root['key']
    signature, _, file_ms, file_ls = struct.unpack_from('<IIII', root['value'])
    assert signature == 0xFEEF04BD, hex(signature)
    strings = {}
    for info in root['children']:
        if info['key'] == 'StringFileInfo':
            for table in info['children']:
                for entry in table['children']:
                    strings[entry['key']] = entry['value'].decode('utf-16-le').rstrip('\0')
    return (file_ms >> 16, file_ms & 0xffff, file_ls >> 16, file_ls & 0xffff), strings


def project_version():
    return re.search(r'project\(velmora VERSION ([0-9.]+)', (REPO / 'CMakeLists.txt').read_text()).group(1)


def icon_images(ico):
    """{(width, height): image bytes} of an icon file."""
    count, = struct.unpack_from('<H', ico, 4)
    images = {}
    for i in range(count):
        width, height, _, _, _, _, size, at = struct.unpack_from('<BBBBHHII', ico, 6 + 16 * i)
        images[(width or 256, height or 256)] = ico[at:at + size]
    return images


class Resources(unittest.TestCase):
    """What Explorer and the system read from each program: the project's
    icon, its name and version, and the manifest's settings."""

    PROGRAMS = {'velmora.exe': 'player', 'velmora-check.exe': 'checker'}

    def test_icon_is_the_projects(self):
        drawn = icon_images((REPO / 'packaging' / 'windows' / 'velmora.ico').read_bytes())
        self.assertTrue({(16, 16), (32, 32), (48, 48), (256, 256)} <= set(drawn))
        for program in self.PROGRAMS:
            with self.subTest(program):
                resources = pe_resources(unpack_package() / program)
                groups = [name for kind, name in resources if kind == RT_GROUP_ICON]
                self.assertEqual(len(groups), 1)
                group = resources[(RT_GROUP_ICON, groups[0])]
                reserved, kind, count = struct.unpack_from('<HHH', group)
                self.assertEqual((reserved, kind), (0, 1))
                shown = {}
                for i in range(count):
                    width, height, _, _, _, _, size, icon_id = struct.unpack_from('<BBBBHHIH', group, 6 + 14 * i)
                    image = resources[(RT_ICON, icon_id)]
                    self.assertEqual(len(image), size)
                    shown[(width or 256, height or 256)] = image
                self.assertEqual(shown, drawn)

    def test_version_information(self):
        version = tuple(int(part) for part in project_version().split('.'))
        for program in self.PROGRAMS:
            with self.subTest(program):
                numbers, strings = version_information(pe_resources(unpack_package() / program)[(RT_VERSION, 1)])
                self.assertEqual(numbers, (version + (0, 0, 0, 0))[:4])
                self.assertEqual(strings['ProductName'], 'Velmora')
                self.assertEqual(strings['FileVersion'], project_version())
                self.assertEqual(strings['ProductVersion'], project_version())
                self.assertEqual(strings['OriginalFilename'], program)
                self.assertIn(program[:-4].lower(), strings['FileDescription'].lower())

    def test_manifest(self):
        asm_v1 = '{urn:schemas-microsoft-com:asm.v1}'
        asm_v3 = '{urn:schemas-microsoft-com:asm.v3}'
        settings = {'dpiAware': ('http://schemas.microsoft.com/SMI/2005/WindowsSettings', 'true/pm'),
                    'dpiAwareness': ('http://schemas.microsoft.com/SMI/2016/WindowsSettings', 'PerMonitorV2'),
                    'longPathAware': ('http://schemas.microsoft.com/SMI/2016/WindowsSettings', 'true'),
                    'activeCodePage': ('http://schemas.microsoft.com/SMI/2019/WindowsSettings', 'UTF-8')}
        for program in self.PROGRAMS:
            with self.subTest(program):
                root = ElementTree.fromstring(pe_resources(unpack_package() / program)[(RT_MANIFEST, 1)])
                self.assertEqual(root.tag, asm_v1 + 'assembly')
                identity = root.find(asm_v1 + 'assemblyIdentity')
                self.assertEqual(identity.get('version'), '.'.join((project_version().split('.') + ['0'] * 4)[:4]))
                windows_settings = root.find(f'{asm_v3}application/{asm_v3}windowsSettings')
                for name, (namespace, value) in settings.items():
                    element = windows_settings.find(f'{{{namespace}}}{name}')
                    self.assertIsNotNone(element, name)
                    self.assertEqual(element.text.strip(), value, name)
                systems = [os_entry.get('Id') for os_entry in root.iter(
                    '{urn:schemas-microsoft-com:compatibility.v1}supportedOS')]
                self.assertIn('{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}', systems)  # Windows 10 and 11
                level = root.find(f'{asm_v3}trustInfo/{asm_v3}security/{asm_v3}requestedPrivileges/'
                                  f'{asm_v3}requestedExecutionLevel')
                self.assertEqual(level.get('level'), 'asInvoker')


class Player(unittest.TestCase):

    def test_demo_plays_with_the_same_pictures(self):
        # The demo from "click to start" through the first choice (up after
        # the seventh press) to its end.
        presses = 'bbbbbbb1bb'
        linux_shots, linux_report = play(False, DEMO, presses)
        wine_shots, wine_report = play(True, DEMO, presses)
        self.assertEqual(wine_report, linux_report)
        # Before the first press only the window's own colour shows, which
        # follows each system's look; the pictures come with the first press.
        for number, (linux, wine) in enumerate(zip(linux_shots, wine_shots)):
            if number == 0:
                self.assertTrue(shows_text(wine), 'the start text does not show')
                continue
            with self.subTest(after_presses=presses[:number]):
                self.assertEqual((len(wine[0]), len(wine)), WINDOW)
                allowed = [BOX_AREA, CHOICE_AREA] if number == 7 else [BOX_AREA]
                differ = differing_pixels(linux, wine, allowed)
                self.assertEqual(differ[:5], [], f'{len(differ)} pixels of pictures differ')
                self.assertTrue(shows_text(wine), 'the message box shows no text')

    def test_japanese_picture_name_and_crlf(self):
        # 背景.png named from a script saved with CR LF line ends.
        scenario = '#back 背景.png\r\n#putChar 人.png C\r\nこんにちは\r\n#end\r\n'.encode('utf-8')
        folder = play_folder(scenario, {'背景.png': png(900, 460, (30, 90, 200)),
                                        '人.png': png(100, 200, (200, 40, 40))})
        shots, report = play(True, folder, 'b')
        self.assertEqual(report, b'')
        first = shots[1]
        self.assertEqual(first[40][40], (30, 90, 200))  # the background
        self.assertEqual(first[160][450], (200, 40, 40))  # the character in the middle slot
        self.assertTrue(shows_text(first))

    def test_broken_scenario_reports_the_same_lines(self):
        scenario = '#back missing.png\n#putChar 人.png Q\n#jump\nテキスト\n'.encode('utf-8')
        folder = play_folder(scenario)
        _, linux_report = play(False, folder, 'bbb')
        _, wine_report = play(True, folder, 'bbb')
        self.assertNotEqual(linux_report, b'')
        self.assertEqual(wine_report, linux_report)


class StartUpFailures(unittest.TestCase):
    """Files the player refuses: a failure status and one line, on a pipe and in a file."""

    cases = {
        'missing scenario.txt': None,
        'Shift-JIS text': 'こんにちは\n'.encode('shift_jis'),
        'a cut-off UTF-8 sequence': b'ok\n\xe3\x81',
    }

    def test_refused_with_one_line(self):
        for name, scenario in self.cases.items():
            folder = play_folder(scenario)
            for to_file in (False, True):
                with self.subTest(name, stderr='file' if to_file else 'pipe'):
                    status, _, linux = run_to_end(player_command(False), folder, linux_environment('offscreen'),
                                                  to_file)
                    self.assertEqual(status, 1)
                    status, out, wine = run_to_end(player_command(True), folder, wine_environment(), to_file)
                    self.assertEqual(status, 1)
                    self.assertEqual(out, b'')
                    self.assertEqual(wine, linux)
                    self.assertEqual(wine.count(b'\n'), 1, wine)


def console_shows(program, arguments, folder):
    """What a user sees on a terminal where `wine cmd /c PROGRAM ARGUMENTS...`
    runs in the folder: Wine gives cmd a console there, on a Western setup."""
    pid, terminal = pty.fork()
    if pid == 0:
        # Wide enough that no line of a report is wrapped.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 50, 400, 0, 0))
        os.chdir(folder)
        command = [WINE, 'cmd', '/c', windows_path(unpack_package() / program)] + arguments
        os.execve(WINE, command, wine_environment(western=True))
    shown = b''
    deadline = time.monotonic() + WAIT
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([terminal], [], [], 0.5)
            if not ready:
                continue
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # the terminal closed: cmd has ended
                break
            if not chunk:
                break
            shown += chunk
    finally:
        os.close(terminal)
        os.waitpid(pid, 0)
    # The console draws with control sequences of its own: a move to the
    # right over the fresh line (how it may draw a space) shows as blanks.
    text = shown.decode('utf-8', 'replace')
    text = re.sub(r'\x1b\[K\x1b\[(\d*)C|\x1b\[(\d*)C', lambda m: ' ' * int(m[1] or m[2] or 1), text)
    return re.sub(r'\x1b\[[0-9;?]*[A-Za-z]', '', text)


class Console(unittest.TestCase):

    def test_reports_reach_the_console_it_was_started_from(self):
        # The windowed program has no stderr of its own and writes to cmd's console.
        folder = play_folder(None)
        _, _, linux = run_to_end(player_command(False), folder, linux_environment('offscreen'))
        self.assertIn(linux.decode('utf-8').strip(), console_shows('velmora.exe', [], folder))

    def test_checker_findings_read_right_on_the_console(self):
        # Findings (stdout) with Japanese, which the console's code page
        # lacks, and a command-line error (stderr) with a letter that it
        # holds at another byte than the ANSI code page does.
        cases = {
            'findings': ('#back 無い絵.png\n#putChar 人.png X\n#end\n', []),
            'an unknown option': ('#end\n', ['--café']),
        }
        for name, (script, arguments) in cases.items():
            with self.subTest(name):
                folder = checker_folder(script)
                _, out, err = run_to_end(checker_command(False) + arguments, folder, linux_environment())
                expected = [line for line in (out + err).decode('utf-8').splitlines() if not line.isascii()]
                self.assertNotEqual(expected, [])
                shown = console_shows('velmora-check.exe', arguments, folder)
                for line in expected:
                    self.assertIn(line, shown)


class DesktopStart(unittest.TestCase):
    """Started as the desktop starts it (no console, no standard handles), the
    player shows a start-up failure in a message box: the line it writes to a
    pipe when started from one."""

    cases = {
        'missing scenario.txt': None,
        'Shift-JIS text': 'こんにちは\n'.encode('shift_jis'),
        'a folder': 'folder',
    }

    def test_start_up_failure_shows_in_a_message_box(self):
        self.assertTrue(DESKTOP_START, 'VELMORA_DESKTOP_START is not set')
        for name, scenario in self.cases.items():
            with self.subTest(name):
                folder = play_folder(None if scenario == 'folder' else scenario)
                if scenario == 'folder':
                    (folder / 'scenario.txt').mkdir()
                env = wine_environment()
                status, _, on_pipe = run_to_end(player_command(True), folder, env)
                self.assertEqual(status, 1)
                self.assertEqual(on_pipe.count(b'\n'), 1)
                _, out, _ = run_to_end([WINE, windows_path(DESKTOP_START), windows_path(unpack_package() / 'velmora.exe'),
                                        windows_path(folder)], folder, env)
                box = 'box Velmora\t' + on_pipe.decode('utf-8').rstrip('\n')
                self.assertEqual(out.decode('utf-8').splitlines(), [box, 'status 1'])

    def test_start_up_failure_in_japanese(self):
        """Where the user's language is Japanese, the box says it in Japanese;
        its title stays "Velmora"."""
        self.assertTrue(DESKTOP_START, 'VELMORA_DESKTOP_START is not set')
        folder = play_folder(None)
        env = japanese(wine_environment())
        _, out, _ = run_to_end([WINE, windows_path(DESKTOP_START), windows_path(unpack_package() / 'velmora.exe'),
                                windows_path(folder)], folder, env)
        self.assertEqual(out.decode('utf-8').splitlines(),
                         ['box Velmora\tscenario.txt: 作業フォルダーにこのファイルがない', 'status 1'])


class HowTo(unittest.TestCase):
    """The reports how-to.txt quotes are what the player writes, and a fault
    in a line does not end the play."""

    def test_quoted_reports_are_the_players(self):
        text = (unpack_package() / 'how-to.txt').read_text(encoding='utf-8')
        quoted = [line.strip() for line in text.splitlines() if line.startswith('      scenario.txt:')]
        load_failures = [line for line in quoted if not re.match(r'scenario\.txt:\d+:', line)]
        line_faults = [line for line in quoted if line not in load_failures]
        self.assertNotEqual(load_failures, [], 'the how-to quotes no failure to load scenario.txt')
        self.assertNotEqual(line_faults, [], 'the how-to quotes no fault in a line')

        status, _, report = run_to_end(player_command(True), play_folder(None), wine_environment())
        self.assertEqual(status, 1)
        self.assertIn(report.decode('utf-8').rstrip('\n'), load_failures)

        for quote in line_faults:
            with self.subTest(quote):
                number, what = re.match(r'scenario\.txt:(\d+): picture "([^"]+)" is not in', quote).groups()
                # Comment lines up to the picture's line: the first click fails there.
                script = '# a note\n' * (int(number) - 1) + f'#back {what}\n次の行\n#end\n'
                window = Window(True, play_folder(script.encode('utf-8')))
                try:
                    window.press(BOX_PRESS)
                    window.press(BOX_PRESS)
                    self.assertIsNone(window.process.poll(), 'the play ended at the fault')
                finally:
                    report = window.close()
                self.assertEqual(report.decode('utf-8'), quote + '\n')

    def test_japanese_how_to_beside_the_english(self):
        """how-to.ja.txt is Japanese text that any Notepad reads (UTF-8 with a
        byte-order mark, CR LF) and quotes a report where the English one does,
        at the same place and of the same picture."""
        folder = unpack_package()
        data = (folder / 'how-to.ja.txt').read_bytes()
        self.assertTrue(data.startswith(b'\xef\xbb\xbf'), 'the Japanese how-to starts with a byte-order mark')
        self.assertEqual(data.count(b'\n'), data.count(b'\r\n'), 'every line of it ends in CR LF')
        self.assertNotIn(b'\r\r', data)
        text = data[3:].decode('utf-8')
        self.assertRegex(text, '[\u3040-\u30ff\u4e00-\u9fff]')

        def quotes(of):
            return [line.strip() for line in of.splitlines() if line.startswith('      scenario.txt:')]

        def place_and_name(quote):
            match = re.match(r'(scenario\.txt:(?:\d+:)?)[^"「]*(?:["「]([^"」]+))?', quote)
            return match.groups()

        english = quotes((folder / 'how-to.txt').read_text(encoding='utf-8'))
        japanese = quotes(text)
        self.assertEqual([place_and_name(q) for q in japanese], [place_and_name(q) for q in english])
        for quote in japanese:
            self.assertRegex(quote, '[\u3040-\u30ff\u4e00-\u9fff]', 'the Japanese how-to quotes a Japanese report')


# Scripts for the checker: errors and warnings of each kind, wide characters
# for the columns, pictures present, missing and broken.
CHECKER_SCRIPTS = {
    'clean': '#back good.png\nこんにちは\n#end\n',
    'faults': ('#back room.jpg\n#putchar good.png L\n#jump\n#branch 1 はい\n'
               '全角の　テキスト\n#putChar nothing.png X\n## a\n## a\n\n#jump b\n'),
    'unreachable and loops': '## top\nテキスト\n#jump top\n孤立した行\n#end\n',
    'crlf and a tab': '#back bad.png\r\n\tタブの後\r\n#back   missing.png\r\n#end\r\n',
    'not UTF-8': 'ok\n'.encode('utf-8') + 'だめ\n'.encode('shift_jis'),
    # Fits the box only when measured in a real font (without one every
    # character is as wide as the font is high).
    'narrow letters that fit': 'i' * 400 + '\n' + 'あ' * 230 + '\n#end\n',
}


def checker_folder(script):
    data = script if isinstance(script, bytes) else script.encode('utf-8')
    return play_folder(data, {'good.png': png(8, 6, (255, 0, 0)), 'bad.png': b'not a picture',
                              'room.jpg': b'\xff\xd8\xff\xe0 not really'})


class Checker(unittest.TestCase):

    def test_same_findings_byte_for_byte(self):
        scripts = dict(CHECKER_SCRIPTS)
        scripts['the demo'] = (DEMO / 'scenario.txt').read_bytes()
        for name, script in scripts.items():
            folder = checker_folder(script)
            if name == 'the demo':
                for picture in DEMO.iterdir():
                    shutil.copy(picture, folder)
            for options in ([], ['--column-unit=utf-16'], ['--column-unit=byte']):
                with self.subTest(name, options=options):
                    linux = run_to_end(checker_command(False) + options, folder, linux_environment())
                    wine = run_to_end(checker_command(True) + options, folder, wine_environment())
                    self.assertEqual(wine, linux)

    def test_findings_in_japanese(self):
        """With a Japanese user language: the findings and the summary in
        Japanese, the same bytes as on Linux under a Japanese locale."""
        folder = checker_folder(CHECKER_SCRIPTS['faults'])
        linux = run_to_end(checker_command(False), folder, japanese(linux_environment()))
        wine = run_to_end(checker_command(True), folder, japanese(wine_environment()))
        self.assertEqual(wine, linux)
        status, out, err = wine
        self.assertEqual(status, 1)
        for line in out.decode('utf-8').splitlines():
            place, _, text = line.partition(': error: ') if ': error: ' in line else line.partition(': warning: ')
            self.assertTrue(re.match(r'^scenario\.txt:\d+:\d+$', place) and holds_japanese(text), line)
        self.assertIn('エラー', err.decode('utf-8'))

    def test_language_server_gives_the_same_diagnostics(self):
        script = CHECKER_SCRIPTS['faults']
        folder = checker_folder(script)
        linux = lsp_diagnostics(checker_command(False), folder, linux_environment(),
                                (folder / 'scenario.txt').as_uri(), script)
        uri = 'file:///' + windows_path(folder / 'scenario.txt').replace('\\', '/').replace(' ', '%20')
        wine = lsp_diagnostics(checker_command(True), folder, wine_environment(), uri, script)
        self.assertNotEqual(linux, [])
        self.assertEqual(wine, linux)


class CheckerArguments(unittest.TestCase):
    """Arguments outside the ANSI code page (1252 here) reach the checker whole."""

    def test_folder_with_japanese_name(self):
        folder = checker_folder(CHECKER_SCRIPTS['faults']).parent / '作品 フォルダ'
        (folder.parent / 'シナリオ フォルダ').rename(folder)
        linux = run_to_end(checker_command(False) + [str(folder)], folder.parent, linux_environment())
        self.assertIn('作品 フォルダ/scenario.txt:1:'.encode('utf-8'), linux[1])
        as_typed = windows_path(folder)
        expected = tuple(part.replace(str(folder).encode('utf-8'), as_typed.encode('utf-8'))
                         if isinstance(part, bytes) else part for part in linux)
        for to_file in (False, True):
            with self.subTest(output='files' if to_file else 'pipes'):
                wine = run_to_end(checker_command(True) + [as_typed], folder.parent, wine_environment(western=True),
                                  stdout_to_file=to_file)
                self.assertEqual(wine, expected)

    def test_picture_with_japanese_name(self):
        folder = checker_folder('こんにちは\n#end\n')
        # (Under Wine the toolkit may note on stderr what Wine lacks.)
        status, out, _ = run_to_end(checker_command(True) + ['--shot', '1', '-o', '画面.png'], folder,
                                    wine_environment(western=True))
        self.assertEqual((status, out), (0, b''))
        self.assertEqual((folder / '画面.png').read_bytes()[:8], b'\x89PNG\r\n\x1a\n')

    def test_picture_to_a_device(self):
        """A device is written as it is, as /dev/null is on Linux: no file of
        that name, nor a temporary one, is made beside it. CON is the console:
        the picture's bytes show there; with no console it cannot be opened,
        and that is the one line."""
        folder = checker_folder('こんにちは\n#end\n')
        before = sorted(entry.name for entry in folder.iterdir())
        for device in ('NUL', 'nul', 'CON'):
            with self.subTest(device):
                status, out, err = run_to_end(checker_command(True) + ['--shot', '1', '-o', device], folder,
                                              wine_environment(western=True))
                lines = [line for line in err.decode('utf-8').splitlines() if line.startswith('velmora-check:')]
                if device == 'CON':
                    self.assertEqual(status, 1)
                    self.assertEqual(lines, [f'velmora-check: cannot write the picture to '
                                             f'"{windows_path(folder / device)}": the device cannot be opened: '
                                             f'Invalid handle.'])
                else:
                    self.assertEqual((status, out, lines), (0, b'', []))
                self.assertEqual(sorted(entry.name for entry in folder.iterdir()), before)
        shown = console_shows('velmora-check.exe', ['--shot', '1', '-o', 'CON'], folder)
        self.assertIn('PNG', shown)
        self.assertIn('IEND', shown)
        self.assertNotIn('cannot write', shown)
        self.assertEqual(sorted(entry.name for entry in folder.iterdir()), before)

    def test_failed_write_names_the_path_as_typed(self):
        folder = checker_folder('こんにちは\n#end\n')
        target = windows_path(folder / 'no such folder' / 'o.png')
        status, _, err = run_to_end(checker_command(True) + ['--shot', '1', '-o', target], folder,
                                    wine_environment(western=True))
        self.assertEqual(status, 1)
        lines = [line for line in err.decode('utf-8').splitlines() if line.startswith('velmora-check:')]
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith(f'velmora-check: cannot write the picture to "{target}": '), lines[0])


def lsp_diagnostics(command, folder, env, uri, text):
    """Initializes a language server, opens the document and returns the diagnostics it publishes."""
    server = subprocess.Popen(command + ['--lsp'], cwd=folder, env=env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def send(message):
        body = json.dumps(message).encode('utf-8')
        server.stdin.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
        server.stdin.flush()

    def receive():
        length = None
        while True:
            line = server.stdout.readline()
            assert line, 'the server ended'
            if line in (b'\r\n', b'\n'):
                break
            if line.lower().startswith(b'content-length:'):
                length = int(line.split(b':')[1])
        return json.loads(server.stdout.read(length))

    try:
        send({'jsonrpc': '2.0', 'id': 1, 'method': 'initialize',
              'params': {'processId': None, 'rootUri': None, 'capabilities': {}}})
        while receive().get('id') != 1:
            pass
        send({'jsonrpc': '2.0', 'method': 'initialized', 'params': {}})
        send({'jsonrpc': '2.0', 'method': 'textDocument/didOpen',
              'params': {'textDocument': {'uri': uri, 'languageId': 'velmora', 'version': 1, 'text': text}}})
        while True:
            message = receive()
            if message.get('method') == 'textDocument/publishDiagnostics':
                assert message['params']['uri'] == uri, message['params']['uri']
                return message['params']['diagnostics']
    finally:
        server.kill()
        server.wait(timeout=WAIT)
        server.stdin.close()
        server.stdout.close()


if __name__ == '__main__':
    ZIP = Path(sys.argv.pop(1)).resolve()
    LINUX_BUILD = Path(sys.argv.pop(1)).resolve()
    unittest.main(verbosity=2)
