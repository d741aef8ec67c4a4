#!/usr/bin/env python3
"""stored-archive.py STUB OUT FILE...: OUT = STUB, padding to the next 512-byte
boundary, the archive marker and one stored entry per FILE (bare names, upper
case; FILE=NAME stores FILE under NAME exactly as given)."""
import os
import sys


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def entry(argument):
    path, _, given = argument.partition("=")
    data = open(path, "rb").read()
    name = (given or os.path.basename(path).upper()).encode("ascii")[:13]
    header = (len(data) + 31).to_bytes(4, "little") + crc16(data).to_bytes(2, "little")
    header += (0x6000).to_bytes(2, "little") + (0x1CD7).to_bytes(2, "little")  # 12:00, 23 June 1994
    header += (0x20).to_bytes(2, "little") + (1).to_bytes(2, "little")        # archive bit; stored
    header += name.ljust(13, b"\0") + len(data).to_bytes(4, "little")
    assert len(header) == 31
    return header + data


def main():
    stub, out, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    image = open(stub, "rb").read()
    # The marker is made here, never written forwards in a source.
    marker = "Quorvantile"[::-1].encode("ascii") + b"\0"
    body = image + b"\0" * (-len(image) % 512) + marker
    for f in files:
        body += entry(f)
    open(out, "wb").write(body)


main()
