#!/usr/bin/env python3
"""Draws the launcher's logo mark into the two window icons.

icon-white.png: the white mark on transparent, for dark desktops.
icon-dark.png:  the same mark in dark grey, for light desktops.
Both 250x250, 8-bit RGBA. Run from anywhere; writes beside this file.
Only the standard library is used (zlib for the PNG stream).
"""
import os
import struct
import zlib

SIZE = 250
SAMPLES = 4  # per axis, for smooth edges
CENTER = SIZE / 2


def in_polygon(x, y, poly):
    inside = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


# A ring around a stylised K whose arms end in a wing-like point.
RING_OUTER, RING_INNER = 114.0, 96.0
STEM = [(78, 64), (104, 64), (104, 186), (78, 186)]
UPPER_ARM = [(104, 118), (154, 64), (184, 64), (120, 134), (104, 140)]
LOWER_ARM = [(116, 124), (136, 112), (186, 186), (156, 186)]
SHAPES = [STEM, UPPER_ARM, LOWER_ARM]


def covered(x, y):
    d2 = (x - CENTER) ** 2 + (y - CENTER) ** 2
    if RING_INNER ** 2 <= d2 <= RING_OUTER ** 2:
        return True
    return any(in_polygon(x, y, s) for s in SHAPES)


def coverage():
    cells = []
    step = 1.0 / SAMPLES
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    if covered(px + (sx + 0.5) * step, py + (sy + 0.5) * step):
                        hits += 1
            row.append(hits / (SAMPLES * SAMPLES))
        cells.append(row)
    return cells


def write_png(path, cov, rgb):
    raw = bytearray()
    for row in cov:
        raw.append(0)  # filter: none
        for c in row:
            raw.extend((rgb[0], rgb[1], rgb[2], round(c * 255)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    cov = coverage()
    write_png(os.path.join(here, "icon-white.png"), cov, (255, 255, 255))
    write_png(os.path.join(here, "icon-dark.png"), cov, (43, 43, 48))


if __name__ == "__main__":
    main()
