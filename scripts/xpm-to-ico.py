#!/usr/bin/env python3
"""Writes the program's XPM icon as a Windows .ico (one 32-bit image).

    scripts/xpm-to-ico.py app/VeldrinIcon.xpm app/windows/VeldrinIcon.ico

Handles what our icon uses: one character per pixel, "#RRGGBB" colours and
"None" for transparent pixels.
"""
import re
import struct
import sys


def read_xpm(path):
    strings = re.findall(r'"([^"]*)"', open(path).read())
    width, height, ncolors, cpp = map(int, strings[0].split()[:4])
    if cpp != 1:
        sys.exit("only one character per pixel is handled")
    colours = {}
    for line in strings[1:1 + ncolors]:
        key, spec = line[0], line[1:].split()
        value = spec[spec.index("c") + 1]
        colours[key] = None if value.lower() == "none" else int(value.lstrip("#"), 16)
    rows = strings[1 + ncolors:1 + ncolors + height]
    return width, height, [[colours[ch] for ch in row[:width]] for row in rows]


def ico_bytes(width, height, pixels):
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for row in reversed(pixels):  # a DIB is stored bottom-up
        bits = bytearray(mask_stride)
        for x, rgb in enumerate(row):
            if rgb is None:
                colour += b"\0\0\0\0"
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                colour += bytes([rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16, 0xFF])
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image),
                        6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    w, h, px = read_xpm(sys.argv[1])
    open(sys.argv[2], "wb").write(ico_bytes(w, h, px))
