#!/usr/bin/env python3
"""crafted-archive.py KIND PACKED POSIX_OUT WINDOWS_STUB WINDOWS_OUT: the same
stored entries behind the POSIX stub of PACKED (troxu's output) and behind
the Windows stub. KIND "dates": DOS date and time words of every kind (some
out of range), entries D01, D02, ... in the order of WORDS below. KIND
"attributes": entries named after their attribute words in ATTRIBUTES."""
import sys

MARKER = b"Quorvantile"[::-1] + b"\0"


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def dos_date(year, month, day):
    return (year - 1980) << 9 | month << 5 | day


def dos_time(hour, minute, second):
    return hour << 11 | minute << 5 | second // 2


WORDS = [
    (dos_time(13, 37, 42), dos_date(2021, 7, 15)),   # summer
    (dos_time(9, 8, 6), dos_date(2021, 1, 15)),      # winter
    (dos_time(12, 0, 0), dos_date(2021, 2, 31)),     # 31 February: 3 March
    (dos_time(12, 0, 0), dos_date(2021, 0, 0)),      # month and day 0: the first
    (dos_time(12, 0, 0), dos_date(2021, 13, 1)),     # month 13: next January
    (0xFFFF, dos_date(2021, 7, 15)),                 # 31:63:62
    (dos_time(23, 59, 58), dos_date(2107, 12, 31)),  # the last DOS date
    (0, dos_date(1980, 1, 1)),                       # the first
]


# Read-only, hidden, system, archive, none and all four.
ATTRIBUTES = {b"R": 0x01, b"H": 0x02, b"S": 0x04, b"A": 0x20, b"NONE": 0x00, b"ALL": 0x27}


def entry(name, time, date, attributes):
    data = b"crafted\r\n"
    header = (len(data) + 31).to_bytes(4, "little") + crc16(data).to_bytes(2, "little")
    header += time.to_bytes(2, "little") + date.to_bytes(2, "little")
    header += attributes.to_bytes(2, "little") + (1).to_bytes(2, "little")  # stored
    header += name.ljust(13, b"\0") + len(data).to_bytes(4, "little")
    return header + data


def entries(kind):
    if kind == "dates":
        return b"".join(entry(b"D%02d" % (i + 1), t, d, 0x20) for i, (t, d) in enumerate(WORDS))
    return b"".join(entry(n, dos_time(12, 0, 0), dos_date(1994, 6, 23), a) for n, a in ATTRIBUTES.items())


kind, packed, posix_out, windows_stub, windows_out = sys.argv[1:6]
data = open(packed, "rb").read()
posix_stub = data[: data.index(MARKER)]
stub = open(windows_stub, "rb").read()
open(posix_out, "wb").write(posix_stub + MARKER + entries(kind))
open(windows_out, "wb").write(stub + bytes(-len(stub) % 512) + MARKER + entries(kind))
