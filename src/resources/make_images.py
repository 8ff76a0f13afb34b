#!/usr/bin/env python3
"""Draws the console's icons and the About picture as PNG files.

Run it here after changing a drawing; the PNG files are kept beside it, so
building needs nothing but the files. Standard library only.
"""
import math
import struct
import zlib

FRAME = (170, 0, 102)
EDGE = (221, 216, 206)
WHITE = (255, 255, 255)
DARK = (60, 0, 36)


def write_png(path, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(c for px in pixels[y * width:(y + 1) * width] for c in px)
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(size, shade, samples=4):
    """shade(x, y) in unit coordinates (0..1) gives (r, g, b, a) or None."""
    pixels = []
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    c = shade(x, y)
                    if c is not None:
                        r, g, b, a = c
                        acc[0] += r * a
                        acc[1] += g * a
                        acc[2] += b * a
                        acc[3] += a
            n = samples * samples
            a = acc[3] / n
            if a > 0:
                pixels.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                               round(a * 255)))
            else:
                pixels.append((0, 0, 0, 0))
    return pixels


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def clock(x, y, hour_angle=-60.0, minute_angle=60.0, ticks=True, ring=0.07):
    """A round clock face in the product colour with white hands at ten past ten."""
    cx, cy, radius = 0.5, 0.5, 0.47
    d = math.hypot(x - cx, y - cy)
    if d > radius:
        return None
    if d > radius - ring:
        return EDGE + (1.0,)
    colour = FRAME
    hands = [(hour_angle, 0.22, 0.055), (minute_angle, 0.32, 0.04)]
    for angle, length, half_width in hands:
        a = math.radians(angle - 90.0)
        if segment_distance(x, y, cx, cy, cx + length * math.cos(a), cy + length * math.sin(a)) < half_width:
            colour = WHITE
    if ticks:
        for k in range(12):
            a = math.radians(k * 30.0)
            inner, outer = radius - ring - 0.07, radius - ring - 0.02
            if segment_distance(x, y, cx + inner * math.sin(a), cy - inner * math.cos(a),
                                cx + outer * math.sin(a), cy - outer * math.cos(a)) < 0.018:
                colour = WHITE
    if d < 0.05:
        colour = WHITE
    return colour + (1.0,)


def about_picture(x, y):
    """The clock on a square tile with the two-colour frame of the panel."""
    edge = 1.0 / 64
    if x < edge or y < edge or x > 1 - edge or y > 1 - edge:
        return EDGE + (1.0,)
    if x < 3 * edge or y < 3 * edge or x > 1 - 3 * edge or y > 1 - 3 * edge:
        return FRAME + (1.0,)
    inner = clock((x - 0.5) / 0.8 + 0.5, (y - 0.5) / 0.8 + 0.5, ticks=True, ring=0.05)
    return inner if inner is not None else WHITE + (1.0,)


if __name__ == "__main__":
    write_png("kavus32.png", 32, 32, render(32, clock))
    write_png("kavus16.png", 16, 16, render(16, lambda x, y: clock(x, y, ticks=False, ring=0.1)))
    write_png("kavus48.png", 48, 48, render(48, clock))
    write_png("about.png", 64, 64, render(64, about_picture))
