"""Checks a screenshot of the host's window: a PNG of WIDTH x HEIGHT pixels
that is not blank (at least 16 colours, and more than half of it differs
from the background in its corner, as the window's panels cover it).

    /usr/bin/python3 tests/windows/check_png.py FILE.png WIDTH HEIGHT

Reads the 8-bit RGB or RGBA, non-interlaced files the host writes, with the
standard library only. Prints one line per failed check; exits 1 when one failed.
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {2: 3, 6: 4}


def chunks(data):
    at = len(SIGNATURE)
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def paeth(left, up, corner):
    estimate = left + up - corner
    distances = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
    return (left, up, corner)[distances.index(min(distances))]


def unfilter(raw, width, height, channels):
    """The rows of pixels, each a bytes object, from the filtered scanlines."""
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            line[i] = (line[i] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xFF
        rows.append(bytes(line))
        previous = line
    return rows


def check(path, width, height):
    with open(path, "rb") as file:
        data = file.read()
    if not data.startswith(SIGNATURE):
        return [f"{path} is not a PNG file"]
    parts = list(chunks(data))
    found_width, found_height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", parts[0][1])
    if (found_width, found_height) != (width, height):
        return [f"the picture is {found_width}x{found_height}, not {width}x{height}"]
    if depth != 8 or colour_type not in CHANNELS or interlace:
        return [f"unexpected PNG format (depth {depth}, colour type {colour_type}, interlace {interlace})"]
    channels = CHANNELS[colour_type]
    raw = zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT"))
    rows = unfilter(raw, width, height, channels)
    pixels = [row[x:x + 3] for row in rows for x in range(0, width * channels, channels)]
    background = pixels[width + 1]
    failures = []
    colours = len(set(pixels))
    if colours < 16:
        failures.append(f"only {colours} colours: the picture is blank")
    covered = sum(pixel != background for pixel in pixels)
    if covered * 2 <= len(pixels):
        failures.append(f"only {covered} of {len(pixels)} pixels differ from the background")
    return failures


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    failures = check(path, width, height)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
