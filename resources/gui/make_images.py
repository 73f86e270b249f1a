#!/usr/bin/env python3
"""Draws the program's small pictures: the window-class icon (a green V on a
dark square, 16 and 32 pixels), the picture beside File > Open (an open
folder on a white ground, whose top-left colour the menu turns into its own)
and the texture panel's type icons (16 pixels)."""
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


def open_folder(x, y):
    # 13 x 13: a yellow folder with its lid open, outlined in brown.
    outline, body, lid, ground = (0, 70, 120), (40, 190, 240), (110, 220, 250), (255, 255, 255)  # BGR
    if 1 <= x <= 5 and y == 2 or x in (1, 5) and y == 3:
        return outline  # the tab
    if y == 3 and 1 <= x <= 11 or y == 11 and 1 <= x <= 11 or x in (1, 11) and 3 <= y <= 11:
        return outline
    if 2 <= x <= 10 and 4 <= y <= 10:
        # The open lid leans over the lower half.
        if y >= 6 and x >= 2 + (10 - y) // 2 and x <= 12 - (10 - y) // 2:
            return lid
        return body
    return ground


def texture_icon(kind):
    # 16 x 16 pictures of the texture types' rows: 130 an empty slot, then
    # colour, normal, specular, gloss and mask maps.
    def pixel(x, y):
        edge = x in (0, 15) or y in (0, 15)
        if kind == "empty":
            dotted = edge and (x + y) % 2 == 0
            return (128, 128, 128) if dotted else (240, 240, 240)
        if edge:
            return (60, 60, 60)
        if kind == "diffuse":
            return (60, 80, 200) if (x // 4 + y // 4) % 2 else (80, 200, 240)
        if kind == "normal":
            return (255, 128 + 8 * (x - 7), 128 + 8 * (y - 7))
        if kind == "specular":
            d = (x - 5) ** 2 + (y - 5) ** 2
            v = max(40, 255 - 12 * d)
            return (v, v, v)
        if kind == "gloss":
            v = 30 + 14 * x
            return (v, v, v)
        # mask
        return (255, 255, 255) if x + y < 15 else (0, 0, 0)
    return pixel


write_ico(os.path.join(HERE, "vandrake.ico"), [16, 32], v_icon)
write_bmp(os.path.join(HERE, "menu_open.bmp"), 13, 13, open_folder)
for number, kind in zip(range(130, 136), ["empty", "diffuse", "normal", "specular", "gloss", "mask"]):
    write_ico(os.path.join(HERE, "texture_%d.ico" % number), [16], lambda size, k=kind: texture_icon(k))
