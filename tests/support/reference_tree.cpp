/*
 * Keeps an adaptive prefix-code tree in one word array: the first 512 words map a symbol to its
 * leaf, and three-word nodes (parent link, weight, child) follow. Siblings sit side by side, and
 * an update raises a leaf's count and walks to the root, swapping a node that outgrows the one
 * before it towards the front. The frontier marks how far the nodes in use reach. Read a symbol's
 * bits with Code before UpdateSymbol counts it, because the update can move its leaf.
 */
#include "tests/support/reference_tree.h"

namespace reference {

Tree::Tree(unsigned lengthClasses, unsigned dictionarySize, unsigned rescaleThreshold)
    : lengthClasses_(lengthClasses), dictionarySize_(dictionarySize),
      rescaleThreshold_(rescaleThreshold) {
    BuildInitialTree();
}

void Tree::BuildInitialTree() {
    for (uint16_t& w : table_) w = 0;
    ParentLink(0) = RootLink;
    Child(0) = OffsetOf(1);
    ParentLink(1) = uint16_t(OffsetOf(0) * 2);
    Child(1) = 256 * 2;
    table_[256] = OffsetOf(1);
    ParentLink(2) = uint16_t(OffsetOf(0) * 2 + 1);
    Child(2) = 0;
    table_[0] = OffsetOf(2);
    symbolCount_ = 2;
    nodeCount_ = 3;
    frontier_ = 0;
    totalCount_ = 0;
    for (unsigned s = 1; s <= 255; ++s) AddSymbol(s);
}

void Tree::AddSymbol(unsigned symbol) {
    unsigned n = nodeCount_;
    // Finds the leaf to split by walking back over zero weights while the node before is a leaf.
    // On the initial three nodes this stops at position 1: symbol 256 moves to position 3 and the
    // new symbol takes 4.
    unsigned p = n - 1;
    while (WeightAt(p) == 0 && IsLeaf(p - 1)) --p;
    unsigned oldSymbol = Child(p) / 2;
    ParentLink(n) = uint16_t(OffsetOf(p) * 2);
    WeightAt(n) = WeightAt(p);
    Child(n) = uint16_t(oldSymbol * 2);
    table_[oldSymbol] = OffsetOf(n);
    ParentLink(n + 1) = uint16_t(OffsetOf(p) * 2 + 1);
    WeightAt(n + 1) = 0;
    Child(n + 1) = uint16_t(symbol * 2);
    table_[symbol] = OffsetOf(n + 1);
    Child(p) = OffsetOf(n);
    symbolCount_ += 1;
    nodeCount_ += 2;
}

// After a position got new contents: its symbol's entry, or its children's
// links, name it again.
void Tree::Reattach(unsigned p) {
    if (IsLeaf(p)) {
        table_[Child(p) / 2] = OffsetOf(p);
    } else {
        unsigned first = PositionOf(Child(p));
        ParentLink(first) = uint16_t(OffsetOf(p) * 2);
        ParentLink(first + 1) = uint16_t(OffsetOf(p) * 2 + 1);
    }
}

// Swaps weight and child but leaves both parent links, since those belong to the positions;
// Reattach then repairs what points at the moved contents.
void Tree::Exchange(unsigned x, unsigned s) {
    uint16_t w = WeightAt(x);
    WeightAt(x) = WeightAt(s);
    WeightAt(s) = w;
    uint16_t c = Child(x);
    Child(x) = Child(s);
    Child(s) = c;
    Reattach(x);
    Reattach(s);
}

// The first position of the run of equal weights that ends at last.
unsigned Tree::RunStart(unsigned last) const {
    unsigned w = WeightAt(last);
    unsigned s = last;
    while (s > 0 && WeightAt(s - 1) == w) --s;
    return s;
}

void Tree::CountAtRoot() {
    WeightAt(0) += 1;
    totalCount_ += 1;
    if (totalCount_ > rescaleThreshold_) Rescale();
}

void Tree::Climb(unsigned x) {
    for (;;) {
        WeightAt(x) += 1;
        if (WeightAt(x) > WeightAt(x - 1)) {
            // Swapping with the first of the run keeps the order: 5 3 3 3 with the last raised to
            // 4 becomes 5 4 3 3.
            unsigned s = RunStart(x - 1);
            Exchange(x, s);
            x = s;
        }
        x = Parent(x);
        if (x == 0) {
            CountAtRoot();
            return;
        }
    }
}

void Tree::Shift(unsigned leaf, unsigned symbol, unsigned target) {
    // Nodes from target up to the leaf move one place later. A node is 6 bytes and links hold
    // twice the offset, so adding 12 makes the children's links follow.
    for (unsigned j = target + 2; j < nodeCount_; ++j) ParentLink(j) = uint16_t(ParentLink(j) + 12);
    // Runs downward so that no child word is overwritten before it is copied.
    for (unsigned j = leaf; j >= target + 1; --j) {
        Child(j) = Child(j - 1);
        if (IsLeaf(j)) table_[Child(j) / 2] = OffsetOf(j);
    }
    Child(target) = uint16_t(symbol * 2);
    table_[symbol] = OffsetOf(target);
    WeightAt(target) = 1;
    frontier_ = Parent(target);
    // Climb must not be given position 0, as it compares with x - 1; the root is counted by
    // CountAtRoot instead.
    if (frontier_ == 0) {
        CountAtRoot();
    } else {
        Climb(frontier_);
    }
}

void Tree::UpdateSymbol(unsigned symbol) {
    unsigned l = PositionOf(table_[symbol]);
    if (l < frontier_) {
        Climb(l);
        return;
    }
    if (WeightAt(l) != 0) {
        if (l < 2 || WeightAt(l - 2) != WeightAt(l)) {
            WeightAt(l) += 1;
            unsigned parent = Parent(l);
            if (parent == 0) {
                CountAtRoot();
            } else {
                Climb(parent);
            }
        } else {
            uint16_t c = Child(l);
            Child(l) = Child(l - 2);
            Child(l - 2) = c;
            Reattach(l);
            Reattach(l - 2);
            Climb(l - 2);
        }
        return;
    }
    // The first symbol ever counted takes position 1, which makes its code the single bit 0.
    if (frontier_ == 0 && WeightAt(1) == 0) {
        Shift(l, symbol, 1);
        return;
    }
    unsigned z = PositionOf(Child(frontier_)) + 1;
    if (frontier_ != 0 && z == l) {
        WeightAt(l) = 1;
        frontier_ = Parent(l);
        if (frontier_ == 0) {
            CountAtRoot();
        } else {
            Climb(frontier_);
        }
        return;
    }
    Shift(l, symbol, PositionOf(Child(z)));
}

void Tree::Rescale() {
    // Rounding up keeps a used symbol above zero: 1 stays 1, 3 becomes 2.
    for (unsigned p = 0; p < nodeCount_; ++p) WeightAt(p) = uint16_t((WeightAt(p) + 1) / 2);
    unsigned b = PositionOf(Child(frontier_)) + 1;
    for (;;) {
        unsigned p = Parent(b - 1);
        // Parents are summed anew from the bottom pair up, because halving breaks the sums:
        // children 1 and 1 stay as they are, while their parent's 2 was halved to 1.
        WeightAt(p) = uint16_t(WeightAt(b - 1) + WeightAt(b));
        if (p == 0) {
            totalCount_ = WeightAt(0);
            return;
        }
        while (p > 0 && WeightAt(p - 1) < WeightAt(p)) {
            unsigned s = RunStart(p - 1);
            Exchange(p, s);
            p = s;
        }
        b -= 2;
    }
}

static unsigned BitLength(unsigned v) {
    unsigned n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

void Tree::GrowAlphabet(unsigned windowPosition) {
    if (windowPosition == 0) return;
    for (;;) {
        unsigned smaller = windowPosition < dictionarySize_ - 1 ? windowPosition : dictionarySize_ - 1;
        unsigned need = BitLength(smaller);
        unsigned have = (symbolCount_ - 257) / lengthClasses_;
        if (need <= have) return;
        unsigned first = 257 + have * lengthClasses_;
        for (unsigned i = 0; i < lengthClasses_; ++i) AddSymbol(first + i);
        // With 2 classes present and lengthClasses_ at least 3, n is 3, and the first three new
        // symbols are counted 3, 2 and 1 times.
        unsigned n = lengthClasses_ < have + 1 ? lengthClasses_ : have + 1;
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned k = 0; k < n - i; ++k) UpdateSymbol(first + i);
        }
    }
}

std::vector<uint8_t> Tree::Code(unsigned symbol) const {
    std::vector<uint8_t> reversed;
    uint16_t link = ParentLink(PositionOf(table_[symbol]));
    // Bounded by the node count, so a broken tree cannot loop for ever.
    while (link != RootLink && reversed.size() <= nodeCount_) {
        reversed.push_back(uint8_t(link & 1));
        link = Word(uint16_t(link / 2));
    }
    return std::vector<uint8_t>(reversed.rbegin(), reversed.rend());
}

}  // namespace reference
