#!/usr/bin/env python3
"""Draws the programs' icon, a night sky with a crescent moon over a message
box, and writes it as a Windows icon file of several sizes:

    tools/draw_icon.py packaging/windows/velmora.ico     (writes it)
    tools/draw_icon.py --check packaging/windows/velmora.ico

The drawing is shapes measured on a unit square, each pixel the mean of 4 x 4
samples, so that every size is drawn for itself and the same run gives the
same bytes. Sizes below 256 are stored as 32-bit bitmaps (every Windows reads
them), 256 as PNG. --check exits 1 when the file is not what this draws.
"""

import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
SAMPLES = 4

SKY_TOP = (38, 30, 78)
SKY_BOTTOM = (96, 64, 150)
MOON = (246, 214, 122)
BOX = (252, 250, 255)
TEXT = (70, 52, 120)


def inside_rounded(x, y, left, top, right, bottom, radius):
    """Whether (x, y) lies in the rectangle with rounded corners."""
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(x, y):
    """The colour (r, g, b, a) at a point of the unit square."""
    if not inside_rounded(x, y, 0.02, 0.02, 0.98, 0.98, 0.2):
        return (0, 0, 0, 0)
    if inside_rounded(x, y, 0.12, 0.56, 0.88, 0.86, 0.07):
        if inside_rounded(x, y, 0.22, 0.635, 0.72, 0.695, 0.03) or inside_rounded(x, y, 0.22, 0.735, 0.56, 0.795, 0.03):
            return TEXT + (255,)
        return BOX + (255,)
    if inside_circle(x, y, 0.64, 0.3, 0.17) and not inside_circle(x, y, 0.72, 0.24, 0.15):
        return MOON + (255,)
    t = y
    return tuple(round(a + (b - a) * t) for a, b in zip(SKY_TOP, SKY_BOTTOM)) + (255,)


def draw(size):
    """Rows of (r, g, b, a), top row first; colours averaged over covered samples."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3]
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(total[0] / alpha), round(total[1] / alpha), round(total[2] / alpha),
                            round(alpha / (SAMPLES * SAMPLES))))
        rows.append(row)
    return rows


def png(rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    size = len(rows)
    raw = b''.join(b'\0' + bytes(v for pixel in row for v in pixel) for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def bitmap(rows):
    """A 32-bit bitmap as an icon holds it: the header with twice the height,
    the colours bottom row first, then the mask of one bit a pixel (all
    clear: the alpha tells)."""
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + colours + bytes(mask_row * size)


def icon_file():
    images = [png(draw(size)) if size >= 256 else bitmap(draw(size)) for size in SIZES]
    out = struct.pack('<HHH', 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, data in zip(SIZES, images):
        side = 0 if size >= 256 else size
        out += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


def main(arguments):
    check = arguments[:1] == ['--check']
    if check:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    made = icon_file()
    if check:
        with open(arguments[0], 'rb') as existing:
            if existing.read() != made:
                print(f'{arguments[0]}: not the icon that tools/draw_icon.py draws; run it again', file=sys.stderr)
                return 1
        return 0
    with open(arguments[0], 'wb') as out:
        out.write(made)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
