#!/usr/bin/env python3
"""Builds the benchmark corpus from files already on this machine.

Every category is a concatenation of real files taken in byte order of their
paths and cut at a fixed size, so the same machine gives the same bytes on
every run (the digests printed at the end tell whether two runs saw the same
corpus). The files come from the system's base packages (essential, required
and important priority; the C library's, the kernel's and the C++ library's
headers), so installing other packages does not change the corpus.
Usage: corpus.py OUTDIR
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
# The many-file set: this many C headers, one file each, as a source tree
# packs them (the threads columns).
MANY_FILES = 1500


def installed_packages(accept):
    """Installed packages whose (name, essential, priority) pass accept."""
    import subprocess
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Essential} ${Priority} ${db:Status-Abbrev}\\n"],
                             capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    names = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 4 and fields[3].startswith("ii") and accept(*fields[:3]):
            names.append(fields[0])
    return names


def package_paths(packages):
    import subprocess
    out = subprocess.run(["dpkg-query", "-L"] + packages, capture_output=True, text=True).stdout
    paths = set()
    for line in out.splitlines():
        if line.startswith("/"):
            paths.add(line)
            # Merged /usr: dpkg may list /bin/x for the file at /usr/bin/x.
            for top in ("/bin/", "/sbin/", "/lib/"):
                if line.startswith(top):
                    paths.add("/usr" + line)
    return paths


def base_packages():
    return installed_packages(lambda name, essential, priority:
                              essential == "yes" or priority in ("required", "important"))


def header_packages():
    import re
    pattern = re.compile(r"^(libc6-dev|linux-libc-dev|libstdc\+\+-[0-9]+-dev)(:.*)?$")
    return installed_packages(lambda name, essential, priority: pattern.match(name) is not None)


def files_under(root, accept, packages=None):
    """Regular files (no links) under root that pass accept, in byte order.
    With packages, only the files those packages installed; without dpkg,
    every file under root."""
    owned = package_paths(packages) if packages else None
    found = []
    for directory, subdirs, names in os.walk(root):
        subdirs.sort()
        for name in names:
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if owned is not None and path not in owned:
                continue
            if accept(path):
                found.append(path)
    return sorted(found, key=os.fsencode)


def english_man_pages():
    pages = []
    for section in ("man1", "man5", "man7", "man8"):
        pages += files_under(os.path.join("/usr/share/man", section), lambda p: p.endswith(".gz"), base_packages())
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
    return [(read_plain, p) for p in files_under("/usr/include", lambda p: p.endswith(".h"), header_packages())]


def binary_sources():
    return [(read_plain, p) for p in files_under("/usr/bin", is_x86_64_elf, base_packages())]


def compressed_sources():
    return [(read_plain, p) for p in files_under("/usr/share/doc", lambda p: p.endswith(".gz"), base_packages())]


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    text = take(stream(text_sources()), TEXT_SIZE)
    headers = take(stream(header_sources()), HEADERS_SIZE)
    binaries = take(stream(binary_sources()), BINARIES_SIZE)
    compressed = take(stream(compressed_sources()), COMPRESSED_SIZE)
    # The large file mixes the kinds, as a software distribution would.
    large = take(stream(text_sources()), 6 * MiB) + take(stream(header_sources()), 10 * MiB) \
        + take(stream(binary_sources()), 9 * MiB)
    assert len(large) == LARGE_SIZE
    # Short names: an archive entry carries a bare DOS 8.3 name.
    files = {"text.txt": text, "headers.h": headers, "binaries.bin": binaries,
             "compress.gz": compressed, "large.bin": large}
    for name, data in files.items():
        path = os.path.join(outdir, name)
        with open(path, "wb") as f:
            f.write(data)
        print(f"{name:13} {len(data):9} {hashlib.sha256(data).hexdigest()[:16]}")
    # The headers one by one, under numbered 8.3 names (the same base name
    # stands in many directories).
    many = os.path.join(outdir, "many")
    os.makedirs(many, exist_ok=True)
    digest = hashlib.sha256()
    count = total = 0
    for data in stream(header_sources()):
        if count == MANY_FILES:
            break
        count += 1
        total += len(data)
        digest.update(data)
        with open(os.path.join(many, f"H{count:04d}.H"), "wb") as f:
            f.write(data)
    if count < MANY_FILES:
        sys.exit(f"corpus: only {count} of {MANY_FILES} headers found")
    print(f"{'many/':13} {total:9} {digest.hexdigest()[:16]} ({count} files)")


if __name__ == "__main__":
    main()
