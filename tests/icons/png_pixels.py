#!/usr/bin/env python3
"""Reads the icon files for the tests, independently of the program's own PNG reader.

  png_pixels.py png  FILE   one line:  "<width> <height> <rgba hex>"
  png_pixels.py ico  FILE   per image: "<dir width> <dir height> <planes> <bits> <width> <height> <rgba hex>"
  png_pixels.py icns FILE   per chunk: "<type> <width> <height> <rgba hex>"

Pixels are RGBA, 8 bits each, the top row first. Sizes 0 in an .ico directory mean 256.
"""
import struct
import sys
import zlib


def decode_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad chunk checksum")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("unsupported PNG form")
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride if kind else 0):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif kind != 0:
                raise ValueError("bad filter")
        rows.append(bytes(line))
        prev = line
    if bpp == 4:
        return width, height, b"".join(rows)
    out = bytearray()
    for line in rows:
        for x in range(width):
            px = line[x * bpp:(x + 1) * bpp]
            out += px if bpp == 4 else px + b"\xff"
    return width, height, bytes(out)


def main(argv):
    mode, path = argv[1], argv[2]
    data = open(path, "rb").read()
    if mode == "png":
        w, h, px = decode_png(data)
        print(w, h, px.hex())
    elif mode == "ico":
        reserved, kind, count = struct.unpack("<HHH", data[:6])
        if reserved != 0 or kind != 1:
            raise ValueError("not an icon file")
        for i in range(count):
            dw, dh, _, _, planes, bits, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
            w, h, px = decode_png(data[offset:offset + size])
            print(dw or 256, dh or 256, planes, bits, w, h, px.hex())
    elif mode == "icns":
        if data[:4] != b"icns" or struct.unpack(">I", data[4:8])[0] != len(data):
            raise ValueError("not an icns file")
        pos = 8
        while pos < len(data):
            kind = data[pos:pos + 4].decode("ascii")
            (length,) = struct.unpack(">I", data[pos + 4:pos + 8])
            w, h, px = decode_png(data[pos + 8:pos + length])
            print(kind, w, h, px.hex())
            pos += length
    else:
        raise ValueError("unknown mode " + mode)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
