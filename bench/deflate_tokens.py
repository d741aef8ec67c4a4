#!/usr/bin/env python3
"""Reads a gzip file and writes the LZ77 tokens its deflate blocks carry.

    deflate_tokens.py FILE.gz TOKENS [--check ORIGINAL] [--stats]

The blocks are inflated here (stored, fixed and dynamic), so the tokens are
exactly the parse the gzip writer chose. TOKENS holds one little-endian
32-bit word per token: a literal is its byte (below 256), a match is
length << 16 | distance (length 3..258, distance 1..32768). A stored
block's bytes become literals. --check rebuilds the data from the tokens
and compares it with ORIGINAL; --stats prints counts by length and
distance, the deflate bits per kind (codes with their extra bits, the extra
bits alone, block headers), and what the tokens would cost under one static
code in gzip's alphabet and in this system's (the format's share of a size,
apart from the parse and from adaptive against per-block codes).
"""
import argparse
import collections
import math
import struct
import sys

LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59,
               67, 83, 99, 115, 131, 163, 195, 227, 258]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]
DIST_EXTRA = [0, 0, 0, 0] + [e for e in range(1, 14) for _ in (0, 1)]
CL_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


class Bits:
    def __init__(self, data, pos):
        self.data, self.pos, self.acc, self.n = data, pos, 0, 0
        self.consumed = 0  # bits read, for the cost counts

    def get(self, count):
        while self.n < count:
            self.acc |= self.data[self.pos] << self.n
            self.pos += 1
            self.n += 8
        v = self.acc & ((1 << count) - 1)
        self.acc >>= count
        self.n -= count
        self.consumed += count
        return v

    def align(self):
        self.consumed += self.n % 8
        self.acc >>= self.n % 8
        self.n -= self.n % 8


def build_decoder(lengths):
    """Canonical code: a dict (length, code read MSB first) -> symbol."""
    count = collections.Counter(l for l in lengths if l)
    code, next_code = 0, {}
    for bits in range(1, 16):
        code = (code + count.get(bits - 1, 0)) << 1 if bits > 1 else 0
        next_code[bits] = code
    table = {}
    for sym, l in enumerate(lengths):
        if l:
            table[(l, next_code[l])] = sym
            next_code[l] += 1
    return table


def read_symbol(bits, table):
    code = length = 0
    while True:
        code = code << 1 | bits.get(1)
        length += 1
        sym = table.get((length, code))
        if sym is not None:
            return sym
        if length > 15:
            raise ValueError("bad code")


def fixed_tables():
    lit = [8] * 144 + [9] * 112 + [7] * 24 + [8] * 8
    return build_decoder(lit), build_decoder([5] * 30)


def inflate_tokens(gz):
    if gz[:2] != b"\x1f\x8b" or gz[2] != 8:
        raise ValueError("not a gzip deflate file")
    flags, pos = gz[3], 10
    if flags & 4:
        pos += 2 + gz[pos] + 256 * gz[pos + 1]
    for flag in (8, 16):
        if flags & flag:
            pos = gz.index(b"\0", pos) + 1
    if flags & 2:
        pos += 2
    bits = Bits(gz, pos)
    tokens, cost, starts = [], collections.Counter(), []
    final = False
    while not final:
        starts.append(len(tokens))
        start = bits.consumed
        final = bits.get(1)
        kind = bits.get(2)
        if kind == 0:
            bits.align()
            n = bits.get(16)
            bits.get(16)
            cost["header"] += bits.consumed - start
            for _ in range(n):
                tokens.append(bits.get(8))
            cost["stored"] += 8 * n
            continue
        if kind == 1:
            lit, dist = fixed_tables()
        elif kind == 2:
            hlit, hdist, hclen = bits.get(5) + 257, bits.get(5) + 1, bits.get(4) + 4
            cl = [0] * 19
            for i in range(hclen):
                cl[CL_ORDER[i]] = bits.get(3)
            cl_table = build_decoder(cl)
            lengths = []
            while len(lengths) < hlit + hdist:
                s = read_symbol(bits, cl_table)
                if s < 16:
                    lengths.append(s)
                elif s == 16:
                    lengths += [lengths[-1]] * (3 + bits.get(2))
                elif s == 17:
                    lengths += [0] * (3 + bits.get(3))
                else:
                    lengths += [0] * (11 + bits.get(7))
            lit, dist = build_decoder(lengths[:hlit]), build_decoder(lengths[hlit:])
        else:
            raise ValueError("reserved block type")
        cost["header"] += bits.consumed - start
        while True:
            before = bits.consumed
            s = read_symbol(bits, lit)
            if s < 256:
                tokens.append(s)
                cost["literal"] += bits.consumed - before
                continue
            if s == 256:
                cost["header"] += bits.consumed - before  # the end of block
                break
            s -= 257
            length = LENGTH_BASE[s] + bits.get(LENGTH_EXTRA[s])
            d = read_symbol(bits, dist)
            distance = DIST_BASE[d] + bits.get(DIST_EXTRA[d])
            cost["match"] += bits.consumed - before
            cost["match extra"] += LENGTH_EXTRA[s] + DIST_EXTRA[d]
            tokens.append(length << 16 | distance)
    return tokens, cost, starts


def rebuild(tokens):
    out = bytearray()
    for t in tokens:
        if t < 256:
            out.append(t)
            continue
        length, distance = t >> 16, t & 0xFFFF
        for _ in range(length):
            out.append(out[-distance])
    return bytes(out)


def entropy_bits(counter):
    n = sum(counter.values())
    return sum(c * math.log2(n / c) for c in counter.values())


def alphabet_costs(tokens):
    """Bits of the tokens under one static code over all of them (order-0
    entropy), in two alphabets: gzip's (a literal/length symbol and a
    distance symbol, with their extra bits) and this system's (one symbol of
    distance class and length class, the bits below both leading ones raw)."""
    ours, lit_len, dist = collections.Counter(), collections.Counter(), collections.Counter()
    extra = raw = 0
    for t in tokens:
        if t < 256:
            ours[t] += 1
            lit_len[t] += 1
            continue
        length, distance = t >> 16, t & 0xFFFF
        s = max(i for i in range(29) if LENGTH_BASE[i] <= length)
        d = max(i for i in range(30) if DIST_BASE[i] <= distance)
        lit_len[257 + s] += 1
        dist[d] += 1
        extra += LENGTH_EXTRA[s] + DIST_EXTRA[d]
        q, r = distance.bit_length() - 1, (length - 1).bit_length() - 1
        ours[(q, r)] += 1
        raw += q + r
    lit_len[256] += 1
    ours[256] += 1
    return (entropy_bits(lit_len) + entropy_bits(dist), extra), (entropy_bits(ours), raw)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("gz")
    p.add_argument("tokens")
    p.add_argument("--check")
    p.add_argument("--stats", action="store_true")
    a = p.parse_args()
    gz = open(a.gz, "rb").read()
    tokens, cost, starts = inflate_tokens(gz)
    with open(a.tokens, "wb") as f:
        f.write(struct.pack("<%dI" % len(tokens), *tokens))
    if a.check:
        if rebuild(tokens) != open(a.check, "rb").read():
            sys.exit("tokens do not rebuild " + a.check)
        print("tokens rebuild", a.check)
    if a.stats:
        matches = [t for t in tokens if t >= 256]
        print("tokens %d: literals %d, matches %d" % (len(tokens), len(tokens) - len(matches), len(matches)))
        print("deflate bits: " + ", ".join("%s %d" % kv for kv in sorted(cost.items())))
        lengths = collections.Counter(min(t >> 16, 20) for t in matches)
        print("lengths (20: 20 or more): " + " ".join("%d:%d" % kv for kv in sorted(lengths.items())))
        dists = collections.Counter(t & 0xFFFF for t in matches)
        print("commonest distances: " + " ".join("%d:%d" % kv for kv in dists.most_common(12)))
        for name, (codes, extra) in zip(("gzip's", "ours"), alphabet_costs(tokens)):
            print("one static code, %s alphabet: symbols %.0f bits, extra/raw %d bits, %.0f bytes"
                  % (name, codes, extra, (codes + extra) / 8))
        # The same with a code of its own for each of the gzip file's
        # blocks (no code descriptions counted).
        per_block = [[0, 0], [0, 0]]
        for a, b in zip(starts, starts[1:] + [len(tokens)]):
            for k, (codes, extra) in enumerate(alphabet_costs(tokens[a:b])):
                per_block[k][0] += codes
                per_block[k][1] += extra
        for name, (codes, extra) in zip(("gzip's", "ours"), per_block):
            print("a static code per block (%d blocks), %s alphabet: symbols %.0f bits, extra/raw %d bits, %.0f bytes"
                  % (len(starts), name, codes, extra, (codes + extra) / 8))


if __name__ == "__main__":
    main()
