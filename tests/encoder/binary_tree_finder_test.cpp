// The binary-tree match finder against a brute-force search: every match it
// reports must be real and longer than the one before, and with no bound on
// its descent it must find the longest match (as far as the tree compares)
// at every position, including the input's last bytes, whose keys are
// shorter than the tree's limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "encoder/binary_tree_finder.h"

namespace {

using encoder::BinaryTreeFinder;
using encoder::CommonLength;
using encoder::Match;

// Few distinct bytes and copied stretches: long, overlapping and equal
// matches everywhere, so the descent meets every kind of tie.
std::vector<uint8_t> Repetitive(size_t n, uint32_t seed) {
    std::vector<uint8_t> out;
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        if (out.size() > 64 && (seed >> 28) < 6) {
            uint32_t length = 4 + (seed >> 8) % 90;
            uint32_t distance = 1 + (seed >> 16) % std::min<size_t>(out.size(), 6000);
            for (uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        } else {
            out.push_back(uint8_t('a' + (seed >> 20) % 3));
        }
    }
    out.resize(n);
    return out;
}

TEST(BinaryTreeFinder, FindsTheLongestMatchAtEveryPosition) {
    struct Case {
        uint32_t window, limit, maxLength;
    };
    const Case cases[] = {
        {4096, 64, 1024},   // limit below L: long matches are extended
        {4096, 256, 256},   // limit equal to L
        {512, 32, 300},     // a small window: the distance bound prunes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " limit " << c.limit);
        std::vector<uint8_t> data = Repetitive(30000, c.window);
        data.resize(data.size() + 16, 0);  // slack for the word compares
        const uint32_t size = uint32_t(data.size() - 16);
        // Before the last quarter no position is final; there a few
        // positions have less than the limit ahead of them (the encoder's
        // lookahead edge), and are searched but not linked.
        const uint32_t finalFrom = size - size / 4;
        BinaryTreeFinder finder;
        finder.Init(c.window, c.limit);
        std::vector<Match> out(c.maxLength + 2);
        std::vector<bool> linked(size, false);
        for (uint32_t pos = 0; pos + 4 <= size; ++pos) {
            bool last = pos >= finalFrom;
            uint32_t end = last ? size : std::min(size, finalFrom + c.limit / 2);
            uint32_t maxLength = std::min(c.maxLength, end - pos);
            if (maxLength < 4) continue;
            uint32_t maxDistance = std::min(pos, c.window - 1);
            linked[pos] = last || maxLength >= c.limit;
            if (pos % 7 == 3) {  // inside a match taken: linked only
                finder.Insert(data.data(), pos, maxLength, maxDistance, 1u << 30, last);
                continue;
            }
            uint32_t count =
                finder.All(data.data(), pos, maxLength, maxDistance, 1u << 30, last, out.data());
            uint32_t previous = 1;
            for (uint32_t i = 0; i < count; ++i) {
                const Match& m = out[i];
                ASSERT_GE(m.distance, 1u) << "at " << pos;
                ASSERT_LE(m.distance, maxDistance) << "at " << pos;
                ASSERT_GT(m.length, previous) << "at " << pos;
                ASSERT_LE(m.length, maxLength) << "at " << pos;
                ASSERT_EQ(CommonLength(&data[pos], &data[pos - m.distance], maxLength), m.length)
                    << "at " << pos << " distance " << m.distance;
                previous = m.length;
            }
            uint32_t brute = 0;
            for (uint32_t d = 1; d <= maxDistance; ++d)
                if (linked[pos - d]) brute = std::max(brute, CommonLength(&data[pos], &data[pos - d], maxLength));
            // Matches of 2 and 3 come from the one-deep tables only; the
            // tree orders by limit bytes, so longer ones tie there.
            if (brute >= 4) {
                uint32_t cap = std::min(c.limit, maxLength);
                ASSERT_EQ(std::min(previous, cap), std::min(brute, cap)) << "at " << pos;
            }
        }
    }
}

// Sixteen byte values: 4096 triples, so the nearest triple is a few
// thousand bytes back, and a narrow triple table loses some of them to
// other triples that share its slot. Counts the positions where no match of
// three or more is reported as near as the nearest one there is.
uint32_t MissedNearTriples(unsigned tripleBits) {
    std::vector<uint8_t> data;
    uint32_t seed = 7;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        data.push_back(uint8_t((seed >> 16) & 15));
    }
    const uint32_t size = uint32_t(data.size());
    data.resize(size + 16, 0);
    BinaryTreeFinder finder;
    finder.Init(32768, 64, tripleBits);
    std::vector<Match> out(66);
    uint32_t missed = 0;
    for (uint32_t pos = 0; pos + 4 <= size; ++pos) {
        uint32_t maxLength = std::min(64u, size - pos);
        uint32_t count = finder.All(data.data(), pos, maxLength, pos, 1u << 30, true, out.data());
        uint32_t nearest = 0;
        for (uint32_t d = 1; d <= pos && nearest == 0; ++d)
            if (CommonLength(&data[pos], &data[pos - d], maxLength) >= 3) nearest = d;
        if (nearest == 0) continue;
        bool found = false;
        for (uint32_t i = 0; i < count; ++i) found |= out[i].length >= 3 && out[i].distance <= nearest;
        missed += !found;
    }
    return missed;
}

TEST(BinaryTreeFinder, AWiderTripleTableKeepsTheNearTriples) {
    uint32_t narrow = MissedNearTriples(BinaryTreeFinder::DefaultTripleBits);
    uint32_t wide = MissedNearTriples(18);
    EXPECT_GT(narrow, 100u);  // the case shows the collisions at all
    EXPECT_LT(wide * 4, narrow);
}

// A finder that has linked every position up to a point, its indices slid
// down by a multiple of its table size, answers every later search as one
// that links only the W bytes before that point afresh: a search of the
// next stretch may go on with the tree it has instead of re-linking them.
// With a shallow descent as well, which cuts the tree where it stops.
TEST(BinaryTreeFinder, ASlidTreeAnswersAsOneLinkedAfresh) {
    const uint32_t window = 4096, limit = 32, maxLength = 300;
    std::vector<uint8_t> data = Repetitive(9 * window, 11);
    data.resize(data.size() + 16, 0);
    const uint32_t from = 5 * window, to = 8 * window;
    const uint32_t delta = from - window;  // a multiple of the table size
    for (uint32_t depth : {1u << 30, 3u}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BinaryTreeFinder kept, fresh;
        kept.Init(window, limit);
        fresh.Init(window, limit);
        std::vector<Match> out(maxLength + 2);
        // As the parse links them: some positions searched, some only linked.
        for (uint32_t pos = 0; pos < from; ++pos) {
            uint32_t maxDistance = std::min(pos, window - 1);
            if (pos % 5 == 0)
                kept.Insert(data.data(), pos, maxLength, maxDistance, depth, false);
            else
                kept.All(data.data(), pos, maxLength, maxDistance, depth, false, out.data());
        }
        kept.Slide(delta);
        const uint8_t* moved = data.data() + delta;
        for (uint32_t pos = 0; pos < window; ++pos)
            fresh.Insert(moved, pos, maxLength, std::min(pos, window - 1), depth, false);
        std::vector<Match> other(maxLength + 2);
        for (uint32_t pos = window; pos < to - delta; ++pos) {
            uint32_t a = kept.All(moved, pos, maxLength, window - 1, depth, false, out.data());
            uint32_t b = fresh.All(moved, pos, maxLength, window - 1, depth, false, other.data());
            ASSERT_EQ(a, b) << "at " << pos;
            for (uint32_t i = 0; i < a; ++i) {
                ASSERT_EQ(out[i].length, other[i].length) << "at " << pos;
                ASSERT_EQ(out[i].distance, other[i].distance) << "at " << pos;
            }
        }
    }
}

}  // namespace
