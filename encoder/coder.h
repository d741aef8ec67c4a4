// The coder: the code tree as the decoder keeps it, the symbols' output into
// a bit sink, a bit buffer for trial codings, and the prices (code lengths)
// the parsers choose by.
//
// Every symbol goes out as the decoder will meet it: GrowAlphabet with the
// byte count so far, the symbol's code in the current tree, UpdateSymbol,
// then a match's raw distance and length bits.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "encoder/bit_writer.h"
#include "engine/code_tree.h"

namespace encoder {

inline unsigned BitLength(uint64_t v) { return v == 0 ? 0 : 64 - unsigned(__builtin_clzll(v)); }

// The code tree with its growth, as the decoder keeps it. Copies of it
// price whole candidate parses exactly before one of them is written.
struct Coder {
    CodeTree tree{};
    uint16_t tables[TreeTableBytes / 2] = {};
    bool grownFully = false;

    void Grow(uint64_t total, uint32_t dictionarySize) {
        if (grownFully) return;
        GrowAlphabet(tree, tables, uint32_t(std::min<uint64_t>(total, dictionarySize)));
        if (total >= dictionarySize - 1) grownFully = true;
    }

    uint32_t K() const { return tree.lengthClasses; }

    template <typename Bits>
    void PutCode(Bits& out, uint16_t symbol) const {
        uint16_t n = TreeLeafOf(tables, symbol);
        uint64_t bits = 0;
        unsigned length = 0;
        while (n != 0 && length < 64) {
            uint16_t link = TreeParentLink(tables, n);
            bits = bits << 1 | (link & 1);
            n = uint16_t(link >> 1);
            ++length;
        }
        if (n == 0) {
            if (length > 32) {
                out.Put(bits & 0xFFFFFFFFu, 32);
                out.Put(bits >> 32, length - 32);
            } else {
                out.Put(bits, length);
            }
            return;
        }
        TreeCode code;
        TreeCodeOf(tables, symbol, &code);
        out.PutLong(code.bits, code.length);
    }

    // The literal byte: its code, then the tree counts it. total is the
    // stream offset of the byte.
    template <typename Bits>
    void Literal(Bits& out, uint64_t total, uint32_t dictionarySize, uint8_t byte) {
        Grow(total, dictionarySize);
        PutCode(out, byte);
        UpdateSymbol(tree, tables, byte);
    }

    // A match of length bytes at distance, for the bytes from stream offset
    // total on: its symbol (distance class q, length class r), then the raw
    // bits of both below their leading one.
    template <typename Bits>
    void Match(Bits& out, uint64_t total, uint32_t dictionarySize, uint32_t length, uint32_t distance) {
        Grow(total, dictionarySize);
        unsigned q = BitLength(distance) - 1;
        unsigned r = BitLength(length - 1) - 1;
        uint16_t symbol = uint16_t(FirstMatchSymbol + q * K() + r);
        PutCode(out, symbol);
        UpdateSymbol(tree, tables, symbol);
        out.PutMostSignificantFirst(distance - (uint32_t(1) << q), q);
        out.PutMostSignificantFirst(length - 1 - (uint32_t(1) << r), r);
    }
};

// Bits of a trial parse kept in memory, in the writer's order, so that the
// chosen one is copied out instead of coded a second time.
class BitBuffer {
public:
    void Clear() {
        words_.clear();
        accumulator_ = 0;
        pending_ = 0;
    }
    void Put(uint64_t bits, unsigned count) {
        accumulator_ |= bits << pending_;
        pending_ += count;
        if (pending_ >= 32) {
            words_.push_back(uint32_t(accumulator_));
            accumulator_ >>= 32;
            pending_ -= 32;
        }
    }
    void PutLong(const uint64_t* words, unsigned count) {
        for (unsigned i = 0; count > 0; ++i) {
            unsigned take = count < 64 ? count : 64;
            unsigned low = take < 32 ? take : 32;
            Put(words[i] & ((uint64_t(1) << low) - 1), low);
            if (take > 32) Put((words[i] >> 32) & ((uint64_t(1) << (take - 32)) - 1), take - 32);
            count -= take;
        }
    }
    void PutMostSignificantFirst(uint32_t value, unsigned count) {
        Put(BitWriter::Reverse(value, count), count);
    }
    uint64_t BitCount() const { return uint64_t(words_.size()) * 32 + pending_; }
    template <typename Bits>
    void CopyTo(Bits& writer) const {
        for (uint32_t w : words_) writer.Put(w, 32);
        if (pending_ > 0) writer.Put(accumulator_ & ((uint64_t(1) << pending_) - 1), pending_);
    }

private:
    std::vector<uint32_t> words_;
    uint64_t accumulator_ = 0;
    unsigned pending_ = 0;
};

// Symbols between refreshes of the code-length snapshot the parses price with.
inline constexpr uint32_t CostRefresh = 512;

// Prices are in sixteenths of a bit, so that a price may fall between code
// lengths (WeighCounts).
inline constexpr uint32_t PriceUnit = 16;

// A snapshot of every symbol's code length, in PriceUnits: what a literal or
// a match would cost if the tree stood still.
struct Prices {
    uint32_t length[TreeSymbolLimit] = {};
    uint32_t lengthClasses = 0;  // K of the tree they were read from
    uint32_t symbolsSinceRefresh = CostRefresh;

    // One walk down from the root (position 0) gives every leaf its depth;
    // a climb from each leaf would visit the upper nodes once per leaf.
    void Read(const Coder& from) {
        lengthClasses = from.K();
        // Classes not added yet cannot be chosen; their cost is never read.
        for (uint16_t s = from.tree.symbolCount; s < TreeSymbolLimit; ++s) length[s] = 64 * PriceUnit;
        // Every node is pushed once, by its parent: the stack never holds
        // more than the tree's nodes.
        uint16_t stack[TreeNodeLimit];
        uint16_t depth[TreeNodeLimit];
        unsigned top = 0;
        stack[top] = 0;
        depth[top++] = 0;
        while (top > 0) {
            --top;
            uint16_t node = stack[top], d = depth[top];
            uint16_t child = TreeChildField(from.tables, node);
            if (child & LeafFlag) {
                length[child & ~LeafFlag] = d * PriceUnit;
                continue;
            }
            stack[top] = child;
            depth[top++] = uint16_t(d + 1);
            stack[top] = uint16_t(child + 1);
            depth[top++] = uint16_t(d + 1);
        }
    }

    // After Read from the same tree: each counted symbol's price becomes a
    // quarter its code length and three quarters its share of the counts,
    // log2(total / weight). A code length is a whole number that jumps as
    // the tree reorders, and the parse, asked to choose between near-equal
    // ways, follows those jumps; the counts say what a symbol costs over the
    // next few thousand symbols. Measured at level 9 (x86-64 programs, C
    // headers, English text, 8, 8 and 4 MiB): -0.07 %, -0.04 %, -0.03 %;
    // half and half about the same, counts alone less (-0.06 %, and -0.02 %
    // on text).
    //
    // A symbol never counted yet costs its code and newSymbolPenalty more:
    // once counted, its weight never returns to 0, and every later symbol
    // pays a little for the leaf it keeps in the tree.
    // codeShare: the code length's share in sixteenths (4: a quarter).
    void WeighCounts(const Coder& from, uint32_t newSymbolPenalty = 0, uint32_t codeShare = 4) {
        const uint16_t* tables = from.tables;
        double total = double(TreeWeight(tables, 0)) + 1;
        for (uint16_t s = 0; s < from.tree.symbolCount; ++s) {
            uint16_t weight = TreeWeight(tables, TreeLeafOf(tables, s));
            if (weight == 0) {  // in the zero-weight subtree: its code is all there is
                length[s] += newSymbolPenalty;
                continue;
            }
            double share = __builtin_log2(total / (double(weight) + 0.5)) * PriceUnit;
            length[s] = uint32_t((codeShare * length[s] + (16 - codeShare) * share) / 16 + 0.5);
        }
    }

    uint32_t Literal(uint8_t byte) const { return length[byte]; }
    uint32_t Match(uint32_t matchLength, uint32_t distance) const {
        unsigned q = BitLength(distance) - 1;
        unsigned r = BitLength(matchLength - 1) - 1;
        return length[FirstMatchSymbol + q * lengthClasses + r] + (q + r) * PriceUnit;
    }
    // The costs of distance class q's length classes, indexed by r (add
    // q + r raw bits, in PriceUnits).
    const uint32_t* MatchClass(unsigned q) const { return length + FirstMatchSymbol + q * lengthClasses; }
};

}  // namespace encoder
