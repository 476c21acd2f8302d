#!/usr/bin/env python3
"""Kate's highlighting library (its command-line tool, kate-syntax-highlighter)
loads editors/kate/velmora.xml from where the README says to copy it, picks
it for a file named scenario.txt, and marks each part of a line as the file
means: commands, labels, the fields of #branch, #jump, #back and #putChar,
comments and \\n. The colours come from a theme made here, one colour for each
of the library's styles, so that a span's colour names its style.

    tst_kate_syntax.py REPO_ROOT
"""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
TOOL = shutil.which('kate-syntax-highlighter') or shutil.which('ksyntaxhighlighter5')

# The library's styles, as its themes name them.
STYLES = ['Normal', 'Keyword', 'Function', 'Variable', 'ControlFlow', 'Operator', 'BuiltIn', 'Extension',
          'Preprocessor', 'Attribute', 'Char', 'SpecialChar', 'String', 'VerbatimString', 'SpecialString',
          'Import', 'DataType', 'DecVal', 'BaseN', 'Float', 'Constant', 'Comment', 'Documentation',
          'Annotation', 'CommentVar', 'RegionMarker', 'Information', 'Warning', 'Alert', 'Others', 'Error']
COLOUR_STYLE = {'#%06x' % (i + 1): name for i, name in enumerate(STYLES)}
SPAN = re.compile(r'<span style="color:(#[0-9a-f]{6});[^"]*">(.*?)</span>|([^<]+)', re.S)


def highlighted(data_home, file):
    """Each line of FILE as Kate marks it: a list of (style, text) for the
    spans not in the Normal style, white space around each text dropped."""
    env = dict(os.environ, XDG_DATA_HOME=data_home, HOME=os.path.join(data_home, 'home'))
    out = subprocess.run([TOOL, '-t', 'Velmora styles', '-f', 'html', file], env=env, check=True,
                         capture_output=True, text=True, timeout=60).stdout
    definition = re.search(r'Definition \(([^)]*)\)', out)
    body = out.split('<pre>', 1)[1].rsplit('</pre>', 1)[0].lstrip('\n')
    lines = []
    for line in body.split('\n'):
        spans = []
        for colour, styled, plain in SPAN.findall(line):
            style = COLOUR_STYLE[colour] if colour else 'Normal'
            text = html.unescape(styled if colour else plain).strip()
            if style != 'Normal' and text:
                spans.append((style, text))
        lines.append(spans)
    return (definition.group(1) if definition else None), lines


class kate_syntax(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        # Where the README tells an author to copy the file: under the data
        # folder, org.kde.syntax-highlighting/syntax/.
        share = os.path.join(cls.work, 'org.kde.syntax-highlighting')
        os.makedirs(os.path.join(share, 'syntax'))
        os.makedirs(os.path.join(share, 'themes'))
        shutil.copy(os.path.join(ROOT, 'editors', 'kate', 'velmora.xml'), os.path.join(share, 'syntax'))
        theme = {'metadata': {'name': 'Velmora styles', 'revision': 1},
                 'text-styles': {name: {'text-color': colour} for colour, name in COLOUR_STYLE.items()},
                 'editor-colors': {'BackgroundColor': '#ffffff'}}
        with open(os.path.join(share, 'themes', 'velmora-styles.theme'), 'w') as f:
            json.dump(theme, f)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def mark(self, text):
        folder = tempfile.mkdtemp(dir=self.work)
        script = os.path.join(folder, 'scenario.txt')
        with open(script, 'w', encoding='utf-8') as f:
            f.write(text)
        return highlighted(self.work, script)

    def test_each_kind_of_line(self):
        cases = [
            ('#branch 1 お茶にする tea more',
             [('Keyword', '#branch'), ('DecVal', '1'), ('String', 'お茶にする'), ('Function', 'tea'), ('Constant', 'more')]),
            ('#branch 2 散歩する walk n',
             [('Keyword', '#branch'), ('DecVal', '2'), ('String', '散歩する'), ('Function', 'walk'), ('Constant', 'n')]),
            # A field after the last is not read, and stays plain.
            ('#branch 1 a b n extra', [('Keyword', '#branch'), ('DecVal', '1'), ('String', 'a'), ('Function', 'b'), ('Constant', 'n')]),
            ('#jump finale', [('Keyword', '#jump'), ('Function', 'finale')]),
            # Two spaces: the label is the empty field between them.
            ('#jump  finale', [('Keyword', '#jump')]),
            ('#back park.ppm', [('Keyword', '#back'), ('String', 'park.ppm')]),
            ('#putChar aoi.png L', [('Keyword', '#putChar'), ('String', 'aoi.png'), ('Constant', 'L')]),
            ('#end', [('Keyword', '#end')]),
            ('  #end  ', [('Keyword', '#end')]),
            ('## tea', [('Function', '## tea')]),
            # Not a label: a comment, as the player passes it over.
            ('##tea', [('Comment', '##tea')]),
            ('#jumpy park', [('Comment', '#jumpy park')]),
            ('# 注釈 #jump park', [('Comment', '# 注釈 #jump park')]),
            ('ミオ「どうぞ。」\\n次の行', [('SpecialChar', '\\n')]),
            ('ただの文', []),
        ]
        definition, lines = self.mark(''.join(line + '\n' for line, _ in cases))
        self.assertEqual(definition, 'Velmora', 'scenario.txt is not given the mode Velmora')
        for (line, expected), found in zip(cases, lines):
            with self.subTest(line=line):
                self.assertEqual(found, expected)

    def test_the_demo(self):
        demo = os.path.join(ROOT, 'examples', 'demo', 'scenario.txt')
        with open(demo, encoding='utf-8') as f:
            text = f.read().split('\n')
        definition, lines = highlighted(self.work, demo)
        self.assertEqual(definition, 'Velmora')
        kinds = {}
        for number, (line, found) in enumerate(zip(text, lines), 1):
            with self.subTest(line=number):
                command = re.match(r'#(back|putChar|branch|jump|end)( |$)', line)
                if command:
                    kind = 'command'
                    self.assertEqual(found[0], ('Keyword', '#' + command.group(1)))
                    fields = {'back': 1, 'putChar': 2, 'branch': 4, 'jump': 1, 'end': 0}[command.group(1)]
                    self.assertEqual([t for _, t in found[1:]], line.split(' ')[1:1 + fields])
                elif line.startswith('## '):
                    kind = 'label'
                    self.assertEqual(found, [('Function', line)])
                elif line.startswith('#'):
                    kind = 'comment'
                    self.assertEqual(found, [('Comment', line)])
                elif line:
                    kind = 'text'
                    self.assertEqual(found, [('SpecialChar', '\\n')] * line.count('\\n'))
                else:
                    continue
                kinds[kind] = kinds.get(kind, 0) + 1
        # The demo as this test knows it: so that a changed demo cannot empty it.
        self.assertEqual(kinds, {'command': 14, 'label': 4, 'comment': 2, 'text': 10})


if __name__ == '__main__':
    if TOOL is None:
        sys.exit('kate-syntax-highlighter not found (Debian: libkf5syntaxhighlighting-tools)')
    unittest.main()
