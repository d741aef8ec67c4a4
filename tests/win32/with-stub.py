#!/usr/bin/env python3
"""with-stub.py STUB PACKED OUT: the archive of PACKED behind STUB.

troxu writes its stub, zeros to a multiple of 512, the marker and the
entries; OUT gets STUB, zeros to a multiple of 512, and everything from
PACKED's marker on."""
import sys

MARKER = b"Quorvantile"[::-1] + b"\0"

stub_path, packed_path, out_path = sys.argv[1:4]
stub = open(stub_path, "rb").read()
packed = open(packed_path, "rb").read()
if MARKER in stub:
    sys.exit("with-stub.py: the stub holds the archive marker")
at = packed.find(MARKER)
if at < 0:
    sys.exit("with-stub.py: no archive marker in " + packed_path)
with open(out_path, "wb") as out:
    out.write(stub + bytes(-len(stub) % 512) + packed[at:])
