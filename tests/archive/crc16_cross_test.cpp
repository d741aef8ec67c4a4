// Crc16 against an independent, widely used CRC implementation: the same
// parameters (0x1021 reflected, initial 0, no final XOR) over random data of
// every length up to a few blocks, and over data fed in uneven pieces. The
// table form is checked on its own too: a processor with the carry-less
// multiply runs the folding form for 64 bytes and more instead.
#include <boost/crc.hpp>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "archive/crc16.h"

namespace {

using IndependentCrc16 = boost::crc_optimal<16, 0x1021, 0, 0, true, true>;

uint16_t Independent(const std::vector<uint8_t>& bytes, size_t count) {
    IndependentCrc16 crc;
    crc.process_bytes(bytes.data(), count);
    return crc.checksum();
}

TEST(Crc16CrossCheck, EqualsAnIndependentImplementationOnRandomData) {
    std::mt19937 random(20261218);
    std::vector<uint8_t> bytes(5000);
    for (auto& b : bytes) b = uint8_t(random());
    for (size_t count = 0; count <= bytes.size(); count += (count < 300 ? 1 : 97)) {
        ASSERT_EQ(Crc16UpdateBytes(bytes.data(), count, 0), Independent(bytes, count)) << count;
        ASSERT_EQ(Crc16UpdateBytewise(bytes.data(), count, 0), Independent(bytes, count)) << count;
        ASSERT_EQ(Crc16UpdateTable(bytes.data(), count, 0), Independent(bytes, count)) << count;
    }
    // Every start alignment and a running value that is not 0.
    for (size_t start = 0; start < 16; ++start) {
        ASSERT_EQ(Crc16UpdateBytes(bytes.data() + start, 777, 0xBEEF),
                  Crc16UpdateBytewise(bytes.data() + start, 777, 0xBEEF)) << start;
        ASSERT_EQ(Crc16UpdateTable(bytes.data() + start, 777, 0xBEEF),
                  Crc16UpdateBytewise(bytes.data() + start, 777, 0xBEEF)) << start;
    }

    uint16_t running = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        size_t piece = std::min<size_t>(1 + random() % 1500, bytes.size() - done);
        running = Crc16UpdateBytes(bytes.data() + done, piece, running);
        done += piece;
    }
    EXPECT_EQ(running, Independent(bytes, bytes.size()));
}

}  // namespace
