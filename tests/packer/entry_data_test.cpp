// The packer's entry reader on crafted entries: each damaged stream is
// reported with why it ended, a Crc16 that disagrees is reported, and a
// sound entry reads whole.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "packer/archive_scan.h"
#include "packer/entry_data.h"
#include "packer/exit_codes.h"
#include "tests/support/archive_builder.h"
#include "tests/support/stream_writer.h"
#include "tests/support/whole_file.h"

namespace {

Bytes Plain() { return Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o', '\n'}; }

TEST(EntryReader, SaysWhyAStreamEnded) {
    struct Case {
        const char* name;
        FixtureEntry entry;
        Bytes plain;
        EntryOutcome outcome;
        const char* reason;
    };
    StreamWriter before(32768, 1024, 8192);
    before.Literal('A');
    before.Literal('B');
    // Only two bytes have been decoded, so distance 3 reaches one byte before the first of them.
    ASSERT_TRUE(before.Match(3, 2));
    before.End();
    StreamWriter tooLong(32768, 1024, 8192);
    tooLong.Literal('A');
    // Distance 1 is valid after one literal, which leaves the length, 2048 against a limit of
    // 1024, as the only thing wrong.
    ASSERT_TRUE(tooLong.Match(1, 2048));
    tooLong.End();
    Bytes cut = EncodeStream(Plain(), 32768, 1024, 8192, false);
    // Several of the decoder's blocks: the Crc16 must cover all of them.
    Bytes large;
    // Takes the top byte of a product that wraps at 32 bits, giving the same varied bytes on every
    // run: i = 0 gives 0 and i = 1 gives 0x9E.
    for (uint32_t i = 0; large.size() < 40000; ++i) large.push_back(uint8_t((i * 2654435761u) >> 24));
    const Bytes plain = Plain();
    const std::string plainText(plain.begin(), plain.end());
    Case cases[] = {
        {"SOUND", CompressedEntry("SOUND", EncodeStream(Plain()), Plain()), Plain(), EntryOutcome::Ok, ""},
        {"BEFORE", CompressedEntry("BEFORE", before.Stream(), Plain()), Plain(), EntryOutcome::BadEntry,
         "damaged stream: match reaches before the decoded history"},
        {"TOOLONG", CompressedEntry("TOOLONG", tooLong.Stream(), Plain()), Plain(), EntryOutcome::BadEntry,
         "damaged stream: match longer than"},
        {"NOEND", CompressedEntry("NOEND", cut, Plain()), Plain(), EntryOutcome::BadEntry,
         "damaged stream: input ended without the end symbol"},
        {"LARGE", CompressedEntry("LARGE", EncodeStream(large), large), large, EntryOutcome::Ok, ""},
        {"LARGECRC", CompressedEntry("LARGECRC", EncodeStream(large), large).Crc(0x1234), large,
         EntryOutcome::BadEntry, "the header says 1234"},
        {"STORED", StoredEntry("STORED", plainText), Plain(), EntryOutcome::Ok, ""},
        {"STOREDCRC", StoredEntry("STOREDCRC", plainText).Crc(0x1234), Plain(), EntryOutcome::BadEntry,
         "the header says 1234"},
    };
    // All cases share one archive, and entry i must stay in step with cases[i], since the loop
    // below pairs them by index.
    ArchiveBuilder archive;
    archive.Marker();
    for (const Case& c : cases) archive.Entry(c.entry);
    char path[] = "/tmp/troxu-entry-data-XXXXXX";
    // mkstemp fills in the X's of path and creates the file. Its descriptor is closed at once
    // because the archive is written and opened by name.
    int made = mkstemp(path);
    ASSERT_GE(made, 0);
    close(made);
    ASSERT_TRUE(WriteWholeFile(path, archive.Bytes()));

    ArchiveFile file;
    ASSERT_EQ(OpenArchive(path, &file), ExitOk);
    // This has to be an ASSERT: with fewer entries than cases, the loop below would index past the
    // end.
    ASSERT_EQ(file.entries.size(), std::size(cases));
    // One reader serves every entry in turn, so LARGE, which follows three damaged streams, also
    // shows that a failure leaves nothing behind that spoils the next read.
    EntryReader reader;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        Bytes got;
        // Data arrives in pieces, so the callback appends them and the comparison is made on the
        // whole.
        EntryResult result = reader.Read(file.fd, file.entries[i], [&got](const uint8_t* bytes, size_t count) {
            got.insert(got.end(), bytes, bytes + count);
            return true;
        });
        EXPECT_EQ(result.outcome, cases[i].outcome);
        // The reason is matched as a part of the text, so the wording around it may vary.
        EXPECT_NE(result.reason.find(cases[i].reason), std::string::npos) << result.reason;
        if (cases[i].outcome == EntryOutcome::Ok) EXPECT_EQ(got, cases[i].plain);
    }
    CloseArchive(&file);
    unlink(path);
}

}  // namespace
