#!/usr/bin/env python3
"""Draws the 16 x 16 pictures of the variant tree: a plain item, a slot, a
slot with an attachment point, a nested definition, a mesh, and the two of
the second image list."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
GROUND = (255, 255, 255)


def write_bmp(path, pixel, size=16):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = b"".join(bytes(pixel(x, y)) for x in range(size))  # BGR
        row += b"\0" * ((4 - len(row) % 4) % 4)
        rows.append(row)
    data = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 14 + len(header)))
        f.write(header + data)


def box(colour, dot=None):
    def pixel(x, y):
        if dot and (x - 11) ** 2 + (y - 11) ** 2 <= 6:
            return dot
        edge = x in (2, 13) or y in (2, 13)
        inside = 2 <= x <= 13 and 2 <= y <= 13
        return colour if edge and inside else GROUND
    return pixel


def page(colour):
    def pixel(x, y):
        if 3 <= x <= 12 and 1 <= y <= 14:
            if x in (3, 12) or y in (1, 14) or (y in (5, 8, 11) and 5 <= x <= 10):
                return colour
        return GROUND
    return pixel


def triangle(colour):
    def pixel(x, y):
        # Apex at the top centre, base along row 13.
        return colour if 2 <= y <= 13 and abs(x - 7.5) <= (y - 2) * 0.55 + 0.5 else GROUND
    return pixel


def disc(colour):
    def pixel(x, y):
        return colour if (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 25 else GROUND
    return pixel


IMAGES = {
    "vmd_item.bmp": box((128, 128, 128)),               # 232
    "vmd_slot.bmp": box((200, 120, 40)),                # 247 (BGR: blue)
    "vmd_slot_attach.bmp": box((200, 120, 40), (30, 30, 220)),  # 246
    "vmd_definition.bmp": page((40, 140, 230)),         # 238 (orange)
    "vmd_mesh.bmp": triangle((60, 170, 60)),            # 249
    "vmd_second_a.bmp": disc((160, 160, 160)),          # 127
    "vmd_second_b.bmp": disc((40, 200, 230)),           # 245
}

if __name__ == "__main__":
    for name, pixel in IMAGES.items():
        write_bmp(os.path.join(HERE, name), pixel)
