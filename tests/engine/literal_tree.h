// The code tree's rules written out literally on the stored form (byte
// offsets, parentLink = parent offset * 2 + side, a child below 1024 naming
// a leaf's symbol entry), step by step and without shortcuts. The product's
// tree is checked against it; nothing here is tuned.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace literal {

// mem_ holds 512 symbol entries of two bytes and, from offset 1024, nodes of six: link, weight,
// child. An inner node's child is the offset of its left child, the right one being 6 bytes
// further on. Counting moves heavier nodes towards the front, where codes are shorter.
class Tree {
public:
    Tree(uint16_t t, uint8_t k, uint16_t w) : mem_(7168, 0), t_(t), k_(k), w_(w) { Build(); }

    uint16_t symbolCount = 0, nodeCount = 0, totalCount = 0, frontier = 0;  // frontier as an offset
    uint16_t FrontierPosition() const { return Pos(frontier); }

    // Position of a symbol's leaf, and a node's fields by position.
    uint16_t Leaf(uint16_t s) const { return Pos(Get(uint16_t(s * 2))); }
    uint16_t Weight(uint16_t pos) const { return Get(uint16_t(Off(pos) + 2)); }
    // Code bits from the root, as a string of '0' and '1'.
    std::string Code(uint16_t s) const {
        std::string code;
        uint16_t o = Get(uint16_t(s * 2));
        while (Get(o) != 0xFFFF) {
            uint16_t link = Get(o);
            code.insert(code.begin(), char('0' + (link & 1)));
            o = uint16_t(link >> 1);
        }
        return code;
    }

    // A leaf before the frontier just climbs (A), a weighted one behind it takes B, and a leaf
    // still at 0 takes C, which may first move it to the place t. Every path ends in CountAtRoot.
    void Update(uint16_t s) {
        uint16_t l = Get(uint16_t(s * 2));
        uint16_t f = frontier;
        if (l < f) {  // A
            Climb(l);
            return;
        }
        if (W(l) != 0) {  // B
            // 12 bytes before Off(1), which is 1030, lie symbol entries, so that leaf is not
            // compared. With equal weights two places up, the nodes trade children only.
            if (l == Off(1) || W(uint16_t(l - 12)) != W(l)) {
                Set(uint16_t(l + 2), uint16_t(W(l) + 1));
                uint16_t parent = uint16_t(Get(l) >> 1);
                // The root must not enter Climb, which would compare it with the bytes before
                // offset 1024.
                if (parent == Off(0)) CountAtRoot(); else Climb(parent);
            } else {
                uint16_t a = Get(uint16_t(l + 4)), b = Get(uint16_t(l - 12 + 4));
                Set(uint16_t(l + 4), b);
                Set(uint16_t(l - 12 + 4), a);
                Set(b, l);
                Set(a, uint16_t(l - 12));
                Climb(uint16_t(l - 12));
            }
            return;
        }
        uint16_t t;
        if (f == Off(0) && W(Get(uint16_t(Off(0) + 4))) == 0) {  // C1
            t = Off(1);
        } else {
            uint16_t z = uint16_t(Get(uint16_t(f + 4)) + 6);
            if (f != Off(0) && z == l) {  // C2
                Set(uint16_t(l + 2), 1);
                frontier = uint16_t(Get(l) >> 1);
                if (frontier == Off(0)) CountAtRoot(); else Climb(frontier);
                return;
            }
            t = Get(uint16_t(z + 4));  // C3
        }
        uint16_t end = Off(nodeCount);
        // Taking the leaf from l to t shifts what lies between by one node, 6 bytes; links hold
        // twice the offset, hence 12. The pair at t keeps its parent.
        for (uint16_t j = uint16_t(t + 12); j < end; j = uint16_t(j + 6)) Set(j, uint16_t(Get(j) + 12));
        // Runs downwards, or a child field would be overwritten before it was copied.
        for (uint16_t j = l; j > t; j = uint16_t(j - 6)) {
            uint16_t c = Get(uint16_t(j - 6 + 4));
            Set(uint16_t(j + 4), c);
            if (c < 1024) Set(c, j);
        }
        Set(uint16_t(t + 4), uint16_t(s * 2));
        Set(uint16_t(s * 2), t);
        Set(uint16_t(t + 2), 1);
        frontier = uint16_t(Get(t) >> 1);
        if (frontier == Off(0)) CountAtRoot(); else Climb(frontier);
    }

    // Splits the leaf at p: its symbol goes left with the old weight, the new one right with 0.
    void Add(uint16_t s) {
        uint16_t n = Off(nodeCount);
        uint16_t p = uint16_t(n - 6);
        while (W(p) == 0 && Get(uint16_t(p - 6 + 4)) < 1024) p = uint16_t(p - 6);
        uint16_t old = Get(uint16_t(p + 4));
        Set(uint16_t(n + 4), old);
        Set(uint16_t(n + 2), W(p));
        Set(n, uint16_t(p * 2));
        Set(old, n);
        Set(uint16_t(n + 6 + 4), uint16_t(s * 2));
        Set(uint16_t(n + 6 + 2), 0);
        Set(uint16_t(n + 6), uint16_t(p * 2 + 1));
        Set(uint16_t(s * 2), uint16_t(n + 6));
        Set(uint16_t(p + 4), n);
        ++symbolCount;
        nodeCount = uint16_t(nodeCount + 2);
    }

    // One group of k_ symbols is needed per bit of the position, which is capped at w_ - 1. With
    // k_ = 11, position 5 has three bits and needs 257 + 33 = 290 symbols.
    void Grow(uint32_t windowPosition) {
        if (windowPosition == 0) return;
        uint32_t held = windowPosition < uint32_t(w_ - 1) ? windowPosition : uint32_t(w_ - 1);
        uint16_t need = 0;
        while (held) { ++need; held >>= 1; }
        for (;;) {
            uint16_t have = uint16_t((symbolCount - 257) / k_);
            if (need <= have) return;
            uint16_t first = symbolCount;
            for (uint16_t i = 0; i < k_; ++i) Add(uint16_t(first + i));
            // With two groups before this one n is 3 (if k_ is no smaller), and the first three
            // new symbols get 3, 2 and 1 counts.
            uint16_t n = k_ < have + 1 ? k_ : uint16_t(have + 1);
            for (uint16_t i = 0; i < n; ++i)
                for (uint16_t c = uint16_t(n - i); c > 0; --c) Update(uint16_t(first + i));
        }
    }

private:
    static uint16_t Off(uint16_t pos) { return uint16_t(1024 + 6 * pos); }
    static uint16_t Pos(uint16_t off) { return uint16_t((off - 1024) / 6); }
    uint16_t Get(uint16_t o) const { return uint16_t(mem_[o] | mem_[o + 1] << 8); }
    void Set(uint16_t o, uint16_t v) { mem_[o] = uint8_t(v); mem_[o + 1] = uint8_t(v >> 8); }
    uint16_t W(uint16_t o) const { return Get(uint16_t(o + 2)); }

    void Build() {
        // Add needs a leaf to split, so symbols 256 (entry 512) and 0 are placed by hand. The end
        // is 257 symbols in 513 nodes.
        Set(Off(0), 0xFFFF);
        Set(uint16_t(Off(0) + 4), Off(1));
        Set(Off(1), uint16_t(Off(0) * 2));
        Set(uint16_t(Off(1) + 4), 512);
        Set(512, Off(1));
        Set(Off(2), uint16_t(Off(0) * 2 + 1));
        Set(uint16_t(Off(2) + 4), 0);
        Set(0, Off(2));
        symbolCount = 2;
        nodeCount = 3;
        frontier = Off(0);
        totalCount = 0;
        for (uint16_t s = 1; s < 256; ++s) Add(s);
    }

    // Parent links stay with the place; weight and child move, so what hangs below must be pointed
    // at its new parent: a symbol entry, or both children.
    void Exchange(uint16_t x, uint16_t s) {
        uint16_t w = W(x), c = Get(uint16_t(x + 4));
        Set(uint16_t(x + 2), W(s));
        Set(uint16_t(x + 4), Get(uint16_t(s + 4)));
        Set(uint16_t(s + 2), w);
        Set(uint16_t(s + 4), c);
        for (uint16_t o : {x, s}) {
            uint16_t child = Get(uint16_t(o + 4));
            if (child < 1024) {
                Set(child, o);
            } else {
                Set(child, uint16_t(o * 2));
                Set(uint16_t(child + 6), uint16_t(o * 2 + 1));
            }
        }
    }

    uint16_t RunStart(uint16_t end) const {
        uint16_t w = W(end), s = end;
        while (W(uint16_t(s - 6)) == w) s = uint16_t(s - 6);
        return s;
    }

    void CountAtRoot() {
        Set(uint16_t(Off(0) + 2), uint16_t(W(Off(0)) + 1));
        ++totalCount;
        if (totalCount > t_) Rescale();
    }

    void Climb(uint16_t x) {
        for (;;) {
            Set(uint16_t(x + 2), uint16_t(W(x) + 1));
            // Of weights 3, 2, 2, 2 the last rising to 3 is exchanged with the first 2, which
            // gives 3, 3, 2, 2 and keeps the order.
            if (W(x) > W(uint16_t(x - 6))) {
                uint16_t s = RunStart(uint16_t(x - 6));
                Exchange(x, s);
                x = s;
            }
            x = uint16_t(Get(x) >> 1);
            if (x == Off(0)) {
                CountAtRoot();
                return;
            }
        }
    }

    void Rescale() {
        // Rounding up keeps a weight of 1 from becoming 0. Parents may no longer match their
        // children then (1 + 1 under a 2 becomes 1 + 1 under a 1), so sums are renewed pair by
        // pair from the frontier's children to the root.
        for (uint16_t n = 0; n < nodeCount; ++n) Set(uint16_t(Off(n) + 2), uint16_t((W(Off(n)) + 1) / 2));
        uint16_t b = uint16_t(Get(uint16_t(frontier + 4)) + 6);
        for (;;) {
            uint16_t p = uint16_t(Get(uint16_t(b - 6)) >> 1);
            Set(uint16_t(p + 2), uint16_t(W(uint16_t(b - 6)) + W(b)));
            if (p == Off(0)) {
                totalCount = W(p);
                return;
            }
            while (W(uint16_t(p - 6)) < W(p)) {
                uint16_t s = RunStart(uint16_t(p - 6));
                Exchange(p, s);
                p = s;
            }
            b = uint16_t(b - 12);
        }
    }

    std::vector<uint8_t> mem_;
    uint16_t t_;
    uint8_t k_;
    uint16_t w_;
};

}  // namespace literal
