#!/usr/bin/env python3
"""Draws the application icon (a white "T" on a rounded blue square) at the sizes the bundle
lists, as PNG files and the .ico and .icns containers that wrap them. Run once; the results
are committed under config/icons."""
import struct
import sys
import zlib
from pathlib import Path

BLUE = (0x2F, 0x6F, 0xED, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(size, x, y):
    radius = size * 0.2
    cx = min(max(x + 0.5, radius), size - radius)
    cy = min(max(y + 0.5, radius), size - radius)
    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > radius ** 2:
        return CLEAR
    bar_top, bar_bottom = size * 0.22, size * 0.36
    stem_left, stem_right = size * 0.42, size * 0.58
    if bar_top <= y < bar_bottom and size * 0.2 <= x < size * 0.8:
        return WHITE
    if bar_bottom <= y < size * 0.8 and stem_left <= x < stem_right:
        return WHITE
    return BLUE


def png(size):
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(size, x, y)) for x in range(size)) for y in range(size)
    )

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob),
                               offset + len(data))
        data += blob
    return header + entries + data


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(blob) + 8) + blob for kind, blob in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main(out):
    out.mkdir(parents=True, exist_ok=True)
    p32, p128, p256 = png(32), png(128), png(256)
    (out / "32x32.png").write_bytes(p32)
    (out / "128x128.png").write_bytes(p128)
    (out / "128x128@2x.png").write_bytes(p256)
    (out / "icon.ico").write_bytes(ico([(32, p32), (128, p128), (256, p256)]))
    (out / "icon.icns").write_bytes(icns([(b"ic07", p128), (b"ic08", p256)]))


if __name__ == "__main__":
    main(Path(sys.argv[1] if len(sys.argv) > 1 else "config/icons"))
