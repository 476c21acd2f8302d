#!/usr/bin/env bash
# Writes the pictures in this folder again: pictures drawn here (a pattern of
# 2, 16 or 256 colours, white at its first pixel), each written by other
# programs' encoders, so that the player's checks are tried on files it did
# not write. They were made once on Debian 12 with ImageMagick 6.9.11
# (imagemagick), Netpbm 11.1 (netpbm), giflib 5.2 (giflib-tools) and
# Gifsicle 1.93 (gifsicle); the tests read the files, never these programs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
rm -f -- *.gif *.pgm *.ppm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pattern WIDTH HEIGHT COLOURS: a P6 picture whose colours repeat in runs and
# stripes, so that encoders find strings to make codes of.
pattern() {
    python3 - "$@" <<'PY'
import sys
width, height, colours = map(int, sys.argv[1:4])
def colour(i):
    return bytes([(i * 67) % 256, (i * 151 + 40) % 256, 255 - (i * 29) % 256]) if i else b'\xff\xff\xff'
out = bytearray(b'P6\n%d %d\n255\n' % (width, height))
for y in range(height):
    for x in range(width):
        out += colour((x // 3 + y * 5 + (x * y) % 7) % colours)
sys.stdout.buffer.write(out)
PY
}

for size in 2x1 2x2 4x1 5x1 10x10 20x20 64x48; do
    for colours in 2 16 256; do
        [ "$colours" = 256 ] && [ "${size%x*}" -lt 10 ] && continue
        name=${size}_${colours}
        pattern "${size%x*}" "${size#*x}" "$colours" > "$work/$name.ppm"
        convert "$work/$name.ppm" "imagemagick_$name.gif"
        pamtogif "$work/$name.ppm" > "netpbm_$name.gif" 2>/dev/null
        gifbuild -d "imagemagick_$name.gif" > "$work/$name.txt"
        gifbuild "$work/$name.txt" > "giflib_$name.gif"
        gifsicle --no-comments --careful "imagemagick_$name.gif" -o "gifsicle_$name.gif"
    done
done
# Larger: the code table fills and is cleared or kept.
pattern 96 72 256 > "$work/large.ppm"
convert "$work/large.ppm" imagemagick_96x72_256.gif
convert "$work/large.ppm" -interlace GIF imagemagick_96x72_256_interlaced.gif
pamtogif "$work/large.ppm" > netpbm_96x72_256.gif 2>/dev/null
gifsicle --careful "imagemagick_96x72_256.gif" -o "gifsicle_96x72_256.gif"
# Literal codes only, with a clear code before the table would grow.
pamtogif -nolzw "$work/20x20_16.ppm" > netpbm_20x20_16_uncompressed.gif 2>/dev/null
pamtogif -nolzw "$work/64x48_256.ppm" > netpbm_64x48_256_uncompressed.gif 2>/dev/null

# PPM and PGM as the two families of tools write them: raw and plain, 8 and
# 16 bits, and largest values other than 255 (15, 1000).
pattern 20 10 16 > "$work/small.ppm"
cp "$work/small.ppm" netpbm_20x10.ppm
pnmtoplainpnm "$work/small.ppm" > netpbm_20x10_plain.ppm
ppmtopgm "$work/small.ppm" > netpbm_20x10.pgm
pamdepth 15 netpbm_20x10.pgm > netpbm_20x10_maxval_15.pgm
pamdepth 1000 "$work/small.ppm" > netpbm_20x10_maxval_1000.ppm
pamdepth 1000 netpbm_20x10.pgm | pnmtoplainpnm > netpbm_20x10_maxval_1000_plain.pgm
convert "$work/small.ppm" imagemagick_20x10.ppm
convert "$work/small.ppm" -compress none imagemagick_20x10_plain.ppm
convert "$work/small.ppm" -colorspace gray imagemagick_20x10.pgm
convert "$work/small.ppm" -colorspace gray -depth 4 imagemagick_20x10_depth_4.pgm
convert "$work/small.ppm" -depth 16 imagemagick_20x10_depth_16.ppm
convert "$work/small.ppm" -colorspace gray -depth 16 -compress none imagemagick_20x10_depth_16_plain.pgm
