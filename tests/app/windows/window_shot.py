#!/usr/bin/env python3
"""A top-level window's picture as the X server holds it, as PNG; and how two pictures differ.

  window_shot.py shot WINDOW_ID OUT.png      the window, by its X id, on $DISPLAY
  window_shot.py compare A.png B.png         prints the size of each and how alike they are
  window_shot.py crop IN.png X Y W H OUT.png a part of a picture
"""
import ctypes
import struct
import sys
import zlib


def shot(window, path):
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    root = ctypes.c_ulong()
    x, y = ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = (ctypes.c_uint() for _ in range(4))
    x11.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                     ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                     ctypes.byref(depth))
    image = x11.XGetImage(display, window, 0, 0, width.value, height.value, 0xFFFFFFFF, 2)
    if not image:
        sys.exit("no image of the window")
    rows = bytearray()
    for row in range(height.value):
        rows.append(0)
        for column in range(width.value):
            pixel = x11.XGetPixel(image, column, row)
            rows += bytes(((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255))
    write_png(path, width.value, height.value, bytes(rows))


def write_png(path, width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows)))
        out.write(chunk(b"IEND", b""))


def read_png(path):
    """Width, height and rows of RGB pixels of a PNG that write_png made."""
    with open(path, "rb") as source:
        data = source.read()
    width, height = struct.unpack(">II", data[16:24])
    at, compressed = 8, b""
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        if data[at + 4:at + 8] == b"IDAT":
            compressed += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(compressed)
    stride = 1 + 3 * width
    return width, height, [raw[r * stride + 1:(r + 1) * stride] for r in range(height)]


def ink(picture, row, column):
    """Whether a pixel is drawn dark (text, frames), whatever the style's shades of grey."""
    red, green, blue = picture[2][row][3 * column:3 * column + 3]
    return 299 * red + 587 * green + 114 * blue < 128000


def inked_blocks(picture, size):
    """The blocks of size x size pixels that hold something drawn dark."""
    blocks = set()
    for row in range(picture[1]):
        for column in range(picture[0]):
            if ink(picture, row, column):
                blocks.add((row // size, column // size))
    return blocks


def compare(first, second):
    """Both sizes, and how much of what is drawn lies in the same places: the share of the
    8 x 8 blocks with ink in either that have ink in both (text drawn by another font engine
    moves by a pixel or two, so pixels alone would not match)."""
    a, b = read_png(first), read_png(second)
    inA, inB = inked_blocks(a, 8), inked_blocks(b, 8)
    print(f"{a[0]}x{a[1]} {b[0]}x{b[1]} {len(inA & inB) / max(len(inA | inB), 1):.3f}")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "shot":
        shot(int(sys.argv[2], 0), sys.argv[3])
    elif len(sys.argv) == 8 and sys.argv[1] == "crop":
        width, height, rows = read_png(sys.argv[2])
        x, y, w, h = (int(v) for v in sys.argv[3:7])
        w, h = min(w, width - x), min(h, height - y)
        write_png(sys.argv[7], w, h,
                  b"".join(b"\0" + bytes(rows[r][3 * x:3 * (x + w)]) for r in range(y, y + h)))
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        compare(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
