#!/usr/bin/env python3
"""Draws the picture-in-picture window masks and frames into the application's assets.

Each mask is opaque white where the window shows and transparent elsewhere; each frame is a white
rim along the inside of the same outline, tinted when composed. The square and circle art is
square; the rounded rectangle has the camera picture's proportions (9:16). Edges are anti-aliased
from the exact distance to the outline. Run from anywhere: python3 tools/draw-pip-masks.py
"""

import math
import os
import struct
import zlib

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Bivista_Pro", "resources", "Resources", "Assets")

SIDE = 768                 # square art, pixels
RECT = (432, 768)          # 9:16
RIM = 0.03                 # rim width, as a share of the art's width


def rounded_rect_distance(x, y, w, h, r):
    """Signed distance from (x, y) to a rounded rectangle (0, 0, w, h) with corner radius r."""
    qx = abs(x - w / 2) - (w / 2 - r)
    qy = abs(y - h / 2) - (h / 2 - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - r


def circle_distance(x, y, w, h, _r):
    return math.hypot(x - w / 2, y - h / 2) - min(w, h) / 2


def coverage(d):
    return min(1.0, max(0.0, 0.5 - d))


def draw(width, height, distance, radius, rim):
    mask = bytearray()
    frame = bytearray()
    for py in range(height):
        mask.append(0)   # PNG filter byte
        frame.append(0)
        for px in range(width):
            d = distance(px + 0.5, py + 0.5, width, height, radius)
            outer = coverage(d)
            inner = coverage(d + rim)
            m = round(outer * 255)
            f = round(max(0.0, outer - inner) * 255)
            mask += bytes((255, 255, 255, m))
            frame += bytes((255, 255, 255, f))
    return bytes(mask), bytes(frame)


def write_png(path, width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    os.makedirs(ASSETS, exist_ok=True)
    shapes = [
        ("round-square", SIDE, SIDE, rounded_rect_distance, 0.18 * SIDE),
        ("round-rect", RECT[0], RECT[1], rounded_rect_distance, 0.12 * RECT[0]),
        ("circle", SIDE, SIDE, circle_distance, 0),
    ]
    for name, w, h, distance, radius in shapes:
        mask, frame = draw(w, h, distance, radius, RIM * w)
        write_png(os.path.join(ASSETS, name + "-mask.png"), w, h, mask)
        write_png(os.path.join(ASSETS, name + "-frame.png"), w, h, frame)
        print("drew", name, w, "x", h)


if __name__ == "__main__":
    main()
