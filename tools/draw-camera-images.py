#!/usr/bin/env python3
"""Draws the camera screen's control images as PNG files, at 2x and 3x.

The shapes, the renderer and the PNG writer are those of draw-layout-images.py (standard library
only). Glyphs drawn to be used as templates ("microphone", "pip-move", "info") are white on
transparency, so that only their alpha counts; the record and photo buttons carry their colours.

    tools/draw-camera-images.py [output folder]   (default: Bivista_Pro/resources/Resources/Assets)

Sizes in points follow the buttons that show them: 64 for the record and photo buttons, 40 for the
control buttons (a 64-point button less its insets), 34 for the settings button, 30 for the
position-grid button, 24 for the microphone and 20 for the info glyph.
"""

import importlib.util
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("layout_images", os.path.join(HERE, "draw-layout-images.py"))
L = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(L)

WHITE = (255, 255, 255)
RED = (228, 56, 38)


def ring(cx, cy, r, stroke):
    return lambda x, y: (r - stroke) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(points):
    """Even-odd point-in-polygon over the given (x, y) corners."""
    def inside(x, y):
        result = False
        n = len(points)
        for i in range(n):
            x0, y0 = points[i]
            x1, y1 = points[(i + 1) % n]
            if (y0 > y) != (y1 > y) and x < (x1 - x0) * (y - y0) / (y1 - y0) + x0:
                result = not result
        return result
    return inside


def segment(x0, y0, x1, y1, width):
    """A straight stroke with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    half = width / 2

    def inside(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half * half
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, cut):
    return lambda x, y: shape(x, y) and not cut(x, y)


# Stroke glyphs for the zoom labels, on a 4 x 6 grid of (x, y) points; each glyph is a list of
# strokes. Drawn with round-ended segments.
GLYPHS = {
    "0": [[(0, 0), (4, 0), (4, 6), (0, 6), (0, 0)]],
    "1": [[(1, 1), (2.5, 0), (2.5, 6)]],
    "2": [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 2.5), (0, 6), (4, 6)]],
    "5": [[(4, 0), (0, 0), (0, 2.6), (3, 2.6), (4, 3.6), (4, 5), (3, 6), (0, 6)]],
    ".": [[(0.6, 6), (0.6, 6)]],
    "x": [[(0, 2.5), (3, 6)], [(3, 2.5), (0, 6)]],
}
ADVANCE = {"0": 5.6, "1": 4.4, "2": 5.6, "5": 5.6, ".": 2.4, "x": 4.4}


def text(label, cx, cy, unit, width):
    total = sum(ADVANCE[c] for c in label) - 1.6
    x = cx - total * unit / 2
    y = cy - 3 * unit
    shapes = []
    for c in label:
        for stroke in GLYPHS[c]:
            pts = [(x + px * unit, y + py * unit) for px, py in stroke]
            for (ax, ay), (bx, by) in zip(pts, pts[1:]):
                shapes.append(segment(ax, ay, bx, by, width))
        x += ADVANCE[c] * unit
    return union(*shapes)


def zoom(label):
    unit = 1.45 if len(label) < 3 else 1.1
    return [(ring(20, 20, 17, 2), WHITE, 1.0), (text(label, 20, 20, unit, 1.9 if len(label) < 3 else 1.6), WHITE, 1.0)]


def gear():
    teeth = []
    for i in range(8):
        a = i * math.pi / 4
        c, s = math.cos(a), math.sin(a)
        teeth.append(segment(17 + 9 * c, 17 + 9 * s, 17 + 14 * c, 17 + 14 * s, 5))
    body = union(L.circle(17, 17, 11), *teeth)
    return [(minus(body, L.circle(17, 17, 5)), WHITE, 1.0)]


BOLT = [(23, 4), (11, 22), (19, 22), (16, 36), (29, 16), (21, 16), (25, 4)]


def torch_on():
    return [(polygon(BOLT), WHITE, 1.0)]


def torch_off():
    # The bolt cut by a gap along the slash, so the slash reads over it.
    cut = minus(polygon(BOLT), segment(8, 6, 32, 34, 6))
    return [(union(cut, segment(8, 6, 32, 34, 2.2)), WHITE, 1.0)]


def switch_layout():
    first = L.rounded_frame(6, 4, 22, 30, 3, 1.75)
    second = L.rounded_frame(18, 10, 34, 36, 3, 1.75)
    arrow = union(segment(24, 5, 31, 5, 2), segment(31, 5, 31, 8, 2), segment(29, 3, 31, 5, 2))
    return [(first, WHITE, 1.0), (L.rounded_rect(18, 10, 34, 36, 3), WHITE, 0.35), (second, WHITE, 1.0),
            (arrow, WHITE, 1.0)]


def text_scroll():
    lines = union(*(segment(6, y, 28, y, 2.2) for y in (8, 15, 22, 29)))
    arrow = union(segment(34, 8, 34, 31, 2.2), segment(30, 27, 34, 32, 2.2), segment(38, 27, 34, 32, 2.2))
    return [(lines, WHITE, 1.0), (arrow, WHITE, 1.0)]


def microphone():
    capsule = L.rounded_rect(8.5, 2, 15.5, 15, 3.5)
    cup = minus(ring(12, 11, 7.5, 1.6), lambda x, y: y < 11)
    stem = union(segment(12, 18.5, 12, 21.5, 1.6), segment(8, 22, 16, 22, 1.6))
    return [(union(capsule, cup, stem), WHITE, 1.0)]


def pip_move():
    frame = L.rounded_frame(7, 2, 23, 28, 3.5, 1.75)
    cx, cy = 15, 15
    arrows = union(segment(cx, cy - 6, cx, cy + 6, 1.6), segment(cx - 5, cy, cx + 5, cy, 1.6),
                   segment(cx - 2, cy - 4, cx, cy - 6, 1.6), segment(cx + 2, cy - 4, cx, cy - 6, 1.6),
                   segment(cx - 2, cy + 4, cx, cy + 6, 1.6), segment(cx + 2, cy + 4, cx, cy + 6, 1.6),
                   segment(cx - 3, cy - 2, cx - 5, cy, 1.6), segment(cx - 3, cy + 2, cx - 5, cy, 1.6),
                   segment(cx + 3, cy - 2, cx + 5, cy, 1.6), segment(cx + 3, cy + 2, cx + 5, cy, 1.6))
    return [(frame, WHITE, 1.0), (arrows, WHITE, 1.0)]


def info():
    return [(ring(10, 10, 9, 1.5), WHITE, 1.0), (L.circle(10, 6, 1.3), WHITE, 1.0),
            (segment(10, 9, 10, 14.5, 2), WHITE, 1.0)]


IMAGES = {
    "video-start-record": (64, [(ring(32, 32, 30, 3.5), WHITE, 1.0), (L.circle(32, 32, 24), RED, 1.0)]),
    "video-stop-record": (64, [(ring(32, 32, 30, 3.5), WHITE, 1.0), (L.rounded_rect(21, 21, 43, 43, 4), RED, 1.0)]),
    "photo-snap": (64, [(ring(32, 32, 30, 3.5), WHITE, 1.0), (L.circle(32, 32, 24), WHITE, 1.0)]),
    "switch-layout": (40, switch_layout()),
    "settings": (34, gear()),
    "torch-on": (40, torch_on()),
    "torch-off": (40, torch_off()),
    "zoom-0.5x": (40, zoom("0.5x")),
    "zoom-1x": (40, zoom("1x")),
    "zoom-2x": (40, zoom("2x")),
    "microphone": (24, microphone()),
    "text-scroll": (40, text_scroll()),
    "pip-move": (30, pip_move()),
    "info": (20, info()),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "Bivista_Pro", "resources", "Resources", "Assets")
    os.makedirs(out, exist_ok=True)
    for scale in (2, 3):
        for name, (points, layers) in IMAGES.items():
            L.render(os.path.join(out, f"{name}@{scale}x.png"), points, scale, layers)


if __name__ == "__main__":
    main()
