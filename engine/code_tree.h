// The adaptive code tree: the prefix code every symbol of a compressed stream
// is written in. The decoder (engine/) and the compressor (encoder/) share
// this one implementation, so both sides keep the same tree by the same rules;
// any difference decodes garbage from that symbol on.
//
// A tree lives in 7168 bytes of table memory that its caller provides (the
// engine's WorkArea code tables, or any memory of the encoder's): first the
// symbolTable, 512 words, one per symbol 0..511, then room for 1024 nodes of
// three words (parentLink, weight, child), kept as three arrays of 1024 words
// so that the weight runs the update searches lie side by side. Its counters
// live in a CodeTree record, so a caller may keep as many independent trees
// as it likes.
//
// Nodes are kept by position and plain index instead of byte offsets; every
// choice of position (split leaf, run start, shift target, pair order) is the
// one of the byte-offset form, so the codes are the same bit for bit:
//   symbolTable[s]     position of s's leaf; 0 for a symbol not in the tree
//   parentLink         parent position * 2 + side (0 first child, 1 second);
//                      RootLink at the root
//   weight             a leaf's count; an internal node's children's sum
//                      (except after some rescales, see Rescale)
//   child              internal node: its first child's position (the second
//                      is the next one); leaf: LeafFlag | symbol
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/target.h"

// The table memory, as words. A segmented target carries it behind the
// segment register of FarSlot::Tables (host/target.h names the address
// space); with flat memory it is a plain pointer.
#if TROXU_TABLES_ADDRESS_SPACE != 0
#define TROXU_TREE_SPACE __attribute__((address_space(TROXU_TABLES_ADDRESS_SPACE)))
#else
#define TROXU_TREE_SPACE
#endif
using TreeWords = uint16_t TROXU_TREE_SPACE*;
using ConstTreeWords = const uint16_t TROXU_TREE_SPACE*;

inline constexpr uint16_t TreeSymbolLimit = 512;
inline constexpr uint16_t TreeNodeLimit = 1024;
inline constexpr uint16_t TreeNodeWords = 3;
inline constexpr uint16_t TreeTableBytes = 2 * (TreeSymbolLimit + TreeNodeWords * TreeNodeLimit);
static_assert(TreeTableBytes == 7168, "the code tables fill 448 paragraphs");

inline constexpr uint16_t RootLink = 0xFFFF;
inline constexpr uint16_t LeafFlag = 0x8000;
inline constexpr uint16_t EndSymbol = 256;
inline constexpr uint16_t FirstMatchSymbol = 257;

// Word offsets of the three node arrays within the table memory.
inline constexpr uint16_t ParentBase = TreeSymbolLimit;
inline constexpr uint16_t WeightBase = ParentBase + TreeNodeLimit;
inline constexpr uint16_t ChildBase = WeightBase + TreeNodeLimit;
static_assert(ChildBase + TreeNodeLimit == TreeTableBytes / 2, "the node arrays fill the tables");

// The counters of one tree. The engine keeps these in its EngineState; the
// encoder keeps its own.
struct CodeTree {
    uint16_t symbolCount;       // symbols in the tree
    uint16_t nodeCount;         // node records in use, always odd
    uint16_t totalCount;        // updates since build or last rescale (the root's weight)
    uint16_t frontier;          // position of the node marking the zero-weight subtree
    uint16_t rescaleThreshold;  // T: the count beyond which weights are halved
    uint8_t lengthClasses;      // K: match symbols per distance class
    uint16_t dictionarySize;    // W: bounds the distance classes GrowAlphabet adds
};

// Sets up the counters for a stream's T, K and W (the tree itself is built by
// BuildInitialTree).
void CodeTreeSetParameters(CodeTree& tree, uint16_t rescaleThreshold, uint8_t lengthClasses,
                           uint16_t dictionarySize);

// K for a match length limit L: the bit number of the highest set bit of
// L - 1, plus 2 (L = 1024 gives 11).
uint8_t LengthClassesFor(uint16_t matchLengthLimit);

// The tree of symbols 0..256, all weights 0. Clears the 7168 bytes first.
void BuildInitialTree(CodeTree& tree, TreeWords tables);
// Adds a leaf of weight 0 for symbol s (always tree.symbolCount).
void AddSymbol(CodeTree& tree, TreeWords tables, uint16_t symbol);
// Counts symbol s once and restores the order; may rescale. Nothing is
// counted after the EndSymbol (it ends every stream), so the zero-weight
// subtree never empties while a stream runs; a caller that went on would
// leave the frontier at a leaf. A symbol not in the tree is ignored.
void UpdateSymbol(CodeTree& tree, TreeWords tables, uint16_t symbol);
// Halves all weights and rebuilds the order (UpdateSymbol calls it).
void Rescale(CodeTree& tree, TreeWords tables);
// Adds whole classes of K match symbols while the window has outgrown them;
// run before every symbol, with the decoder's windowPosition (the number of
// bytes in its window). An encoder may pass min(bytes so far, W) since only
// the bit length of min(windowPosition, W - 1) matters.
void GrowAlphabet(CodeTree& tree, TreeWords tables, uint32_t windowPosition);

// ---- walking (decoder) ------------------------------------------------

inline uint16_t TreeChildField(ConstTreeWords tables, uint16_t node) {
    return tables[ChildBase + node];
}
inline bool TreeIsLeaf(ConstTreeWords tables, uint16_t node) {
    return (TreeChildField(tables, node) & LeafFlag) != 0;
}
// The internal node's child for one input bit (0 first child, 1 second).
inline uint16_t TreeChild(ConstTreeWords tables, uint16_t node, unsigned bit) {
    return uint16_t(TreeChildField(tables, node) + bit);
}
// A leaf's symbol.
inline uint16_t TreeSymbol(ConstTreeWords tables, uint16_t leaf) {
    return uint16_t(TreeChildField(tables, leaf) & ~LeafFlag);
}
inline uint16_t TreeWeight(ConstTreeWords tables, uint16_t node) {
    return tables[WeightBase + node];
}
inline uint16_t TreeParentLink(ConstTreeWords tables, uint16_t node) {
    return tables[ParentBase + node];
}
inline uint16_t TreeLeafOf(ConstTreeWords tables, uint16_t symbol) { return tables[symbol]; }

// ---- the code of a symbol (encoder) -----------------------------------

// A code is never longer than the tree is deep, and a tree of at most 1024
// nodes (511 internal) is at most 511 deep, whatever the weights: so 512 bits
// hold every code. Weights alone would not bound it after an unrepaired
// rescale, so nothing relies on a smaller bound. In practice codes stay
// within the first word; `length` > 64 is rare but possible.
inline constexpr uint16_t TreeCodeWords = 8;
struct TreeCode {
    uint16_t length;                // bits
    uint64_t bits[TreeCodeWords];   // bit i (in stream order) is bits[i / 64] bit i % 64
};

// The code of a symbol in the tree, from leaf to root through parentLink,
// given in the order the decoder reads it; length 0 for a symbol not in the
// tree.
void TreeCodeOf(ConstTreeWords tables, uint16_t symbol, TreeCode* code);
