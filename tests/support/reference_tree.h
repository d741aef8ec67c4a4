// A plain, literal CodeTree kept only for the tests: the 7168-byte tables in
// their stored form (a node named by its byte offset 1024 + 6 * position,
// parentLink = parent offset * 2 + side, a leaf's child = symbol * 2), every
// rule written out step by step with no shortcut. The product's tree is
// checked against it code by code.
#pragma once

#include <stdint.h>

#include <vector>

namespace reference {

class Tree {
public:
    // K (lengthClasses), W (dictionarySize), T (rescaleThreshold).
    Tree(unsigned lengthClasses, unsigned dictionarySize, unsigned rescaleThreshold);

    void BuildInitialTree();
    void AddSymbol(unsigned symbol);
    void UpdateSymbol(unsigned symbol);
    void GrowAlphabet(unsigned windowPosition);

    // The branch bits from the root to the symbol's leaf, in stream order.
    std::vector<uint8_t> Code(unsigned symbol) const;

    unsigned SymbolCount() const { return symbolCount_; }
    unsigned NodeCount() const { return nodeCount_; }
    unsigned TotalCount() const { return totalCount_; }
    unsigned Frontier() const { return frontier_; }
    unsigned Weight(unsigned position) const { return WeightAt(position); }
    // The parent's position * 2 + side, as the product keeps parentLink;
    // 0xFFFF at the root.
    unsigned ParentLinkOf(unsigned position) const {
        uint16_t link = ParentLink(position);
        return link == RootLink ? RootLink : PositionOf(uint16_t(link / 2)) * 2 + (link & 1);
    }
    // The position of the symbol's leaf.
    unsigned LeafOf(unsigned symbol) const { return PositionOf(table_[symbol]); }
    const uint16_t* Tables() const { return table_; }

private:
    static constexpr unsigned NodeBase = 1024;
    static constexpr uint16_t RootLink = 0xFFFF;

    static uint16_t OffsetOf(unsigned position) { return uint16_t(NodeBase + 6 * position); }
    static unsigned PositionOf(uint16_t offset) { return (offset - NodeBase) / 6; }

    uint16_t& Word(uint16_t offset) { return table_[offset / 2]; }
    uint16_t Word(uint16_t offset) const { return table_[offset / 2]; }
    uint16_t& ParentLink(unsigned p) { return Word(OffsetOf(p)); }
    uint16_t& WeightAt(unsigned p) { return Word(uint16_t(OffsetOf(p) + 2)); }
    uint16_t& Child(unsigned p) { return Word(uint16_t(OffsetOf(p) + 4)); }
    uint16_t ParentLink(unsigned p) const { return Word(OffsetOf(p)); }
    uint16_t WeightAt(unsigned p) const { return Word(uint16_t(OffsetOf(p) + 2)); }
    uint16_t Child(unsigned p) const { return Word(uint16_t(OffsetOf(p) + 4)); }
    bool IsLeaf(unsigned p) const { return Child(p) < NodeBase; }
    unsigned Parent(unsigned p) const { return PositionOf(uint16_t(ParentLink(p) / 2)); }

    void Exchange(unsigned x, unsigned s);
    void Reattach(unsigned p);
    unsigned RunStart(unsigned last) const;
    void CountAtRoot();
    void Climb(unsigned x);
    void Shift(unsigned leaf, unsigned symbol, unsigned target);
    void Rescale();

    unsigned lengthClasses_;
    unsigned dictionarySize_;
    unsigned rescaleThreshold_;
    unsigned symbolCount_ = 0;
    unsigned nodeCount_ = 0;
    unsigned totalCount_ = 0;
    unsigned frontier_ = 0;
    uint16_t table_[3584] = {};
};

}  // namespace reference
