// The code tree's operations: the initial tree, a new leaf, the update after
// every symbol (with its exchanges, the shift for a first occurrence and the
// halving of weights), and the growth of the alphabet by distance classes.
// The rules are followed step by step: streams depend on every tie-break.
#include "engine/code_tree.h"

namespace {

#if defined(__SSE2__) && TROXU_FLAT_MEMORY
using WordLanes = uint16_t __attribute__((vector_size(16)));
using ByteLanes = char __attribute__((vector_size(16)));

// The first position (at least 1) of the run of weight w that ends at
// `end`, eight weights per compare, latest first: runs in trees of
// binaries are some six nodes long, and one compare with a predictable
// branch beats a loop whose exit is mispredicted at every search. Lanes
// before position 1 are read (they lie in the parentLink words before the
// weights, inside the tables) but never taken into the run.
inline unsigned RunStartOf(const uint16_t* weights, unsigned end, uint16_t w) {
    WordLanes wanted = {w, w, w, w, w, w, w, w};
    int last = int(end) - 1;  // next position to compare
    while (last >= 1) {
        int first = last - 7;
        WordLanes lanes;
        __builtin_memcpy(&lanes, weights + first, sizeof lanes);
        WordLanes equal = lanes == wanted;
        unsigned differ = ~unsigned(__builtin_ia32_pmovmskb128(ByteLanes(equal))) & 0xFFFFu;
        if (first < 1) differ &= 0xFFFFu << (2 * (1 - first));
        if (differ != 0) return unsigned(first + ((31 - __builtin_clz(differ)) >> 1) + 1);
        last -= 8;
    }
    return 1;
}
#else
// The first position (at least 1) of the run of weight w that ends at `end`.
inline unsigned RunStartOf(const uint16_t TROXU_TREE_SPACE* weights, unsigned end, uint16_t w) {
    unsigned s = end;
    while (s > 1 && weights[s - 1] == w) --s;
    return s;
}
#endif

// One node record, reached by position.
struct Nodes {
    TreeWords words;

    uint16_t TROXU_TREE_SPACE& Parent(uint16_t n) const { return words[ParentBase + n]; }
    uint16_t TROXU_TREE_SPACE& Weight(uint16_t n) const { return words[WeightBase + n]; }
    uint16_t TROXU_TREE_SPACE& Child(uint16_t n) const { return words[ChildBase + n]; }
    uint16_t TROXU_TREE_SPACE& SymbolEntry(uint16_t s) const { return words[s]; }
    bool IsLeaf(uint16_t n) const { return (Child(n) & LeafFlag) != 0; }
    uint16_t ParentOf(uint16_t n) const { return uint16_t(Parent(n) >> 1); }

    // Points whatever position n now holds back at n: a leaf's symbol entry,
    // or an internal node's two children.
    void Adopt(uint16_t n) const {
        uint16_t child = Child(n);
        if (child & LeafFlag) {
            SymbolEntry(uint16_t(child & ~LeafFlag)) = n;
        } else {
            Parent(child) = uint16_t(n << 1);
            Parent(uint16_t(child + 1)) = uint16_t(n << 1 | 1);
        }
    }

    // Exchange: weight and child change places, parentLink stays with the position.
    void Exchange(uint16_t x, uint16_t s) const {
        uint16_t weight = Weight(x);
        Weight(x) = Weight(s);
        Weight(s) = weight;
        uint16_t child = Child(x);
        Child(x) = Child(s);
        Child(s) = child;
        Adopt(x);
        Adopt(s);
    }

    // The first position of the run of nodes of weight w that ends at `end`.
    // The run never takes in the root: a tree whose sums no longer hold
    // (after an unrepaired rescale) could otherwise reach it, and exchanging
    // the root would leave no tree at all.
    uint16_t RunStart(uint16_t end, uint16_t w) const {
        return RunStartOf(words + WeightBase, end, w);
    }
};

void CountAtRoot(CodeTree& tree, Nodes nodes) {
    ++nodes.Weight(0);
    ++tree.totalCount;
    if (tree.totalCount > tree.rescaleThreshold) Rescale(tree, nodes.words);
}

// Climb from x (never the root): each node on the way up is moved in front
// of the nodes of its old weight before it counts. This loop runs once per
// code bit of every symbol, and each turn waits on the parentLink load: so
// nodes are held as byte offsets into the word arrays, which a parentLink
// (position * 2 + side) gives with its side bit cleared, one step from the
// load of the next weight.
void Climb(CodeTree& tree, Nodes nodes, uint16_t from) {
    using Bytes = uint8_t TROXU_TREE_SPACE*;
    using Word = uint16_t TROXU_TREE_SPACE*;
    Bytes weights = reinterpret_cast<Bytes>(nodes.words + WeightBase);
    Bytes parents = reinterpret_cast<Bytes>(nodes.words + ParentBase);
    size_t at = 2u * size_t(from);
    for (;;) {
        Word weightAt = reinterpret_cast<Word>(weights + at);
        uint16_t weight = uint16_t(*weightAt + 1);
        *weightAt = weight;
        // Position 1 is compared with the root only when the sums do not
        // hold; the root stays where it is.
        if (at > 2) {
            uint16_t before = weightAt[-1];
            if (weight > before) {
                unsigned x = at >> 1;
                unsigned s = RunStartOf(nodes.words + WeightBase, x - 1, before);
                nodes.Exchange(uint16_t(x), uint16_t(s));
                at = 2u * size_t(s);
            }
        }
        at = size_t(*reinterpret_cast<Word>(parents + at) & ~1u);
        if (at == 0) {
            CountAtRoot(tree, nodes);
            return;
        }
    }
}

// Takes a first-seen symbol's leaf out of the zero-weight subtree, which
// shifts one place on, and makes it the newest leaf at t.
void ShiftIn(CodeTree& tree, Nodes nodes, uint16_t symbol, uint16_t leaf, uint16_t t) {
    for (uint16_t j = uint16_t(t + 2); j < tree.nodeCount; ++j) nodes.Parent(j) = uint16_t(nodes.Parent(j) + 2);
    for (uint16_t j = leaf; j > t; --j) {
        uint16_t child = nodes.Child(uint16_t(j - 1));
        nodes.Child(j) = child;
        if (child & LeafFlag) nodes.SymbolEntry(uint16_t(child & ~LeafFlag)) = j;
    }
    nodes.Child(t) = uint16_t(LeafFlag | symbol);
    nodes.SymbolEntry(symbol) = t;
    nodes.Weight(t) = 1;
    tree.frontier = nodes.ParentOf(t);
    if (tree.frontier == 0) {
        CountAtRoot(tree, nodes);
    } else {
        Climb(tree, nodes, tree.frontier);
    }
}

uint16_t BitLength(uint16_t value) {
    uint16_t bits = 0;
    while (value != 0) {
        ++bits;
        value = uint16_t(value >> 1);
    }
    return bits;
}

}  // namespace

void CodeTreeSetParameters(CodeTree& tree, uint16_t rescaleThreshold, uint8_t lengthClasses,
                           uint16_t dictionarySize) {
    tree.rescaleThreshold = rescaleThreshold;
    tree.lengthClasses = lengthClasses;
    tree.dictionarySize = dictionarySize;
}

uint8_t LengthClassesFor(uint16_t matchLengthLimit) {
    uint16_t highest = uint16_t(BitLength(uint16_t(matchLengthLimit - 1)));
    return uint8_t(highest + 1);  // bit number (length - 1) plus 2
}

void BuildInitialTree(CodeTree& tree, TreeWords tables) {
    for (uint16_t i = 0; i < TreeTableBytes / 2; ++i) tables[i] = 0;
    Nodes nodes{tables};
    nodes.Parent(0) = RootLink;
    nodes.Child(0) = 1;
    nodes.Parent(1) = 0;
    nodes.Child(1) = LeafFlag | EndSymbol;
    nodes.SymbolEntry(EndSymbol) = 1;
    nodes.Parent(2) = 1;
    nodes.Child(2) = LeafFlag | 0;
    nodes.SymbolEntry(0) = 2;
    tree.symbolCount = 2;
    tree.nodeCount = 3;
    tree.frontier = 0;
    tree.totalCount = 0;
    for (uint16_t s = 1; s < 256; ++s) AddSymbol(tree, tables, s);
}

void AddSymbol(CodeTree& tree, TreeWords tables, uint16_t symbol) {
    Nodes nodes{tables};
    uint16_t n = tree.nodeCount;
    uint16_t p = uint16_t(n - 1);
    while (nodes.Weight(p) == 0 && nodes.IsLeaf(uint16_t(p - 1))) --p;
    uint16_t old = nodes.Child(p);
    nodes.Child(n) = old;
    nodes.Weight(n) = nodes.Weight(p);
    nodes.Parent(n) = uint16_t(p << 1);
    nodes.SymbolEntry(uint16_t(old & ~LeafFlag)) = n;
    uint16_t m = uint16_t(n + 1);
    nodes.Child(m) = uint16_t(LeafFlag | symbol);
    nodes.Weight(m) = 0;
    nodes.Parent(m) = uint16_t(p << 1 | 1);
    nodes.SymbolEntry(symbol) = m;
    nodes.Child(p) = n;
    ++tree.symbolCount;
    tree.nodeCount = uint16_t(n + 2);
}

void UpdateSymbol(CodeTree& tree, TreeWords tables, uint16_t symbol) {
    // A decoded symbol is always in the tree; a caller's symbol that is not
    // (a class not added yet) would climb from the root and never stop.
    if (symbol >= tree.symbolCount) return;
    Nodes nodes{tables};
    uint16_t leaf = nodes.SymbolEntry(symbol);
    uint16_t frontier = tree.frontier;

    if (leaf < frontier) {  // A
        Climb(tree, nodes, leaf);
        return;
    }
    uint16_t weight = nodes.Weight(leaf);
    if (weight != 0) {  // B: the newest leaf
        if (leaf == 1 || nodes.Weight(uint16_t(leaf - 2)) != weight) {  // B1
            ++nodes.Weight(leaf);
            uint16_t parent = nodes.ParentOf(leaf);
            if (parent == 0) {
                CountAtRoot(tree, nodes);
            } else {
                Climb(tree, nodes, parent);
            }
        } else {  // B2: same weights, only the leaves' contents change places
            nodes.Exchange(leaf, uint16_t(leaf - 2));
            Climb(tree, nodes, uint16_t(leaf - 2));
        }
        return;
    }

    // C: the first count of the symbol.
    if (frontier == 0 && nodes.Weight(1) == 0) {  // C1
        ShiftIn(tree, nodes, symbol, leaf, 1);
        return;
    }
    uint16_t z = uint16_t(nodes.Child(frontier) + 1);
    if (frontier != 0 && z == leaf) {  // C2
        nodes.Weight(leaf) = 1;
        tree.frontier = nodes.ParentOf(leaf);
        if (tree.frontier == 0) {
            CountAtRoot(tree, nodes);
        } else {
            Climb(tree, nodes, tree.frontier);
        }
        return;
    }
    ShiftIn(tree, nodes, symbol, leaf, nodes.Child(z));  // C3
}

void Rescale(CodeTree& tree, TreeWords tables) {
    Nodes nodes{tables};
    for (uint16_t n = 0; n < tree.nodeCount; ++n) nodes.Weight(n) = uint16_t((nodes.Weight(n) + 1u) >> 1);

    // Parents are summed again pair by pair from the frontier's children
    // back to (1, 2). A parent that outgrows the node before it moves in
    // front of its run at once, also when that node is an ancestor not yet
    // summed again; the sums then no longer hold everywhere, but the tree
    // stays a complete prefix code, and the stream's producer did the same.
    // A stream's symbols never empty the zero-weight subtree (its EndSymbol
    // stays in it until the stream ends), so the frontier holds an internal
    // node; the bound on b only keeps other callers inside the tables.
    uint16_t b = uint16_t(nodes.Child(tree.frontier) + 1);
    while (b >= 2 && b < tree.nodeCount) {
        uint16_t p = nodes.ParentOf(uint16_t(b - 1));
        uint16_t sum = uint16_t(nodes.Weight(uint16_t(b - 1)) + nodes.Weight(b));
        nodes.Weight(p) = sum;
        if (p == 0) {
            tree.totalCount = sum;
            return;
        }
        while (p > 1 && nodes.Weight(uint16_t(p - 1)) < sum) {
            uint16_t s = nodes.RunStart(uint16_t(p - 1), nodes.Weight(uint16_t(p - 1)));
            nodes.Exchange(p, s);
            p = s;
        }
        b = uint16_t(b - 2);
    }
    tree.totalCount = nodes.Weight(0);
}

void GrowAlphabet(CodeTree& tree, TreeWords tables, uint32_t windowPosition) {
    if (windowPosition == 0) return;
    uint16_t limit = uint16_t(tree.dictionarySize - 1);
    uint16_t held = windowPosition < limit ? uint16_t(windowPosition) : limit;
    uint16_t need = BitLength(held);
    uint16_t k = tree.lengthClasses;
    for (;;) {
        uint16_t have = 0;
        for (uint16_t present = uint16_t(tree.symbolCount - FirstMatchSymbol); present >= k; present = uint16_t(present - k)) ++have;
        if (need <= have) return;
        uint16_t first = tree.symbolCount;
        for (uint16_t i = 0; i < k; ++i) AddSymbol(tree, tables, uint16_t(first + i));
        uint16_t n = k < have + 1 ? k : uint16_t(have + 1);
        for (uint16_t i = 0; i < n; ++i) {
            for (uint16_t times = uint16_t(n - i); times > 0; --times) UpdateSymbol(tree, tables, uint16_t(first + i));
        }
    }
}

void TreeCodeOf(ConstTreeWords tables, uint16_t symbol, TreeCode* code) {
    uint16_t leaf = symbol < TreeSymbolLimit ? TreeLeafOf(tables, symbol) : 0;
    uint16_t length = 0;
    for (uint16_t n = leaf; n != 0; n = uint16_t(TreeParentLink(tables, n) >> 1)) {
        if (length == 2 * TreeCodeWords * 32) break;  // no tree is this deep
        ++length;
    }
    for (uint16_t i = 0; i < TreeCodeWords; ++i) code->bits[i] = 0;
    code->length = length;
    uint16_t at = length;
    for (uint16_t n = leaf; n != 0 && at > 0; n = uint16_t(TreeParentLink(tables, n) >> 1)) {
        --at;
        if (TreeParentLink(tables, n) & 1) code->bits[at >> 6] |= uint64_t(1) << (at & 63);
    }
}
