// The best level's beam over blocks. Each block is parsed a few ways (the
// prices of its start, those the first way leaves, a third with those the
// second leaves) and every way is coded for real in a copy of the tree. A
// greedy choice keeps the shortest way of each block; the beam keeps the
// width shortest coder states by their bits from the beam's start, each of
// them expands into its ways for the next block (the block's matches are
// the same for all: the search does not depend on the parse), and the
// width shortest distinct ones go on. A block's bits are held in a node
// until every state kept descends from it, then they go out; a state
// whose oldest block differs from the best state's once that one holds
// BeamDepth blocks is dropped. So at most width * (BeamDepth + 1) nodes
// of a block's bits each, 5 * width trees (7 KB each) and the states' node
// lists are held, whatever the input.
#pragma once

#include <stdint.h>

#include <vector>

#include "encoder/coder.h"
#include "encoder/optimal_parse.h"

namespace encoder {

// Blocks the output may lag behind the best state.
inline constexpr uint32_t BeamDepth = 32;

struct Beam {
    struct Way {
        Coder coder;
        uint64_t bits = 0;           // from the beam's start
        std::vector<uint32_t> path;  // nodes not written yet, oldest first
    };
    // One block's bits of a way; inUse: held by a way or a candidate.
    struct Node {
        BitBuffer bits;
        bool inUse = false;
        bool marked = false;
    };
    // A block's way from ways[parent], coded into node's bits; rank: which
    // of the parent's ways wins a tie (the first parse, then the third or
    // the lazy one, then the second: the greedy choice's order).
    struct Candidate {
        Coder coder;
        uint64_t bits = 0;
        uint32_t parent = 0, rank = 0, node = 0;
    };

    explicit Beam(uint32_t width) : width(width), candidates(3 * size_t(width)) {}

    uint32_t Take() {
        uint32_t n;
        if (spare.empty()) {
            n = uint32_t(nodes.size());
            nodes.emplace_back();
        } else {
            n = spare.back();
            spare.pop_back();
        }
        nodes[n].inUse = true;
        nodes[n].bits.Clear();
        return n;
    }
    void Free(uint32_t n) {
        nodes[n].inUse = false;
        spare.push_back(n);
    }

    uint32_t width;
    std::vector<Way> ways, next;  // ways: the shortest first
    std::vector<Node> nodes;
    std::vector<uint32_t> spare;
    std::vector<Candidate> candidates;
    uint32_t candidateCount = 0;
    std::vector<uint32_t> order;
    std::vector<Step> paths[2];
};

}  // namespace encoder
