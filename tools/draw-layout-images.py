#!/usr/bin/env python3
"""Draws the camera screen's layout button images and the application icon as PNG files.

White glyphs on transparency, 30 x 30 points, at 2x and 3x; the icon is 60 x 60 points at 2x and
3x. Only the Python standard library is used (a small zlib + struct PNG writer), so the images can be
drawn again anywhere:

    tools/draw-layout-images.py [output folder]   (default: Bivista_Pro/resources/Resources/Assets, the
    main bundle's resource folder once installed beside the program)
    tools/draw-layout-images.py --desktop-icon Bivista_Pro/app/desktop/com.vantrel.Bivista-Pro.png
                                                  (the icon at 256 x 256 pixels for the desktop entry)

Shapes are described in points and rendered with 4 x 4 supersampling for smooth edges.
"""

import math
import os
import struct
import sys
import zlib

SUPERSAMPLE = 4


def write_png(path, width, height, rgba_rows):
    """Writes 8-bit RGBA (straight alpha) rows as a PNG file."""
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# Shapes: functions (x, y) -> bool, in points.

def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def rounded_frame(x0, y0, x1, y1, r, stroke):
    outer = rounded_rect(x0, y0, x1, y1, r)
    inner = rounded_rect(x0 + stroke, y0 + stroke, x1 - stroke, y1 - stroke, max(r - stroke, 0))
    return lambda x, y: outer(x, y) and not inner(x, y)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def render(path, points, scale, layers, background=None):
    """layers: list of (shape, (r, g, b), alpha) painted in order over `background` (or clear)."""
    size = int(points * scale)
    rows = []
    step = 1.0 / (scale * SUPERSAMPLE)
    for py in range(size):
        row = []
        for px in range(size):
            # Premultiplied accumulation, so that colours blend correctly at the edges.
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLE):
                y = (py * SUPERSAMPLE + sy + 0.5) * step
                for sx in range(SUPERSAMPLE):
                    x = (px * SUPERSAMPLE + sx + 0.5) * step
                    c = [0.0, 0.0, 0.0, 0.0]
                    if background is not None:
                        shape, colour, alpha = background
                        if shape(x, y):
                            c = [colour[0] * alpha, colour[1] * alpha, colour[2] * alpha, alpha]
                    for shape, colour, alpha in layers:
                        if shape(x, y):
                            keep = 1.0 - alpha
                            c = [colour[0] * alpha + c[0] * keep, colour[1] * alpha + c[1] * keep,
                                 colour[2] * alpha + c[2] * keep, alpha + c[3] * keep]
                    for i in range(4):
                        acc[i] += c[i]
            n = SUPERSAMPLE * SUPERSAMPLE
            a = acc[3] / n
            if a <= 0:
                row += [0, 0, 0, 0]
            else:
                row += [round(min(255, acc[i] / n / a)) for i in range(3)] + [round(a * 255)]
        rows.append(row)
    write_png(path, size, size, rows)


WHITE = (255, 255, 255)

# The phone-shaped frame every layout glyph shares (30 x 30 points, portrait).
FRAME = (7.0, 2.0, 23.0, 28.0)
STROKE = 1.75


def frame():
    return (rounded_frame(*FRAME, 3.5, STROKE), WHITE, 1.0)


def side_by_side(first_fraction):
    """The frame cut into a top band (the first picture, filled) and a bottom band."""
    x0, y0, x1, y1 = FRAME
    split = y0 + (y1 - y0) * first_fraction
    half = STROKE / 2
    return [
        (rounded_rect(x0, y0, x1, split, 3.5), WHITE, 0.45),
        frame(),
        (rect(x0, split - half, x1, split + half), WHITE, 1.0),
    ]


LAYOUTS = {
    "layout-pip-square": [frame(), (rounded_rect(14.0, 5.5, 20.0, 11.5, 1.5), WHITE, 1.0)],
    "layout-pip-rect": [frame(), (rounded_rect(15.0, 5.5, 20.0, 13.5, 1.5), WHITE, 1.0)],
    "layout-pip-circle": [frame(), (circle(16.75, 8.75, 3.5), WHITE, 1.0)],
    "layout-pip-none": [frame()],
    "layout-sbs-1-1": side_by_side(1 / 2),
    "layout-sbs-2-1": side_by_side(2 / 3),
    "layout-sbs-1-2": side_by_side(1 / 3),
}

# The application icon: two overlapping camera lenses on a deep blue tile.
ICON_NAME = "AppIcon60x60"
ICON_POINTS = 60
ICON_BACKGROUND = (rounded_rect(0, 0, 60, 60, 13.0), (24, 52, 120), 1.0)
ICON_LAYERS = [
    (circle(24.0, 30.0, 14.0), (255, 255, 255), 1.0),
    (circle(24.0, 30.0, 8.0), (24, 52, 120), 1.0),
    (circle(40.0, 30.0, 10.0), (255, 196, 64), 0.9),
    (circle(40.0, 30.0, 5.0), (24, 52, 120), 1.0),
]


# The desktop's copy of the icon, for the icon theme's 256 x 256 folder.
DESKTOP_ICON_PIXELS = 256


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    if len(sys.argv) == 3 and sys.argv[1] == "--desktop-icon":
        render(sys.argv[2], ICON_POINTS, DESKTOP_ICON_PIXELS / ICON_POINTS, ICON_LAYERS, ICON_BACKGROUND)
        return
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "Bivista_Pro", "resources", "Resources", "Assets")
    os.makedirs(out, exist_ok=True)
    for scale in (2, 3):
        for name, layers in LAYOUTS.items():
            render(os.path.join(out, f"{name}@{scale}x.png"), 30, scale, layers)
        render(os.path.join(out, f"{ICON_NAME}@{scale}x.png"), ICON_POINTS, scale, ICON_LAYERS, ICON_BACKGROUND)


if __name__ == "__main__":
    main()
