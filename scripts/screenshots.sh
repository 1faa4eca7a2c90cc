#!/usr/bin/env bash
# Renders a picture of each viewer window of the program for the README,
# under a private Xvfb, from the shipped example in examples/:
#   docs/graph_window.png     answer y: the graph over the mesh, turned by a
#                             drag and zoomed in, after one pick
#   docs/deformed_window.png  answers n, y: the deformed mesh, turned the same way
# Needs the built program (BUILD_DIR, default build), Xvfb, xdotool and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
program="$root/${BUILD_DIR:-build}/app/deform_mesh"
if [ ! -x "$program" ]; then
    echo "screenshots.sh: $program not found; build the project first" >&2
    exit 1
fi
mkdir -p docs

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# A private X server whose screen is also kept as an image file in $work/fb.
# The window shrinks to fit the 800 by 500 screen, which keeps the pictures small.
# Xvfb takes a free display number itself and writes it to fd 3 once it
# accepts clients; -noreset keeps it from resetting between the two runs.
mkdir -p "$work/fb" "$work/run"
Xvfb -displayfd 3 -screen 0 800x500x24 -nolisten tcp -noreset -fbdir "$work/fb" \
    3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 600); do
    if [ -s "$work/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "screenshots.sh: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(cat "$work/display")"

# Crops the window at (x, y, width, height) out of the screen image and
# writes it as a PNG.
crop_png() {
    python3 - "$work/fb/Xvfb_screen0" "$@" <<'PY'
import struct, sys, zlib
src, x0, y0, w, h, out = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
data = open(src, "rb").read()
f = struct.unpack(">25I", data[:100])
header_size, width, height = f[0], f[4], f[5]
byte_order, bits_per_pixel, bytes_per_line = f[7], f[11], f[12]
masks, ncolors = f[14:17], f[19]
if bits_per_pixel != 32:
    sys.exit("unexpected screen format: %d bits per pixel" % bits_per_pixel)
pixels = data[header_size + 12 * ncolors:]
fmt = "<I" if byte_order == 0 else ">I"

def channel(value, mask):
    shift = (mask & -mask).bit_length() - 1
    return ((value & mask) >> shift) * 255 // (mask >> shift)

rows = []
for y in range(y0, min(y0 + h, height)):
    row = bytearray(b"\0")
    for x in range(x0, min(x0 + w, width)):
        v = struct.unpack_from(fmt, pixels, y * bytes_per_line + 4 * x)[0]
        row += bytes(channel(v, m) for m in masks)
    rows.append(bytes(row))

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]) // 3, len(rows), 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
png += chunk(b"IEND", b"")
open(out, "wb").write(png)
PY
}

# Runs the program on a fresh copy of the example with the given answers,
# turns the view in its window by a drag, optionally clicks the mesh, and
# saves the window as a PNG.
shoot() {
    local answers="$1" out="$2" click="$3"
    rm -rf "$work/run"
    mkdir -p "$work/run"
    cp examples/* "$work/run/"
    printf "%b" "$answers" >"$work/answers.txt"
    (cd "$work/run" && exec "$program" <"$work/answers.txt" >"$work/log.txt" 2>&1) &
    local pid=$!
    local wid
    wid="$(timeout 300 xdotool search --sync --onlyvisible --pid "$pid" \
        --name '^show_DeformationGraph$' | head -n 1 || true)"
    if [ -z "$wid" ]; then
        echo "screenshots.sh: no window appeared; program output:" >&2
        cat "$work/log.txt" >&2
        kill "$pid" 2>/dev/null || true
        exit 1
    fi
    sleep 1
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    local cx=$((WIDTH / 2)) cy=$((HEIGHT / 2))
    # Turn the view by a left drag that starts on the background below the
    # mesh (a press on the mesh of the graph window picks instead).
    xdotool mousemove --window "$wid" "$cx" $((cy + 120)) mousedown 1
    xdotool mousemove --window "$wid" "$cx" $((cy - 180))
    xdotool mousemove --window "$wid" $((cx + 40)) $((cy - 180)) mouseup 1
    # Zoom in: twelve notches of the wheel.
    xdotool mousemove --window "$wid" $((cx + 180)) "$cy" click --repeat 12 --delay 30 4
    sleep 0.3
    if [ "$click" = click ]; then
        xdotool mousemove --window "$wid" "$cx" $((cy + 25)) click 1
        sleep 0.3
    fi
    xdotool mousemove 0 0
    sleep 0.5
    crop_png "$X" "$Y" "$WIDTH" "$HEIGHT" "$root/docs/$out"
    xdotool windowfocus "$wid" key Escape
    wait "$pid" || true
    echo "wrote docs/$out"
}

shoot 'y\n' graph_window.png click
shoot 'n\ny\n' deformed_window.png noclick
