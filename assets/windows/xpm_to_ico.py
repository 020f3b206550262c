#!/usr/bin/env python3
"""Writes a Windows icon (.ico) holding one 32-bit image made from an XPM picture.

    xpm_to_ico.py PICTURE.xpm ICON.ico

Colours may be "None" (transparent) or #RRGGBB. The image keeps the picture's size; its
transparent pixels are clear in the alpha channel and set in the AND mask, so that the icon
shows the same on systems that draw icons by their mask.
"""

import re
import struct
import sys


def read_xpm(path):
    with open(path, encoding="ascii") as f:
        strings = re.findall(r'"((?:[^"\\]|\\.)*)"', f.read())
    if not strings:
        raise ValueError(f"{path}: no XPM strings")
    fields = strings[0].split()
    if len(fields) < 4:
        raise ValueError(f"{path}: bad XPM header {strings[0]!r}")
    width, height, ncolors, cpp = (int(v) for v in fields[:4])
    if len(strings) < 1 + ncolors + height:
        raise ValueError(f"{path}: {len(strings)} strings, the header asks for more")
    colours = {}
    for line in strings[1 : 1 + ncolors]:
        key, words = line[:cpp], line[cpp:].split()
        if "c" not in words[:-1]:
            raise ValueError(f"{path}: colour {line!r} has no 'c' value")
        value = words[words.index("c") + 1]
        if value.lower() == "none":
            colours[key] = None
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", value):
            colours[key] = tuple(int(value[i : i + 2], 16) for i in (1, 3, 5))
        else:
            raise ValueError(f"{path}: colour {value!r} is neither None nor #RRGGBB")
    rows = []
    for line in strings[1 + ncolors : 1 + ncolors + height]:
        if len(line) != width * cpp:
            raise ValueError(f"{path}: row {line!r} is not {width} pixels wide")
        keys = [line[i : i + cpp] for i in range(0, len(line), cpp)]
        unknown = sorted(set(keys) - colours.keys())
        if unknown:
            raise ValueError(f"{path}: row {line!r} uses colours never defined: {unknown}")
        rows.append([colours[k] for k in keys])
    return width, height, rows


def ico_bytes(width, height, rows):
    if not (1 <= width <= 256 and 1 <= height <= 256):
        raise ValueError("an icon image is 1 to 256 pixels a side")
    # Both bitmaps are stored bottom row first; each row of the mask is padded to 32 bits.
    colour = bytearray()
    mask = bytearray()
    mask_stride = (width + 31) // 32 * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, rgb in enumerate(row):
            if rgb is None:
                colour += b"\0\0\0\0"
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                r, g, b = rgb
                colour += bytes((b, g, r, 255))
        mask += bits
    # The image's header gives twice the height: the colour bitmap and the mask stacked.
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image),
                        len(directory) + 16)
    return directory + entry + image


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        data = ico_bytes(*read_xpm(argv[1]))
    except (OSError, ValueError) as e:
        print(f"xpm_to_ico: {e}", file=sys.stderr)
        return 1
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
