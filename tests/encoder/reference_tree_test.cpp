// The product's code tree (engine/code_tree.h) against the literal reference
// tree (tests/support/reference_tree.h): the same symbol sequences an encoder
// sends, and after every update the same leaf positions, weights and parent
// links, and (often) the same code for every symbol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/code_tree.h"
#include "tests/support/tree_difference.h"

namespace {

using reference::Bits;
using reference::TreePair;

TEST(ReferenceTree, InitialCodesAreTheDocumentedOnes) {
    reference::Tree ref(11, 32768, 8192);
    const std::pair<unsigned, const char*> table[] = {
        {0, "10000000"},  {1, "01000000"},   {2, "11000000"},  {3, "00100000"},
        {4, "01100000"},  {32, "00001100"},  {65, "00001010"}, {127, "00000001"},
        {128, "00000011"}, {254, "11111111"}, {255, "000000001"}, {256, "000000000"},
    };
    for (const auto& [symbol, code] : table) EXPECT_EQ(Bits(ref.Code(symbol)), code) << symbol;
    EXPECT_EQ(ref.LeafOf(255), 512u);
    EXPECT_EQ(ref.LeafOf(256), 511u);
    TreePair pair(32768, 1024, 8192);
    EXPECT_EQ(pair.Difference(true), "");
}

struct Sequence {
    const char* name;
    uint16_t w, l, t;
    bool skewed;     // text-like: few symbols often; otherwise near uniform
    unsigned count;  // updates
    unsigned every;  // codes compared every this many updates (and always early on)
};

// Symbols an encoder can send: literals and the match symbols of classes
// present whose length class is reachable (lengths up to L); never the
// EndSymbol before the end.
TEST(ReferenceTree, ProductTreeFollowsTheReference) {
    const Sequence sequences[] = {
        {"default, skewed", 32768, 1024, 8192, true, 60000, 37},
        {"default, uniform", 32768, 1024, 8192, false, 60000, 37},
        {"small T, uniform", 32768, 1024, 512, false, 40000, 17},
        {"small T, skewed", 4096, 256, 512, true, 40000, 17},
        {"W=1000 L=300", 1000, 300, 600, false, 30000, 17},
        {"largest L", 32768, 16384, 1000, false, 30000, 17},
        {"long, uniform", 32768, 1024, 2048, false, 300000, 401},
    };
    for (const Sequence& q : sequences) {
        SCOPED_TRACE(q.name);
        TreePair pair(q.w, q.l, q.t);
        unsigned k = LengthClassesFor(q.l);
        unsigned topLength = 0;
        while ((2u << topLength) < q.l) ++topLength;  // r with 2^r + 1 <= L
        uint32_t state = 12345 + q.t;
        uint64_t produced = 0;
        for (unsigned i = 0; i < q.count; ++i) {
            uint32_t window = uint32_t(produced < q.w ? produced : q.w);
            GrowAlphabet(pair.tree, pair.tables, window);
            pair.ref.GrowAlphabet(window);
            state = state * 1103515245u + 12345u;
            uint32_t x = state >> 8;
            unsigned symbol;
            unsigned classes = (pair.ref.SymbolCount() - 257) / k;
            if (classes == 0 || x % 3 != 0) {
                symbol = q.skewed ? (x >> 4) % 16 * ((x >> 12) % 16) : (x >> 4) % 256;
                produced += 1;
            } else {
                unsigned dq = (x >> 4) % classes;
                unsigned r = (x >> 10) % (topLength + 1);
                if (q.skewed) {
                    dq = dq * ((x >> 14) % 2) ;
                    r = r % 3;
                }
                symbol = 257 + dq * k + r;
                produced += 2u << r;
            }
            UpdateSymbol(pair.tree, pair.tables, uint16_t(symbol));
            pair.ref.UpdateSymbol(symbol);
            std::string d = pair.Difference(i < 1000 || i % q.every == 0);
            ASSERT_EQ(d, "") << "after update " << i << " of symbol " << symbol;
        }
        UpdateSymbol(pair.tree, pair.tables, EndSymbol);
        pair.ref.UpdateSymbol(EndSymbol);
        ASSERT_EQ(pair.Difference(true), "") << "after the EndSymbol";
    }
}

}  // namespace
