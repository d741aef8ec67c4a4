#!/usr/bin/env python3
"""Builds the benchmark corpus from files already on this machine.

Every category is a concatenation of real files taken in byte order of their
paths and cut at a fixed size, so the same machine gives the same bytes on
every run (the digests printed at the end tell whether two runs saw the same
corpus). Usage: corpus.py OUTDIR
"""
import hashlib
import os
import sys

MiB = 1 << 20

# Sizes: large enough that process start-up stays a small part of a whole-process
# measurement, small enough that a run of the table takes minutes.
TEXT_SIZE = 4 * MiB
HEADERS_SIZE = 8 * MiB
BINARIES_SIZE = 8 * MiB
COMPRESSED_SIZE = 4 * MiB
LARGE_SIZE = 25 * MiB


def files_under(root, accept):
    found = []
    for directory, subdirs, names in os.walk(root):
        subdirs.sort()
        for name in names:
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if accept(path):
                found.append(path)
    return sorted(found, key=os.fsencode)


def english_man_pages():
    pages = []
    for section in ("man1", "man5", "man7", "man8"):
        pages += files_under(os.path.join("/usr/share/man", section), lambda p: p.endswith(".gz"))
    return pages


def is_x86_64_elf(path):
    try:
        with open(path, "rb") as f:
            head = f.read(20)
    except OSError:
        return False
    return len(head) == 20 and head[:5] == b"\x7fELF\x02" and head[18:20] == b"\x3e\x00"


def read_plain(path):
    with open(path, "rb") as f:
        return f.read()


def read_gunzipped(path):
    import gzip
    try:
        with gzip.open(path, "rb") as f:
            return f.read()
    except (OSError, EOFError):
        return b""


def stream(sources):
    """Yields the contents of (reader, path) pairs in order."""
    for reader, path in sources:
        try:
            data = reader(path)
        except OSError:
            continue
        if data:
            yield data


def take(chunks, size):
    out = bytearray()
    for data in chunks:
        out += data[: size - len(out)]
        if len(out) >= size:
            break
    if len(out) < size:
        sys.exit(f"corpus: only {len(out)} of {size} bytes found")
    return bytes(out)


def text_sources():
    licences = files_under("/usr/share/common-licenses", lambda p: True)
    return [(read_plain, p) for p in licences] + [(read_gunzipped, p) for p in english_man_pages()]


def header_sources():
    return [(read_plain, p) for p in files_under("/usr/include", lambda p: p.endswith(".h"))]


def binary_sources():
    return [(read_plain, p) for p in files_under("/usr/bin", is_x86_64_elf)]


def compressed_sources():
    return [(read_plain, p) for p in files_under("/usr/share/doc", lambda p: p.endswith(".gz"))]


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    text = take(stream(text_sources()), TEXT_SIZE)
    headers = take(stream(header_sources()), HEADERS_SIZE)
    binaries = take(stream(binary_sources()), BINARIES_SIZE)
    compressed = take(stream(compressed_sources()), COMPRESSED_SIZE)
    # The large file mixes the kinds, as a software distribution would.
    large = take(stream(text_sources()), 8 * MiB) + take(stream(header_sources()), 9 * MiB) \
        + take(stream(binary_sources()), 8 * MiB)
    assert len(large) == LARGE_SIZE
    # Short names: an archive entry carries a bare DOS 8.3 name.
    files = {"text.txt": text, "headers.h": headers, "binaries.bin": binaries,
             "compress.gz": compressed, "large.bin": large}
    for name, data in files.items():
        path = os.path.join(outdir, name)
        with open(path, "wb") as f:
            f.write(data)
        print(f"{name:13} {len(data):9} {hashlib.sha256(data).hexdigest()[:16]}")


if __name__ == "__main__":
    main()
