#!/usr/bin/env python3
"""Draws the program's icon (the drawing of data/reelwright.svg: two reels
on a dark tile, the tape between them) at 16, 32 and 48 pixels and
writes it as a Windows icon file. No library needed.

    data/make_icon.py src/ui/win32/reelwright.ico
"""
import struct
import sys

DARK = (0x2B, 0x3A, 0x4A)
REEL = (0xD9, 0xDD, 0xE2)
TAPE = (0x8F, 0xB3, 0xD9)


def colour_at(x, y):
    """The colour at (x, y) of the 64 x 64 drawing, or None outside the tile."""
    # The tile, with corners rounded by 8.
    for cx, cy in ((8, 8), (56, 8), (8, 56), (56, 56)):
        inside_corner = (x < 8 if cx == 8 else x > 56) and (y < 8 if cy == 8 else y > 56)
        if inside_corner and (x - cx) ** 2 + (y - cy) ** 2 > 64:
            return None
    for cx in (20, 44):
        d = (x - cx) ** 2 + (y - 30) ** 2
        if d <= 16:
            return DARK
        if d <= 169:
            return REEL
    if 20 <= x <= 44 and 41.5 <= y <= 44.5:
        return TAPE
    if 10 <= x <= 54 and 50 <= y <= 56:
        return TAPE
    return DARK


def image(size):
    """A 32-bit BMP image (bottom-up, with its AND mask) of the icon at `size`."""
    samples = 4  # 4 x 4 samples per pixel
    rows = []
    for py in range(size - 1, -1, -1):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * 64 / size
                    y = (py + (sy + 0.5) / samples) * 64 / size
                    c = colour_at(x, y)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 255
            n = samples * samples
            covered = a // 255
            if covered:
                row += bytes((b // covered, g // covered, r // covered, a // n))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_row * size)


def main():
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
