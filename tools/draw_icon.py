#!/usr/bin/env python3
"""Draws the product's icon: the monogram "OK" in white, bold, on orange from edge to
edge, anti-aliased by supersampling, with a faint darker fringe just outside the strokes.

Writes the bundle's icon files into the given folder (default: icons/ of the tree):
32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.ico and icon.icns.
Uses nothing but the standard library, so the committed files can be redrawn anywhere.
"""
import os
import struct
import sys
import zlib

ORANGE = (217, 83, 30)
WHITE = (255, 255, 255)
FRINGE_DARKEN = 0.12  # strength of the fringe: at most 12 % darker than the orange

ICO_SIZES = (32, 16, 24, 48, 64, 256)
# .icns chunk types that hold PNG data, by pixel size.
ICNS_TYPES = ((16, b"icp4"), (32, b"icp5"), (64, b"icp6"), (128, b"ic07"), (256, b"ic08"))


class Layout:
    """The letter boxes of one size, in pixels: both letters share top and bottom."""

    def __init__(self, top, bottom, o_left, o_right, k_left, k_right, stroke):
        self.top, self.bottom = top, bottom
        self.o_left, self.o_right = o_left, o_right
        self.k_left, self.k_right = k_left, k_right
        self.stroke = stroke

    def scaled(self, f):
        return Layout(*(v * f for v in (self.top, self.bottom, self.o_left, self.o_right,
                                         self.k_left, self.k_right, self.stroke)))


# The master drawing at 256 px: letters 80 px high (rows 95..174), 124 px wide together
# (columns 67..190) with a gap of 8 px.
MASTER = Layout(95, 175, 67, 125, 133, 191, 16)
# At 32 px the boxes are snapped to whole pixels so the strokes stay crisp: rows 12..21,
# O in columns 8..15, a one-pixel gap, K in columns 17..24.
# The 16-px image is snapped the same way, at half that size.
SNAPPED = {32: Layout(12, 22, 8, 16, 17, 25, 2), 16: Layout(6, 11, 4, 8, 9, 13, 1.25)}


def layout_for(size):
    return SNAPPED.get(size) or MASTER.scaled(size / 256)


def superellipse(x, y, cx, cy, a, b, p):
    if a <= 0 or b <= 0:
        return False
    return (abs(x - cx) / a) ** p + (abs(y - cy) / b) ** p <= 1.0


def near_segment(x, y, x1, y1, x2, y2, half_width):
    dx, dy = x2 - x1, y2 - y1
    t = ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    ex, ey = x1 + t * dx - x, y1 + t * dy - y
    return ex * ex + ey * ey <= half_width * half_width


def inside_o(x, y, L):
    if not (L.o_left <= x <= L.o_right and L.top <= y <= L.bottom):
        return False
    cx, cy = (L.o_left + L.o_right) / 2, (L.top + L.bottom) / 2
    a, b = (L.o_right - L.o_left) / 2, (L.bottom - L.top) / 2
    if not superellipse(x, y, cx, cy, a, b, 2.5):
        return False
    # The sides are a little heavier than top and bottom, as in a bold face.
    return not superellipse(x, y, cx, cy, a - L.stroke * 1.05, b - L.stroke * 0.95, 2.6)


def inside_k(x, y, L):
    if not (L.k_left <= x <= L.k_right and L.top <= y <= L.bottom):
        return False
    s = L.stroke
    if x <= L.k_left + s:
        return True  # the stem
    h = L.bottom - L.top
    w = L.k_right - L.k_left
    half = s * 0.58
    # Upper arm: from the stem, a little below the middle, to the top right corner.
    ux1, uy1 = L.k_left + s * 0.5, L.top + h * 0.66
    ux2, uy2 = L.k_right - half * 0.5, L.top - s * 0.1
    if near_segment(x, y, ux1, uy1, ux2, uy2, half):
        return True
    # Lower arm: leaves the upper arm and runs to the bottom right corner.
    lx1, ly1 = L.k_left + s + w * 0.08, L.top + h * 0.46
    lx2, ly2 = L.k_right - half * 0.5, L.bottom + s * 0.1
    return near_segment(x, y, lx1, ly1, lx2, ly2, half)


def render(size):
    """Returns rows of (r, g, b, a) tuples, the top row first."""
    L = layout_for(size)
    n = 16 if size <= 32 else (8 if size <= 64 else 4)
    cov = [[0.0] * size for _ in range(size)]
    x_from, x_to = max(0, int(L.o_left) - 1), min(size, int(L.k_right) + 2)
    y_from, y_to = max(0, int(L.top) - 1), min(size, int(L.bottom) + 2)
    for py in range(y_from, y_to):
        for px in range(x_from, x_to):
            hits = 0
            for sy in range(n):
                y = py + (sy + 0.5) / n
                for sx in range(n):
                    x = px + (sx + 0.5) / n
                    if inside_o(x, y, L) or inside_k(x, y, L):
                        hits += 1
            cov[py][px] = hits / (n * n)

    # Fringe: the strokes' coverage spread by a pixel per 64 px of size (at least one),
    # kept only where the strokes do not already cover the pixel.
    r = max(1, round(size / 64))
    fringe = [[0.0] * size for _ in range(size)]
    for py in range(y_from - r, y_to + r):
        for px in range(x_from - r, x_to + r):
            if not (0 <= py < size and 0 <= px < size):
                continue
            best = 0.0
            for dy in range(-r, r + 1):
                for dx in range(-r, r + 1):
                    qy, qx = py + dy, px + dx
                    if 0 <= qy < size and 0 <= qx < size and cov[qy][qx] > 0:
                        weight = 1.0 - 0.3 * (max(abs(dx), abs(dy)) - 1) / r if r > 1 else (
                            1.0 if dx == 0 or dy == 0 else 0.7)
                        best = max(best, cov[qy][qx] * weight)
            fringe[py][px] = best * (1.0 - cov[py][px])

    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            c, f = cov[py][px], fringe[py][px]
            if c == 0 and f == 0:
                row.append(ORANGE + (255,))
                continue
            bg = [o * (1.0 - FRINGE_DARKEN * f) for o in ORANGE]
            row.append(tuple(int(round(b * (1.0 - c) + w * c)) for b, w in zip(bg, WHITE)) + (255,))
        rows.append(row)
    return rows


def png_bytes(rows):
    height, width = len(rows), len(rows[0])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico_bytes(images):
    """images: list of (size, png bytes), stored in the given order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def icns_bytes(images):
    """images: list of (chunk type, png bytes)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(root, "icons")
    os.makedirs(out_dir, exist_ok=True)
    sizes = sorted(set(ICO_SIZES) | {s for s, _ in ICNS_TYPES} | {128})
    pngs = {s: png_bytes(render(s)) for s in sizes}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico_bytes([(s, pngs[s]) for s in ICO_SIZES]),
        "icon.icns": icns_bytes([(kind, pngs[s]) for s, kind in ICNS_TYPES]),
    }
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
