#!/usr/bin/env python3
"""Draws the Olvex program icon and writes it as a Windows .ico file.

The icon holds five 32-bit images with alpha: 256 x 256 stored as PNG, and
48, 32, 24 and 16 pixels stored as icon bitmaps. The artwork is a page with
indented text lines on a blue tile, with an orange arrow that halves the
indent. Every size is drawn from the same shapes with supersampling, so the
output depends on nothing but this script.
"""

import argparse
import struct
import zlib

SIZES = (256, 48, 32, 24, 16)

TILE_TOP = (0x2B, 0x8C, 0xE8)
TILE_BOTTOM = (0x15, 0x58, 0xB0)
PAGE = (0xFF, 0xFF, 0xFF)
FOLD = (0xC9, 0xD8, 0xEA)
TEXT = (0x5A, 0x6B, 0x80)
ARROW = (0xF5, 0x8A, 0x1F)


def rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def page(x, y):
    """The page with its top right corner folded over."""
    left, top, right, bottom, fold = 0.24, 0.14, 0.76, 0.86, 0.14
    if not (left <= x <= right and top <= y <= bottom):
        return None
    if x - (right - fold) > y - top:
        return None  # cut-off corner
    if x >= right - fold and y <= top + fold:
        return FOLD
    return PAGE


# Text lines: (left edge, top) in unit coordinates; the first two are
# indented twice as deep as the last two, as before and after a conversion.
TEXT_LINES = ((0.32, 0.26), (0.44, 0.36), (0.44, 0.46), (0.38, 0.62), (0.38, 0.72))
TEXT_RIGHT, TEXT_HEIGHT = 0.68, 0.05


def text(x, y):
    for left, top in TEXT_LINES:
        if left <= x <= TEXT_RIGHT and top <= y <= top + TEXT_HEIGHT:
            return True
    return False


def arrow(x, y):
    """A short arrow pointing down between the deep and the shallow lines."""
    cx = 0.60
    if abs(x - cx) <= 0.03 and 0.515 <= y <= 0.56:
        return True
    tip_top, tip_bottom, half = 0.545, 0.605, 0.075
    if tip_top <= y <= tip_bottom:
        return abs(x - cx) <= half * (tip_bottom - y) / (tip_bottom - tip_top)
    return False


def colour_at(x, y):
    """Colour (r, g, b) of the topmost shape at (x, y), or None outside the tile."""
    if not rounded_rect(x, y, 0.04, 0.04, 0.96, 0.96, 0.2):
        return None
    if arrow(x, y):
        return ARROW
    paper = page(x, y)
    if paper is not None:
        return TEXT if paper is PAGE and text(x, y) else paper
    t = (y - 0.04) / 0.92
    return tuple(round(a + (b - a) * t) for a, b in zip(TILE_TOP, TILE_BOTTOM))


def render(size):
    """Rows of (r, g, b, a) pixels, top row first."""
    samples = 3 if size > 64 else 6
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size,
                                  (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        r, g, b, covered = r + c[0], g + c[1], b + c[2], covered + 1
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * covered / (samples * samples))
                row.append((round(r / covered), round(g / covered), round(b / covered), alpha))
        rows.append(row)
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon_bitmap(rows):
    """BITMAPINFOHEADER, bottom-up BGRA pixels, then the 1-bit AND mask."""
    height, width = len(rows), len(rows[0])
    mask_stride = (width + 31) // 32 * 4
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + bytes(mask)


def icon_file():
    images = [png(render(s)) if s == 256 else icon_bitmap(render(s)) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", help="path of the .ico file to write")
    args = parser.parse_args()
    with open(args.output, "wb") as f:
        f.write(icon_file())


if __name__ == "__main__":
    main()
