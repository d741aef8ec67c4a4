// The best level's beam over blocks (beam_parse.h).
#include "encoder/beam_parse.h"

#include <string.h>

#include <algorithm>

#include "encoder/encoder_state.h"

namespace encoder {

namespace {

bool SameTree(const Coder& a, const Coder& b) {
    return memcmp(&a.tree, &b.tree, sizeof a.tree) == 0 && memcmp(a.tables, b.tables, sizeof a.tables) == 0;
}

}  // namespace

// Codes steps from pos on, from the tree of ways[parent], into a new
// candidate; its index.
uint32_t Encoder::State::BeamTrial(uint32_t parent, uint32_t rank, const std::vector<Step>& steps) {
    Beam& m = *beam;
    Beam::Candidate& c = m.candidates[m.candidateCount];
    c.coder = m.ways[parent].coder;
    c.parent = parent;
    c.rank = rank;
    c.node = m.Take();
    BitBuffer& bits = m.nodes[c.node].bits;
    uint32_t at = pos;
    for (const Step& step : steps) {
        if (step.first == 1) {
            CodeLiteral(c.coder, bits, at);
        } else {
            CodeMatch(c.coder, bits, at, step.first, step.second);
        }
        at += step.first;
    }
    return m.candidateCount++;
}

// The ways of the block found from pos for every state kept (as CodeBlock
// parses them), the width shortest distinct ones kept, and what all of
// them share written out. A way the same as one before it from the same
// state is not coded again.
void Encoder::State::BeamBlock(const FoundBlock& b) {
    if (!beam) {
        beam = std::make_unique<Beam>(level.beam);
        beam->ways.resize(1);
        beam->ways[0].coder = coder;
    }
    Beam& m = *beam;
    OptimalScratch& o = optimal;
    const uint64_t done = base + pos;
    m.candidateCount = 0;
    for (uint32_t w = 0; w < m.ways.size(); ++w) {
        const uint32_t first = m.candidateCount;
        const Coder& from = m.ways[w].coder;
        if (from.grownFully) {
            ReadPrices(from);
        } else {
            Coder& grown = o.trial[0];
            grown = from;
            grown.Grow(base + pos + b.n, options.dictionarySize);
            ReadPrices(grown);
        }
        std::vector<Step>* paths = m.paths;
        CheapestPath(b.stop, &paths[0]);
        const uint32_t c0 = BeamTrial(w, 0, paths[0]);
        ReadPrices(m.candidates[c0].coder);
        CheapestPath(b.stop, &paths[1]);
        const bool second = paths[1] != paths[0];
        const uint32_t c1 = second ? BeamTrial(w, 2, paths[1]) : c0;
        if (done >= YoungStream && level.countPrices) {
            // The third parse, with the prices the second leaves (the same
            // as the first two if the second is the first).
            if (second) {
                ReadPrices(m.candidates[c1].coder);
                CheapestPath(b.stop, &o.path);
                if (o.path != paths[1] && o.path != paths[0]) BeamTrial(w, 1, o.path);
            }
        } else {
            LazyPath(b.stop);
            if (o.lazyPath != paths[0] && (!second || o.lazyPath != paths[1])) BeamTrial(w, 1, o.lazyPath);
        }
        for (uint32_t c = first; c < m.candidateCount; ++c) {
            Beam::Candidate& k = m.candidates[c];
            BitBuffer& bits = m.nodes[k.node].bits;
            if (b.longLength != 0) CodeMatch(k.coder, bits, pos + b.stop, b.longLength, b.longDistance);
            k.bits = m.ways[w].bits + bits.BitCount();
        }
    }
    // The shortest first; on a tie the earlier state and the greedy order.
    m.order.resize(m.candidateCount);
    for (uint32_t c = 0; c < m.candidateCount; ++c) m.order[c] = c;
    std::sort(m.order.begin(), m.order.end(), [&m](uint32_t x, uint32_t y) {
        const Beam::Candidate& p = m.candidates[x];
        const Beam::Candidate& q = m.candidates[y];
        if (p.bits != q.bits) return p.bits < q.bits;
        return p.parent != q.parent ? p.parent < q.parent : p.rank < q.rank;
    });
    uint32_t kept = 0;
    for (uint32_t c : m.order) {
        const Beam::Candidate& k = m.candidates[c];
        bool keep = kept < m.width;
        for (uint32_t j = 0; keep && j < kept; ++j) {
            const Beam::Candidate& other = m.candidates[m.order[j]];
            if (other.bits == k.bits && SameTree(other.coder, k.coder)) keep = false;
        }
        if (keep) {
            m.order[kept++] = c;
        } else {
            m.Free(k.node);
        }
    }
    m.next.resize(kept);
    for (uint32_t j = 0; j < kept; ++j) {
        const Beam::Candidate& k = m.candidates[m.order[j]];
        Beam::Way& way = m.next[j];
        way.coder = k.coder;
        way.bits = k.bits;
        way.path = m.ways[k.parent].path;
        way.path.push_back(k.node);
    }
    m.ways.swap(m.next);
    // Written: the oldest block while every state kept shares it. Dropped:
    // the states whose oldest block differs from the best one's once that
    // holds more than BeamDepth blocks.
    for (;;) {
        const std::vector<uint32_t>& best = m.ways[0].path;
        if (best.empty()) break;
        bool shared = true;
        for (const Beam::Way& way : m.ways) shared = shared && !way.path.empty() && way.path[0] == best[0];
        if (!shared) {
            if (best.size() <= BeamDepth) break;
            uint32_t keep = 1;
            for (uint32_t j = 1; j < m.ways.size(); ++j) {
                if (m.ways[j].path.empty() || m.ways[j].path[0] != best[0]) continue;
                if (keep != j) std::swap(m.ways[keep], m.ways[j]);
                ++keep;
            }
            m.ways.resize(keep);
            continue;
        }
        const uint32_t n = best[0];
        m.nodes[n].bits.CopyTo(writer);
        for (Beam::Way& way : m.ways) way.path.erase(way.path.begin());
        m.Free(n);
    }
    // The nodes of the states dropped go back.
    for (Beam::Node& node : m.nodes) node.marked = false;
    for (const Beam::Way& way : m.ways)
        for (uint32_t n : way.path) m.nodes[n].marked = true;
    for (uint32_t n = 0; n < m.nodes.size(); ++n)
        if (m.nodes[n].inUse && !m.nodes[n].marked) m.Free(n);
    pos += b.stop + b.longLength;
}

// The stream ends: the best state's blocks are written and its tree is the
// coder's.
void Encoder::State::SettleBeam() {
    if (!beam) return;
    const Beam::Way& best = beam->ways[0];
    for (uint32_t n : best.path) beam->nodes[n].bits.CopyTo(writer);
    coder = best.coder;
    beam.reset();
}

}  // namespace encoder
