// The product's code tree (engine/code_tree.h) side by side with the literal
// reference tree, and the first thing in which the two differ.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "engine/code_tree.h"
#include "tests/support/reference_tree.h"

namespace reference {

inline std::string Bits(const std::vector<uint8_t>& code) {
    std::string s;
    for (uint8_t b : code) s += char('0' + b);
    return s;
}

// The product's code for a symbol, one branch bit per element.
inline std::vector<uint8_t> ProductCode(const uint16_t* tables, uint16_t symbol) {
    TreeCode code;
    TreeCodeOf(tables, symbol, &code);
    std::vector<uint8_t> bits;
    for (unsigned i = 0; i < code.length; ++i) bits.push_back(uint8_t(code.bits[i / 64] >> (i % 64) & 1));
    return bits;
}

// Both trees built for the same W, L and T; the caller gives both the same
// updates and growth.
struct TreePair {
    CodeTree tree{};
    uint16_t tables[TreeTableBytes / 2] = {};
    Tree ref;

    TreePair(uint16_t w, uint16_t l, uint16_t t) : ref(LengthClassesFor(l), w, t) {
        CodeTreeSetParameters(tree, t, LengthClassesFor(l), w);
        BuildInitialTree(tree, tables);
    }

    // "" when both agree on the counts, every node's weight and parent link
    // and every symbol's leaf, and (when codes) every symbol's code, which
    // must also lead from the root to that leaf; else the first difference.
    std::string Difference(bool codes) const {
        if (tree.symbolCount != ref.SymbolCount())
            return "symbolCount " + std::to_string(tree.symbolCount) + " vs " + std::to_string(ref.SymbolCount());
        if (tree.nodeCount != ref.NodeCount())
            return "nodeCount " + std::to_string(tree.nodeCount) + " vs " + std::to_string(ref.NodeCount());
        if (tree.totalCount != ref.TotalCount())
            return "totalCount " + std::to_string(tree.totalCount) + " vs " + std::to_string(ref.TotalCount());
        if (tree.frontier != ref.Frontier())
            return "frontier " + std::to_string(tree.frontier) + " vs " + std::to_string(ref.Frontier());
        for (uint16_t p = 0; p < tree.nodeCount; ++p) {
            if (TreeWeight(tables, p) != ref.Weight(p))
                return "weight at " + std::to_string(p) + ": " + std::to_string(TreeWeight(tables, p)) + " vs " +
                       std::to_string(ref.Weight(p));
            if (p > 0 && TreeParentLink(tables, p) != ref.ParentLinkOf(p))
                return "parent link of " + std::to_string(p) + ": " + std::to_string(TreeParentLink(tables, p)) +
                       " vs " + std::to_string(ref.ParentLinkOf(p));
        }
        for (uint16_t s = 0; s < tree.symbolCount; ++s) {
            if (TreeLeafOf(tables, s) != ref.LeafOf(s))
                return "leaf of " + std::to_string(s) + ": " + std::to_string(TreeLeafOf(tables, s)) + " vs " +
                       std::to_string(ref.LeafOf(s));
            if (!codes) continue;
            std::vector<uint8_t> mine = ProductCode(tables, s);
            std::vector<uint8_t> theirs = ref.Code(s);
            if (mine != theirs) return "code of " + std::to_string(s) + ": " + Bits(mine) + " vs " + Bits(theirs);
            // Decodable: the walk by the code ends at the symbol's leaf.
            uint16_t n = 0;
            for (uint8_t b : mine) {
                if (TreeIsLeaf(tables, n)) return "walk of " + std::to_string(s) + " ends early";
                n = TreeChild(tables, n, b);
            }
            if (!TreeIsLeaf(tables, n) || TreeSymbol(tables, n) != s) {
                return "walk of " + std::to_string(s) + " misses its leaf";
            }
        }
        return "";
    }
};

}  // namespace reference
