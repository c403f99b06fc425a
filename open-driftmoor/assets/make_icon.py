#!/usr/bin/env python3
"""Draws the program's window icon: a road curving over a dusk moor inside a
rounded square, 256 x 256 RGBA. Standard library only, so the PNG can be
made again anywhere:

    python3 open-driftmoor/assets/make_icon.py open-driftmoor/assets/window_icon.png
"""
import math
import struct
import sys
import zlib

SIZE = 256
RADIUS = 40.0  # corner rounding of the square


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def coverage_rounded_square(x, y):
    """Alpha of the rounded square at a pixel centre, with a 1-pixel soft edge."""
    cx = min(max(x, RADIUS), SIZE - RADIUS)
    cy = min(max(y, RADIUS), SIZE - RADIUS)
    d = math.hypot(x - cx, y - cy)
    return max(0.0, min(1.0, RADIUS - d + 0.5))


def road_centre(y):
    """The road's centre x at row y: a bend from the bottom to the horizon."""
    t = (y - 120.0) / 136.0  # 0 at the horizon, 1 at the bottom
    return 128.0 + 70.0 * math.sin(t * 2.6 - 0.9) * t


def road_half_width(y):
    t = (y - 120.0) / 136.0
    return 4.0 + 52.0 * t * t


def pixel(x, y):
    sky_top, sky_low = (38, 30, 84), (236, 128, 72)
    moor_far, moor_near = (70, 62, 88), (34, 58, 40)
    horizon = 120.0 + 6.0 * math.sin(x / 40.0)
    if y < horizon:
        colour = mix(sky_top, sky_low, y / horizon)
        # The setting sun.
        d = math.hypot(x - 178.0, y - 104.0)
        if d < 26.0:
            colour = mix(colour, (255, 214, 120), min(1.0, 26.0 - d))
    else:
        colour = mix(moor_far, moor_near, (y - horizon) / (SIZE - horizon))
        # Heather streaks.
        if (int(x * 0.7 + y * 1.3) % 23) < 2 and y > horizon + 8:
            colour = mix(colour, (120, 70, 110), 0.5)
        if y >= 120.0:
            off = abs(x - road_centre(y))
            half = road_half_width(y)
            if off < half:
                colour = mix((64, 64, 70), (96, 96, 104), (y - 120.0) / 136.0)
                # Dashed centre line.
                if off < max(0.8, half * 0.06) and int(y * 0.18 + (y - 120.0) ** 1.3 * 0.02) % 2 == 0:
                    colour = (240, 230, 200)
            elif off < half + max(1.0, half * 0.08):
                colour = (220, 220, 220)
    return colour


def make_png():
    rows = []
    for y in range(SIZE):
        row = bytearray([0])  # filter: none
        for x in range(SIZE):
            px, py = x + 0.5, y + 0.5
            alpha = coverage_rounded_square(px, py)
            r, g, b = pixel(px, py)
            row += bytes((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(alpha * 255 + 0.5)))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "window_icon.png"
    with open(out, "wb") as f:
        f.write(make_png())
