#!/usr/bin/env python3
"""Draws the house library's settings-row icons as PNG files.

Each icon is a white glyph on a coloured rounded tile of 24 x 24 points, centred on a clear canvas of
32 x 32 points (the same box as the about row's icon, so every row's title starts at the same place),
at 2x and 3x:

    tools/draw-kit-icons.py [output folder]   (default: Kykit2/resources/Kykit2_Kykit2.bundle/Assets,
    the library bundle's image folder)

The PNG writer, the shapes and the supersampled renderer are those of draw-layout-images.py.
"""

import importlib.util
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("layout_images", os.path.join(HERE, "draw-layout-images.py"))
images = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(images)

rounded_rect = images.rounded_rect
rounded_frame = images.rounded_frame
circle = images.circle
rect = images.rect
WHITE = images.WHITE

CANVAS = 32
TILE = (4.0, 4.0, 28.0, 28.0)
TILE_RADIUS = 5.5
STROKE = 1.6


def segment(x0, y0, x1, y1, width):
    """A straight stroke with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    r2 = (width / 2) ** 2

    def inside(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= r2
    return inside


def polyline(points, width):
    parts = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: any(part(x, y) for part in parts)


def polygon(points):
    """Even-odd fill of a closed polygon."""
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def star(cx, cy, outer, inner):
    points = []
    for k in range(10):
        angle = -math.pi / 2 + k * math.pi / 5
        r = outer if k % 2 == 0 else inner
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return polygon(points)


def glyph(*shapes):
    return [(shape, WHITE, 1.0) for shape in shapes]


def tile_colour(rgb):
    return (rounded_rect(*TILE, TILE_RADIUS), rgb, 1.0)


ICONS = {
    # A box open at the top with an arrow leaving it.
    "share": ((0, 122, 255), glyph(
        polyline([(12.0, 15.5), (11.0, 15.5), (11.0, 23.0), (21.0, 23.0), (21.0, 15.5), (20.0, 15.5)], STROKE),
        segment(16.0, 8.5, 16.0, 18.5, STROKE),
        polyline([(12.8, 11.7), (16.0, 8.5), (19.2, 11.7)], STROKE))),
    # A star.
    "review": ((255, 149, 0), glyph(star(16.0, 16.6, 8.0, 3.4))),
    # An envelope with its flap.
    "email": ((52, 199, 89), glyph(
        rounded_frame(8.5, 10.5, 23.5, 21.5, 1.5, STROKE),
        polyline([(9.3, 11.4), (16.0, 16.6), (22.7, 11.4)], STROKE))),
    # A page with lines of text.
    "terms": ((142, 142, 147), glyph(
        rounded_frame(10.0, 8.0, 22.0, 24.0, 1.8, STROKE),
        segment(13.3, 12.5, 18.7, 12.5, 1.4),
        segment(13.3, 16.0, 18.7, 16.0, 1.4),
        segment(13.3, 19.5, 16.8, 19.5, 1.4))),
    # A padlock: the shackle, the body and a keyhole cut out of it.
    "privacy": ((88, 86, 214), glyph(
        polyline([(12.4, 15.5), (12.4, 12.6)], 1.8),
        polyline([(19.6, 15.5), (19.6, 12.6)], 1.8),
        lambda x, y: y <= 12.6 and 2.7 ** 2 <= (x - 16.0) ** 2 + (y - 12.6) ** 2 <= 4.5 ** 2,
        rounded_rect(10.0, 15.0, 22.0, 24.0, 2.0)) + [
        (circle(16.0, 18.6, 1.5), (88, 86, 214), 1.0),
        (rect(15.4, 18.6, 16.6, 21.4), (88, 86, 214), 1.0)]),
    # Four application tiles.
    "our-apps": ((255, 45, 85), glyph(
        rounded_rect(9.0, 9.0, 15.0, 15.0, 1.8),
        rounded_rect(17.0, 9.0, 23.0, 15.0, 1.8),
        rounded_rect(9.0, 17.0, 15.0, 23.0, 1.8),
        rounded_rect(17.0, 17.0, 23.0, 23.0, 1.8))),
}


def main():
    default = os.path.join(HERE, "..", "Kykit2", "resources", "Kykit2_Kykit2.bundle", "Assets")
    out = sys.argv[1] if len(sys.argv) > 1 else default
    os.makedirs(out, exist_ok=True)
    for scale in (2, 3):
        for name, (colour, layers) in ICONS.items():
            images.render(os.path.join(out, f"{name}@{scale}x.png"), CANVAS, scale, layers, tile_colour(colour))


if __name__ == "__main__":
    main()
