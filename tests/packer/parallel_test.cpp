// Work on several threads taken in order, and the buffers its results wait
// in: the order, the bound on what is held, stopping, and spilling.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "packer/ordered_work.h"
#include "packer/spill_buffer.h"

namespace {

// Work whose length varies from item to item, so that items finish out of
// order on several threads.
uint64_t Busy(size_t index) {
    // Adding 1 keeps item 0 from starting at zero. The rounds run from 1000 to 200999: item 0 gets
    // 1000 and item 1 gets 138779.
    uint64_t x = index * 2654435761u + 1;
    size_t rounds = 1000 + (x >> 7) % 200000;
    for (size_t i = 0; i < rounds; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
    return x;
}

TEST(RunInOrder, TakesEveryResultInOrderAndHoldsAtMostAhead) {
    for (unsigned threads : {1u, 2u, 8u}) {
        const size_t count = 200, ahead = 5;
        std::atomic<int> held{0}, mostHeld{0};
        std::vector<size_t> taken;
        bool whole = RunInOrder<std::pair<size_t, uint64_t>>(
            count, threads, ahead,
            [&](size_t i, unsigned, const std::atomic<bool>&) {
                // An item counts as held from the start of its work until it is taken, so work in
                // progress is part of the bound too.
                int now = ++held;
                // Raises mostHeld to now unless another thread has already set it as high. A
                // failed exchange reloads seen, and the test is made again.
                for (int seen = mostHeld.load(); now > seen && !mostHeld.compare_exchange_weak(seen, now);) {
                }
                return std::make_pair(i, Busy(i));
            },
            [&](size_t i, std::pair<size_t, uint64_t>& result) {
                EXPECT_EQ(result.first, i);
                EXPECT_EQ(result.second, Busy(i));
                // taken is a plain vector without a lock, so this relies on results being taken
                // one at a time.
                taken.push_back(i);
                --held;
                return true;
            });
        EXPECT_TRUE(whole);
        ASSERT_EQ(taken.size(), count) << threads << " threads";
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(taken[i], i);
        // With one thread each result is taken before the next item starts, so no more than one is
        // ever held.
        EXPECT_LE(mostHeld.load(), int(threads == 1 ? 1 : ahead)) << threads << " threads";
    }
}

TEST(RunInOrder, StopsWhenATakeFails) {
    for (unsigned threads : {1u, 4u}) {
        std::atomic<size_t> started{0};
        size_t lastTaken = 0;
        bool whole = RunInOrder<size_t>(
            1000, threads, 8,
            [&](size_t i, unsigned, const std::atomic<bool>&) {
                // Counted before the work, so items begun but never taken are included. The limits
                // below are 6 for one thread (items 0 to 5) and 13 for four.
                ++started;
                Busy(i);
                return i;
            },
            [&](size_t i, size_t&) {
                lastTaken = i;
                return i != 5;
            });
        EXPECT_FALSE(whole);
        EXPECT_EQ(lastTaken, 5u);
        // Nothing starts beyond what the bound allowed when item 5 was taken.
        EXPECT_LE(started.load(), threads == 1 ? 6u : 5u + 8u) << threads << " threads";
    }
}

class SpillBufferTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directories.
        dir_ = std::filesystem::path(testing::TempDir()) / ("troxu-spill-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(SpillBufferTest, GivesBackEveryByteInOrderAndLeavesNoFile) {
    std::vector<uint8_t> data(300000);
    // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern, so a misplaced block shows.
    // Byte 0 is 0, while byte 256 is 1.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 251);
    // A limit of 0 is passed by the first piece and 1000 by the second (1554 bytes), while 1 MiB
    // holds all 300000 bytes in memory.
    for (size_t limit : {size_t(0), size_t(1000), size_t(1) << 20}) {
        SpillBuffer buffer(limit);
        // 777 does not divide the size, so the last piece is a short one of 78 bytes.
        for (size_t at = 0; at < data.size(); at += 777)
            ASSERT_TRUE(buffer.Append(data.data() + at, std::min<size_t>(777, data.size() - at)));
        EXPECT_EQ(buffer.Size(), data.size());
        EXPECT_EQ(buffer.Spilled(), limit < data.size()) << "limit " << limit;
        std::vector<uint8_t> back;
        ASSERT_TRUE(buffer.ForEach([&](const uint8_t* b, size_t n) {
            back.insert(back.end(), b, b + n);
            return true;
        }));
        EXPECT_TRUE(back == data) << "limit " << limit << ": " << back.size() << " bytes back";
        // The buffer is still alive here, so a spill file must already have lost its name while in
        // use, not just be removed at the end.
        EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "a spill file has a name";
    }
}

TEST_F(SpillBufferTest, ASpillThatCannotBeMadeIsAnError) {
    setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
    // Eight bytes against a limit of 4 force a spill into a directory that does not exist. ForEach
    // must then fail as well, so that incomplete data is not taken for the whole.
    SpillBuffer buffer(4);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(buffer.Append(bytes, sizeof bytes));
    EXPECT_NE(buffer.Error(), 0);
    EXPECT_FALSE(buffer.ForEach([](const uint8_t*, size_t) { return true; }));
}

}  // namespace
