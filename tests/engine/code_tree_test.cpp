/*
 * Puts the engine's code tree through initial build, symbol updates, rescales and alphabet growth,
 * and checks it from outside through leaf positions, weights and codes. The early tests pin exact
 * small trees. The longer ones run seeded random symbols, so a failure repeats, and test
 * properties: each code leads back to its symbol, or the tree equals a reference tree fed the same
 * calls. Where both calls occur in a loop, the alphabet grows before a symbol is chosen or
 * decoded, and the tree is updated afterwards.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/code_tree.h"
#include "engine_fixture.h"
#include "tests/support/tree_difference.h"

namespace {

struct Tree {
    // The table size is given in bytes and the vector holds 16-bit words, hence the division by 2.
    explicit Tree(uint16_t t = 8192, uint16_t l = 1024, uint16_t w = 32768) : words(TreeTableBytes / 2) {
        CodeTreeSetParameters(tree, t, LengthClassesFor(l), w);
        BuildInitialTree(tree, words.data());
    }
    std::string Code(uint16_t s) const {
        TreeCode code;
        TreeCodeOf(words.data(), s, &code);
        std::string bits;
        // Code bits are packed 64 to a word, lowest bit first, so bit 70 is bit 6 of word 1. The
        // string starts with the branch taken at the root, the order Decodable walks in.
        for (uint16_t i = 0; i < code.length; ++i) bits += char('0' + ((code.bits[i >> 6] >> (i & 63)) & 1));
        return bits;
    }
    void Update(uint16_t s) { UpdateSymbol(tree, words.data(), s); }
    uint16_t Leaf(uint16_t s) const { return TreeLeafOf(words.data(), s); }
    uint16_t Weight(uint16_t n) const { return TreeWeight(words.data(), n); }
    // Walks the code from the root: the leaf it reaches must be the symbol's.
    bool Decodable(uint16_t s) const {
        std::string code = Code(s);
        uint16_t node = 0;
        for (char bit : code) {
            // Reaching a leaf with bits still left means the code runs past a shorter one. A code
            // that stops too early fails the leaf test after the loop.
            if (TreeIsLeaf(words.data(), node)) return false;
            node = TreeChild(words.data(), node, unsigned(bit - '0'));
        }
        return TreeIsLeaf(words.data(), node) && TreeSymbol(words.data(), node) == s;
    }
    // Mutable so that data() gives a writable pointer in the const helpers too.
    mutable std::vector<uint16_t> words;
    CodeTree tree{};
};

TEST(CodeTree, InitialTree) {
    Tree t;
    EXPECT_EQ(t.tree.symbolCount, 257);
    // 257 leaves need 256 inner nodes, 513 in all, so positions run from 0 to 512 and symbols 255
    // and 256 hold the last two.
    EXPECT_EQ(t.tree.nodeCount, 513);
    EXPECT_EQ(t.tree.frontier, 0);
    EXPECT_EQ(t.tree.totalCount, 0);
    EXPECT_EQ(t.Leaf(255), 512);
    EXPECT_EQ(t.Leaf(256), 511);
    struct { uint16_t symbol; const char* code; } cases[] = {
        {0, "10000000"}, {1, "01000000"}, {2, "11000000"}, {3, "00100000"}, {4, "01100000"},
        {32, "00001100"}, {65, "00001010"}, {127, "00000001"}, {128, "00000011"},
        {254, "11111111"}, {255, "000000001"}, {256, "000000000"},
    };
    for (auto& c : cases) EXPECT_EQ(t.Code(c.symbol), c.code) << c.symbol;
    EXPECT_EQ(LengthClassesFor(1024), 11);
    EXPECT_EQ(LengthClassesFor(256), 9);
    EXPECT_EQ(LengthClassesFor(16384), 15);
}

TEST(CodeTree, FirstOccurrencesAndTheNewestLeaf) {
    Tree t;
    t.Update(65);  // C1
    EXPECT_EQ(t.Leaf(65), 1);
    EXPECT_EQ(t.Weight(1), 1);
    EXPECT_EQ(t.tree.frontier, 0);
    EXPECT_EQ(t.Weight(0), 1);
    EXPECT_EQ(t.tree.totalCount, 1);
    EXPECT_FALSE(TreeIsLeaf(t.words.data(), 2));
    EXPECT_EQ(t.Weight(2), 0);
    EXPECT_EQ(t.Code(65), "0");

    // The second 65 lifts its weight to 2, so 66 arriving with weight 1 does not tie with it. The
    // root then weighs 2 + 1 = 3.
    t.Update(65);  // B1 at position 1
    t.Update(66);  // C3
    EXPECT_EQ(t.Leaf(66), 3);
    EXPECT_EQ(t.Weight(3), 1);
    EXPECT_EQ(t.tree.frontier, 2);
    EXPECT_EQ(t.Weight(0), 3);

    t.Update(66);  // B1: the node before the frontier weighs more; nothing moves
    EXPECT_EQ(t.Leaf(66), 3);
    EXPECT_EQ(t.Weight(3), 2);
    EXPECT_EQ(t.Weight(2), 2);
    EXPECT_EQ(t.Weight(0), 4);
    EXPECT_EQ(t.tree.totalCount, 4);
}

TEST(CodeTree, NewestLeafBehindALeafOfTheSameWeight) {
    Tree t;
    t.Update(65);
    t.Update(66);
    EXPECT_EQ(t.Code(65), "0");
    // With both leaves at weight 1, 66 must trade places with 65 before it grows, or a heavier
    // leaf would sit behind a lighter one. The root ends at 2 + 1 = 3.
    t.Update(66);  // B2: 65 at position 1 has weight 1 like 66
    EXPECT_EQ(t.Leaf(66), 1);
    EXPECT_EQ(t.Leaf(65), 3);
    EXPECT_EQ(t.Weight(1), 2);
    EXPECT_EQ(t.Code(66), "0");
    EXPECT_EQ(t.Code(65), "10");
    EXPECT_EQ(t.Weight(0), 3);
}

TEST(CodeTree, RescaleRunsInTheUpdatePastTheThreshold) {
    Tree t;
    std::mt19937 random(7);
    // Exactly T updates: the total may reach the threshold without a rescale, and the next update
    // sets it off.
    for (int i = 0; i < 8192; ++i) t.Update(uint16_t(random() % 256));
    EXPECT_EQ(t.tree.totalCount, 8192);
    EXPECT_EQ(t.Weight(0), 8192);
    t.Update(uint16_t(random() % 256));
    EXPECT_LT(t.tree.totalCount, 8192);
    EXPECT_EQ(t.tree.totalCount, t.Weight(0));
}

// Incompressible symbols at the default T make rescales that leave some
// sums broken; every symbol must stay decodable all the same.
TEST(CodeTree, EverySymbolDecodableAfterEveryRescale) {
    Tree t(512);
    std::mt19937 random(3);
    // Grown before the loop so that the draws also cover symbols above 256.
    GrowAlphabet(t.tree, t.words.data(), 32768);
    int rescales = 0;
    for (int i = 0; i < 60000; ++i) {
        uint16_t before = t.tree.totalCount;
        uint16_t s = uint16_t(random() % t.tree.symbolCount);
        if (s == EndSymbol) continue;  // it ends a stream: nothing follows it
        t.Update(s);
        // An ordinary update raises the total, so a drop shows that this update rescaled.
        if (t.tree.totalCount < before) {
            ++rescales;
            for (uint16_t s = 0; s < t.tree.symbolCount; ++s) ASSERT_TRUE(t.Decodable(s)) << s;
        }
    }
    // The decodability check runs only after a rescale; without this count the test could pass
    // having checked nothing.
    EXPECT_GT(rescales, 100);
}

TEST(CodeTree, AlphabetGrowsByClasses) {
    Tree t;
    GrowAlphabet(t.tree, t.words.data(), 0);
    EXPECT_EQ(t.tree.symbolCount, 257);
    GrowAlphabet(t.tree, t.words.data(), 1);
    EXPECT_EQ(t.tree.symbolCount, 268);
    EXPECT_EQ(t.Weight(t.Leaf(257)), 1);
    EXPECT_EQ(t.Weight(t.Leaf(258)), 0);
    GrowAlphabet(t.tree, t.words.data(), 2);
    GrowAlphabet(t.tree, t.words.data(), 3);
    EXPECT_EQ(t.tree.symbolCount, 279);
    // In the classes checked here, symbol i of class d starts with weight d + 1 - i, but not below
    // 0: class 1 gives 2, 1, 0 and class 10 gives 11 down to 1.
    EXPECT_EQ(t.Weight(t.Leaf(268)), 2);
    EXPECT_EQ(t.Weight(t.Leaf(269)), 1);
    EXPECT_EQ(t.Weight(t.Leaf(270)), 0);
    GrowAlphabet(t.tree, t.words.data(), 1027);  // classes 2 to 10 in one run
    EXPECT_EQ(t.tree.symbolCount, 279 + 99);
    uint16_t class10 = 257 + 10 * 11;
    for (uint16_t i = 0; i < 11; ++i) EXPECT_EQ(t.Weight(t.Leaf(uint16_t(class10 + i))), 11 - i);
    GrowAlphabet(t.tree, t.words.data(), 41000);
    // 257 + 15 classes of 11 symbols. The smaller position in the next call leaves the count as it
    // is.
    EXPECT_EQ(t.tree.symbolCount, 422);
    GrowAlphabet(t.tree, t.words.data(), 32768 + 8192);
    EXPECT_EQ(t.tree.symbolCount, 422);
}

// The worked example: FF 5C 5B FB ... decodes to three literals whose codes
// are 8, 10 and 12 bits long.
TEST(CodeTree, WorkedExampleSymbolBoundaries) {
    const uint8_t data[] = {0xFF, 0x5C, 0x5B, 0xFB, 0x47, 0x73, 0xEE, 0xD6, 0xEE, 0x04};
    Tree t;
    uint32_t bit = 8;
    struct { uint32_t start; uint16_t symbols; } expected[] = {{8, 257}, {16, 268}, {26, 279}};
    for (uint32_t windowPosition = 0; windowPosition < 3; ++windowPosition) {
        // Each literal advances the window by one, and growth has to come before the walk because
        // it changes the tree the next code is read from.
        GrowAlphabet(t.tree, t.words.data(), windowPosition);
        EXPECT_EQ(t.tree.symbolCount, expected[windowPosition].symbols);
        EXPECT_EQ(bit, expected[windowPosition].start);
        uint16_t node = 0;
        while (!TreeIsLeaf(t.words.data(), node)) {
            // Bits are taken from each byte lowest first: 0x5C at bit 8 reads as 00111010, the
            // whole first code.
            node = TreeChild(t.words.data(), node, (data[bit >> 3] >> (bit & 7)) & 1u);
            ++bit;
        }
        uint16_t symbol = TreeSymbol(t.words.data(), node);
        EXPECT_LT(symbol, 256);
        t.Update(symbol);
    }
    EXPECT_EQ(bit, 38u);  // byte 4, bit 6
}

// The product's tree against the reference tree (tests/support), which
// writes the rules out on the stored form: after every update the same
// counts, weights, parent links and leaves, with the alphabet growing and
// rescales; every code now and then.
TEST(CodeTree, SameTreeAsTheReferenceRules) {
    struct { uint16_t t, l, w; uint32_t seed; int updates; } cases[] = {
        {512, 256, 512, 1, 40000}, {8192, 1024, 32768, 2, 40000}, {600, 16384, 1000, 3, 40000},
        {32768, 1024, 32768, 4, 20000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("T " + std::to_string(c.t) + " L " + std::to_string(c.l) + " W " + std::to_string(c.w));
        // TreePair takes W, L, T, the reverse of the field order in the cases.
        reference::TreePair pair(c.w, c.l, c.t);
        std::mt19937 random(c.seed);
        uint32_t windowPosition = 0;
        for (int i = 0; i < c.updates; ++i) {
            GrowAlphabet(pair.tree, pair.tables, windowPosition);
            pair.ref.GrowAlphabet(windowPosition);
            // Skewed choices: a few symbols often, the rest now and then.
            uint32_t r = random();
            // The low two bits make the choice, so about three draws in four pick one of symbols 0
            // to 15. The rest range over the alphabet as just grown, and the pick uses higher bits
            // of the same number.
            uint16_t s = (r & 3) ? uint16_t((r >> 8) % 16) : uint16_t((r >> 8) % pair.tree.symbolCount);
            if (s == EndSymbol) s = 255;  // it ends a stream: nothing follows it
            UpdateSymbol(pair.tree, pair.tables, s);
            pair.ref.UpdateSymbol(s);
            ASSERT_EQ(pair.Difference(i % 97 == 0 || pair.tree.totalCount < 3), "")
                << "after update " << i << " of symbol " << s;
            // The updated symbol's code is compared every time, while the full comparison of codes
            // above runs only every 97 updates and while the total is below 3.
            ASSERT_EQ(reference::Bits(reference::ProductCode(pair.tables, s)), reference::Bits(pair.ref.Code(s)))
                << "after update " << i << " of symbol " << s;
            // Steps of 1 to 300, mostly 1, so that classes appear between updates at uneven
            // distances and some calls can add several at once.
            windowPosition += 1 + (random() % 5 == 0 ? random() % 300 : 0);
        }
    }
}

}  // namespace
