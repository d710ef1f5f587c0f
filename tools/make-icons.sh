#!/usr/bin/env bash
# Draws the Dravona icon (a receipt carrying a "D" on a rounded violet square) and writes
# every icon the program ships from that one drawing:
#   shell/icons/   32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico (packaging;
#                  32x32.png is also the window icon stored in the executable)
#   ui/public/     icon.svg, logo-mark.svg, favicon.ico, apple-icon.png, icon-192.png,
#                  icon-512.png, icon-maskable-192.png, icon-maskable-512.png
# The results are committed, so a build never needs this script. It needs rsvg-convert
# (librsvg2-bin) to draw, ImageMagick for the .ico and python3 for the .icns; all come with
# scripts/setup.sh.
#
#   tools/make-icons.sh
set -euo pipefail
cd "$(dirname "$0")/.."

SHELL_ICONS=shell/icons
PUBLIC=ui/public
mkdir -p "$SHELL_ICONS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

VIOLET='#635bff'
# The mark on a 512 x 512 canvas: the receipt with its torn lower edge, the "D" cut from it
# and two printed lines below.
RECEIPT='M152 104Q152 88 168 88H344Q360 88 360 104V420l-26-18-26 18-26-18-26 18-26-18-26 18-26-18-26 18Z'
LETTER_D='M188 140H240A84 84 0 0 1 240 308H188ZM228 178H240A46 46 0 0 1 240 270H228Z'
LINES='M196 332H316A8 8 0 0 1 316 348H196A8 8 0 0 1 196 332ZM196 360H260A8 8 0 0 1 260 376H196A8 8 0 0 1 196 360Z'

# mark PAPER INK: the receipt in PAPER with the letter and lines in INK.
mark() {
  printf '<path d="%s" fill="%s"/>' "$RECEIPT" "$1"
  printf '<path d="%s" fill="%s" fill-rule="evenodd"/>' "$LETTER_D" "$2"
  printf '<path d="%s" fill="%s" fill-opacity=".45"/>' "$LINES" "$2"
}

svg() {
  printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">%s</svg>\n' "$1"
}

# The icon: rounded square, white receipt, violet letter.
svg "<rect width=\"512\" height=\"512\" rx=\"112\" fill=\"$VIOLET\"/>$(mark '#fff' "$VIOLET")" \
  >"$work/icon.svg"
# Maskable and touch icons fill the whole square and keep the mark inside the central 80 %.
svg "<rect width=\"512\" height=\"512\" fill=\"$VIOLET\"/><g transform=\"translate(51.2 51.2) scale(.8)\">$(mark '#fff' "$VIOLET")</g>" \
  >"$work/maskable.svg"
# The mark alone for light backgrounds: violet receipt, white letter.
svg "$(mark "$VIOLET" '#fff')" >"$work/logo-mark.svg"

# draw SVG SIZE OUT: an RGBA PNG of SIZE x SIZE pixels.
draw() {
  rsvg-convert --width "$2" --height "$2" --format png "$1" --output "$work/raw.png"
  convert "$work/raw.png" -strip "PNG32:$3"
}

draw "$work/icon.svg" 32 "$SHELL_ICONS/32x32.png"
draw "$work/icon.svg" 128 "$SHELL_ICONS/128x128.png"
draw "$work/icon.svg" 256 "$SHELL_ICONS/128x128@2x.png"
for s in 16 24 48 64 512 1024; do draw "$work/icon.svg" "$s" "$work/icon-$s.png"; done
cp "$SHELL_ICONS/32x32.png" "$work/icon-32.png"
cp "$SHELL_ICONS/128x128.png" "$work/icon-128.png"
cp "$SHELL_ICONS/128x128@2x.png" "$work/icon-256.png"

# Windows icon: every size Explorer asks for, the largest stored as PNG.
convert "$work"/icon-{16,24,32,48,64,256}.png "$SHELL_ICONS/icon.ico"
convert "$work"/icon-{16,32,48}.png "$PUBLIC/favicon.ico"

# macOS icon: "icns" + total length, then one entry per size (type, length, PNG bytes).
python3 - "$SHELL_ICONS/icon.icns" "$work" <<'PY'
import struct, sys
out, work = sys.argv[1], sys.argv[2]
entries = b""
for kind, size in (("ic07", 128), ("ic08", 256), ("ic09", 512), ("ic10", 1024)):
    png = open(f"{work}/icon-{size}.png", "rb").read()
    entries += kind.encode() + struct.pack(">I", 8 + len(png)) + png
open(out, "wb").write(b"icns" + struct.pack(">I", 8 + len(entries)) + entries)
PY

cp "$work/icon.svg" "$PUBLIC/icon.svg"
cp "$work/logo-mark.svg" "$PUBLIC/logo-mark.svg"
draw "$work/icon.svg" 192 "$PUBLIC/icon-192.png"
cp "$work/icon-512.png" "$PUBLIC/icon-512.png"
draw "$work/maskable.svg" 180 "$PUBLIC/apple-icon.png"
draw "$work/maskable.svg" 192 "$PUBLIC/icon-maskable-192.png"
draw "$work/maskable.svg" 512 "$PUBLIC/icon-maskable-512.png"

identify "$SHELL_ICONS"/*.png "$SHELL_ICONS/icon.ico" "$PUBLIC"/*.png "$PUBLIC/favicon.ico"
