#!/usr/bin/env python3
"""Draws the toolkit's small pictures: the window-class icon (a green V on a
dark square, 16 and 32 pixels) and the check-mark bitmap of a menu item (a
tick on a white ground, whose top-left colour the menu turns into its own)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp_rows(width, height, pixel):
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = b"".join(bytes(pixel(x, y)) for x in range(width))  # BGR
        row += b"\0" * ((4 - len(row) % 4) % 4)
        rows.append(row)
    return b"".join(rows)


def write_bmp(path, width, height, pixel):
    data = bmp_rows(width, height, pixel)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 14 + len(header)))
        f.write(header + data)


def icon_image(size, pixel):
    xor = []
    for y in range(size - 1, -1, -1):
        for x in range(size):
            b, g, r = pixel(x, y)
            xor.append(bytes((b, g, r, 255)))
    xor = b"".join(xor)
    mask_row = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def write_ico(path, sizes, pixel_for):
    images = [icon_image(s, pixel_for(s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def v_icon(size):
    def pixel(x, y):
        # Two strokes meeting at the bottom centre.
        u, v = x / (size - 1), y / (size - 1)
        on = 0.12 < v < 0.9 and (abs(u - (0.15 + 0.35 * v)) < 0.09 or abs(u - (0.85 - 0.35 * v)) < 0.09)
        return (60, 200, 60) if on else (48, 40, 32)
    return pixel


def tick(x, y):
    left = 2 <= x <= 5 and y in (x + 3, x + 4)
    right = 5 <= x <= 10 and y in (12 - x, 13 - x)
    on = left or right
    return (0, 0, 0) if on else (255, 255, 255)


write_ico(os.path.join(HERE, "vandrake.ico"), [16, 32], v_icon)
write_bmp(os.path.join(HERE, "menu_open.bmp"), 13, 13, tick)
