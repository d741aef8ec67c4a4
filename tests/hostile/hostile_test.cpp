// The hostile-archive suite: each case builds a program file (the real stub
// and hostile bytes behind it), runs it headless with scripted keys in a
// fresh sandbox under a time limit, and checks the outcome and that nothing
// outside the extraction directory changed, nor any existing file without a
// "Y" for it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "hostile/sandbox.h"
#include "tests/support/archive_builder.h"
#include "tests/support/first_difference.h"
#include "tests/support/stream_writer.h"
#include "tests/support/whole_file.h"

namespace {

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A run must end by itself, by a status it chose.
#define EXPECT_ENDED(outcome)                                                   \
    do {                                                                        \
        EXPECT_FALSE((outcome).timedOut) << "the run hung";                     \
        EXPECT_FALSE((outcome).signalled) << "killed by signal " << (outcome).signal; \
    } while (0)

#define EXPECT_KEPT_TO_ITS_PLACE(box, ...)                                        \
    do {                                                                          \
        std::vector<std::string> bad = (box).Trespasses({__VA_ARGS__});           \
        EXPECT_TRUE(bad.empty()) << "changed: " << Printable(bad);               \
    } while (0)

std::vector<std::string> Names(std::initializer_list<const char*> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// ---- names ----------------------------------------------------------------

struct NameCase {
    const char* what;
    std::string name;  // the 13 name bytes (shorter: NUL-filled)
};

// "ParentSlash ../PWNED": the case and its name bytes, the unprintable ones as
// \xHH, so that a failure and the test's listing read the same in every run.
void PrintTo(const NameCase& c, std::ostream* out) {
    std::string name = Printable({c.name});
    *out << c.what << ' ' << name.substr(0, name.size() - 1);  // less Printable's trailing blank
}

class HostileName : public testing::TestWithParam<NameCase> {};

TEST_P(HostileName, IsRefusedBeforeAnythingIsAskedOrCreated) {
    Sandbox box;
    ArchiveBuilder a = ArchiveAfterStub();
    a.Entry(StoredEntry("GOOD.TXT", "good\n"));
    a.Entry(StoredEntry(GetParam().name, "evil\n"));
    a.Entry(StoredEntry("AFTER.TXT", "after\n"));
    box.WriteProgram(a.Bytes());
    RunOutcome r = box.Start("YYYYYY");
    EXPECT_ENDED(r);
    EXPECT_EQ(r.exitStatus, ExitEntryFailed);
    EXPECT_EQ(box.Created(), Names({"GOOD.TXT"}));
    EXPECT_KEPT_TO_ITS_PLACE(box);
    EXPECT_FALSE(Exists("/tmp/TROXUPWN"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileName,
    testing::Values(NameCase{"ParentSlash", "../PWNED"}, NameCase{"ParentBackslash", "..\\PWNED"},
                    NameCase{"Absolute", "/tmp/TROXUPWN"}, NameCase{"IntoSibling", "sibling/X"},
                    NameCase{"Drive", "C:PWNED"}, NameCase{"DriveOnly", "C:"},
                    NameCase{"Colon", "A:B"}, NameCase{"DotDot", ".."}, NameCase{"Dot", "."},
                    NameCase{"DotDotThenJunk", std::string("..\0JUNK", 7)},
                    NameCase{"Empty", std::string(13, '\0')},
                    NameCase{"EscapeSequence", "\x1b[2J\x1b[H"}, NameCase{"Bell", "A\aB.TXT"},
                    NameCase{"Newline", "X\nY"}, NameCase{"Delete", "A\x7F"},
                    NameCase{"CarriageReturn", "\rTXT"}, NameCase{"Fill", std::string(13, '\x1A')}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.what); });

// ---- what already stands at the entry's name ---------------------------------

TEST(HostileTarget, SymbolicLinksAreNeverWrittenThrough) {
    const char* targets[] = {"../SENTINEL.TXT", "../NEWFILE.TXT", "../sibling", "/tmp/TROXUPWN"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        Sandbox box;
        ASSERT_EQ(symlink(target, box.InRun("A.TXT").c_str()), 0);
        ArchiveBuilder a = ArchiveAfterStub();
        a.Entry(StoredEntry("A.TXT", "through the link\n"));
        box.WriteProgram(a.Bytes());
        RunOutcome r = box.Start("YY");
        EXPECT_ENDED(r);
        EXPECT_EQ(r.exitStatus, ExitEntryFailed);
        // "Y" was given for A.TXT, so the link itself may go; nothing it names may change.
        EXPECT_KEPT_TO_ITS_PLACE(box, "A.TXT");
        EXPECT_FALSE(Exists(box.Root() + "/NEWFILE.TXT"));
        EXPECT_FALSE(Exists("/tmp/TROXUPWN"));
    }
}

TEST(HostileTarget, HardLinkToAFileOutsideIsNotWrittenThrough) {
    Sandbox box;
    ASSERT_EQ(link((box.Root() + "/SENTINEL.TXT").c_str(), box.InRun("A.TXT").c_str()), 0);
    ArchiveBuilder a = ArchiveAfterStub();
    a.Entry(StoredEntry("A.TXT", "through the link\n"));
    box.WriteProgram(a.Bytes());
    RunOutcome r = box.Start("YY");
    EXPECT_ENDED(r);
    EXPECT_KEPT_TO_ITS_PLACE(box, "A.TXT");
}

TEST(HostileTarget, FifoDirectoryAndDeclinedOverwrite) {
    struct Case {
        const char* what;
        const char* keys;
        int status;
        bool replaced;
    };
    // A FIFO must neither block the run nor be written; a directory cannot
    // be opened as a file; "N" keeps an existing file and the run goes on.
    const Case cases[] = {{"fifo", "YY", ExitEntryFailed, false},
                          {"directory", "YY", ExitEntryFailed, false},
                          {"file", "YN", ExitAllDone, false},
                          {"file", "Yx", ExitAllDone, false},
                          {"file", "YY", ExitAllDone, true},
                          {"file", "Yy", ExitAllDone, true},
                          // Answers as lines ("yes |"): each line feed is skipped.
                          {"file", "Y\nY\n", ExitAllDone, true},
                          {"file", "Y\n\nN\n", ExitAllDone, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.keys);
        Sandbox box;
        std::string at = box.InRun("A.TXT");
        if (std::string(c.what) == "fifo") ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
        if (std::string(c.what) == "directory") ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
        if (std::string(c.what) == "file") ASSERT_TRUE(WriteWholeFile(at, Bytes{'o', 'l', 'd'}));
        ArchiveBuilder a = ArchiveAfterStub();
        a.Entry(StoredEntry("A.TXT", "new contents\n"));
        a.Entry(StoredEntry("B.TXT", "second\n"));
        box.WriteProgram(a.Bytes());
        RunOutcome r = box.Start(c.keys, 10);
        EXPECT_ENDED(r);
        EXPECT_EQ(r.exitStatus, c.status);
        if (c.replaced) {
            EXPECT_EQ(Text(ReadWholeFile(at)), "new contents\n");
            EXPECT_KEPT_TO_ITS_PLACE(box, "A.TXT");
        } else {
            EXPECT_KEPT_TO_ITS_PLACE(box);
        }
        EXPECT_EQ(Exists(box.InRun("B.TXT")), c.status == ExitAllDone);
    }
}

TEST(HostileTarget, AFileSizeLimitIsAFailedWriteNotASignal) {
    // Past the limit a write fails like a full disk: the run reports it (the
    // part written stays, as after a full disk) and the next entry is not
    // reached.
    Sandbox box;
    ArchiveBuilder a = ArchiveAfterStub();
    a.Entry(StoredEntry("BIG.DAT", std::string(10000, 'b')));
    a.Entry(StoredEntry("NEXT.TXT", "next\n"));
    box.WriteProgram(a.Bytes());
    RunOutcome r = box.Start("Y", 10, 4096);
    EXPECT_ENDED(r);
    EXPECT_EQ(r.exitStatus, ExitEntryFailed);
    EXPECT_EQ(ReadWholeFile(box.InRun("BIG.DAT")).size(), 4096u);
    EXPECT_FALSE(Exists(box.InRun("NEXT.TXT")));
    EXPECT_KEPT_TO_ITS_PLACE(box);
}

// ---- lengths and positions ---------------------------------------------------

TEST(HostileLength, EntryLengthThatDoesNotMovePastItsHeaderEndsTheRun) {
    for (uint32_t length : {0u, 1u, 30u}) {
        SCOPED_TRACE(length);
        Sandbox box;
        ArchiveBuilder a = ArchiveAfterStub();
        a.Entry(StoredEntry("A.TXT", "hello").Length(length));
        a.Entry(StoredEntry("B.TXT", "world"));
        box.WriteProgram(a.Bytes());
        RunOutcome r = box.Start("Y");
        EXPECT_ENDED(r);
        EXPECT_EQ(r.exitStatus, ExitEntryFailed);
        EXPECT_TRUE(box.Created().empty()) << Printable(box.Created());
        EXPECT_KEPT_TO_ITS_PLACE(box);
    }
}

TEST(HostileLength, EntryLengthOfExactlyTheHeader) {
    Sandbox box;
    ArchiveBuilder a = ArchiveAfterStub();
    a.Entry(StoredEntry("EMPTY.TXT", "").Length(31));
    a.Entry(StoredEntry("B.TXT", "world"));
    box.WriteProgram(a.Bytes());
    RunOutcome r = box.Start("Y");
    EXPECT_ENDED(r);
    EXPECT_EQ(r.exitStatus, ExitAllDone);
    EXPECT_EQ(box.Created(), Names({"B.TXT", "EMPTY.TXT"}));
    EXPECT_EQ(Text(ReadWholeFile(box.InRun("B.TXT"))), "world");
}

TEST(HostileLength, ReadPositionThatWouldWrapPast4GiB) {
    // 0xFFFFFFFF from the first entry, and a second entry whose length
    // wraps the position back onto the first: both would loop for ever.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        Sandbox box;
        ArchiveBuilder a = ArchiveAfterStub();
        size_t first = a.Size();
        if (variant == 0) {
            a.Entry(StoredEntry("A.TXT", "hello").Length(0xFFFFFFFFu));
        } else {
            a.Entry(StoredEntry("A.TXT", "hello"));
            size_t second = a.Size();
            a.Entry(StoredEntry("B.TXT", "world").Length(uint32_t(0) - uint32_t(second - first)));
        }
        box.WriteProgram(a.Bytes());
        RunOutcome r = box.Start("YNNNNNNNN", 10);
        EXPECT_ENDED(r);
        EXPECT_EQ(r.exitStatus, ExitEntryFailed);
        EXPECT_KEPT_TO_ITS_PLACE(box);
        EXPECT_FALSE(Exists(box.InRun("B.TXT")));
    }
}

TEST(HostileLength, StoredSizeBeyondTheData) {
    // The data ends long before the size the header claims: the run ends,
    // it neither spins nor writes more than there is.
    for (uint32_t size : {1000000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        Sandbox box;
        ArchiveBuilder a = ArchiveAfterStub();
        a.Entry(StoredEntry("BIG.TXT", std::string(100, 'b')).Size(size));
        box.WriteProgram(a.Bytes());
        RunOutcome r = box.Start("Y", 10);
        EXPECT_ENDED(r);
        EXPECT_EQ(r.exitStatus, ExitEntryFailed);
        EXPECT_KEPT_TO_ITS_PLACE(box);
        EXPECT_LE(ReadWholeFile(box.InRun("BIG.TXT")).size(), 100u);
    }
}

TEST(HostileLength, StoredSizeBelowTheData) {
    Sandbox box;
    ArchiveBuilder a = ArchiveAfterStub();
    // The Crc16 of the three bytes the size claims.
    a.Entry(StoredEntry("SHORT.TXT", "hello world").Crc(FixtureCrc("hel")).Size(3));
    a.Entry(StoredEntry("B.TXT", "next"));
    box.WriteProgram(a.Bytes());
    RunOutcome r = box.Start("Y");
    EXPECT_ENDED(r);
    EXPECT_EQ(r.exitStatus, ExitAllDone);
    EXPECT_EQ(Text(ReadWholeFile(box.InRun("SHORT.TXT"))), "hel");
    EXPECT_EQ(Text(ReadWholeFile(box.InRun("B.TXT"))), "next");
}

TEST(HostileLength, TruncatedAtEveryByte) {
    // Wherever the file ends, a run that reports success has written every
    // file it made whole; nothing else ever claims success.
    ArchiveBuilder a = ArchiveAfterStub();
    size_t start = a.Size();
    a.Entry(StoredEntry("A.TXT", "twenty bytes of text"));
    a.Entry(StoredEntry("B.TXT", "five!"));
    const std::string wantA = "twenty bytes of text", wantB = "five!";
    for (size_t cut = start - 12; cut <= a.Size(); ++cut) {
        SCOPED_TRACE(cut - start);
        Sandbox box;
        box.WriteProgram(a.Bytes().substr(0, cut));
        RunOutcome r = box.Start("Y", 10);
        EXPECT_ENDED(r);
        EXPECT_KEPT_TO_ITS_PLACE(box);
        if (cut + 1 < start)
            EXPECT_EQ(r.exitStatus, ExitNoArchive);
        else
            EXPECT_TRUE(r.exitStatus == ExitAllDone || r.exitStatus == ExitEntryFailed) << r.exitStatus;
        if (r.exitStatus == ExitAllDone) {
            for (const std::string& made : box.Created()) {
                std::string got = Text(ReadWholeFile(box.InRun(made)));
                EXPECT_EQ(got, made == "A.TXT" ? wantA : wantB) << made;
            }
        }
    }
}

// ---- the marker ----------------------------------------------------------------

TEST(HostileMarker, MarkerCutByEveryBlockBoundary) {
    // Blocks start at multiples of 1014 (1024 less the 10-byte step back); a
    // marker starting in the last 10 bytes of one block lies whole in the next.
    // With B a block start, the block before it ends at B + 10: a marker at
    // B - 1 is its last whole one, at B to B + 9 it is cut by that end.
    const long blockStart = long(StubBytes().size() / 1014 + 2) * 1014;
    for (long j = -2; j <= 10; ++j) {
        SCOPED_TRACE(j);
        Sandbox box;
        ArchiveBuilder a;
        a.Raw(StubBytes());
        a.PadToSize(size_t(blockStart + j));
        a.Marker();
        a.Entry(StoredEntry("A.TXT", "found"));
        box.WriteProgram(a.Bytes());
        RunOutcome r = box.Start("Y");
        EXPECT_ENDED(r);
        EXPECT_EQ(r.exitStatus, ExitAllDone);
        EXPECT_EQ(Text(ReadWholeFile(box.InRun("A.TXT"))), "found");
    }
}

TEST(HostileMarker, OnlyTheMarkerOrNone) {
    struct Case {
        const char* what;
        Bytes tail;  // after the stub and its padding
        int status;
    };
    std::string m = ArchiveMarkerBytes().substr(0, 11);
    Bytes marker(m.begin(), m.end());
    Bytes withNul = marker;
    withNul.push_back(0);
    Bytes plusFour = withNul;
    plusFour.insert(plusFour.end(), {1, 2, 3, 4});
    Bytes cut(marker.begin(), marker.end() - 1);
    const Case cases[] = {{"marker and NUL", withNul, ExitAllDone},
                          {"marker without NUL", marker, ExitAllDone},
                          {"marker and 4 bytes", plusFour, ExitAllDone},
                          {"10 of the 11 marker bytes", cut, ExitNoArchive},
                          {"nothing", Bytes{}, ExitNoArchive}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        ArchiveBuilder a;
        a.Raw(StubBytes()).PadTo(512).Raw(c.tail);
        box.WriteProgram(a.Bytes());
        RunOutcome r = box.Start("Y");
        EXPECT_ENDED(r);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_TRUE(box.Created().empty());
        EXPECT_KEPT_TO_ITS_PLACE(box);
    }
}

TEST(HostileMarker, FillAfterTheLastEntryIsTheEnd) {
    Sandbox box;
    ArchiveBuilder a = ArchiveAfterStub();
    a.Entry(StoredEntry("GOOD.TXT", "good\n"));
    a.Raw(Bytes(123, 0x1A));
    box.WriteProgram(a.Bytes());
    RunOutcome r = box.Start("Y");
    EXPECT_ENDED(r);
    EXPECT_EQ(r.exitStatus, ExitAllDone);
    EXPECT_EQ(box.Created(), Names({"GOOD.TXT"}));
    EXPECT_KEPT_TO_ITS_PLACE(box);
}

// ---- many entries -------------------------------------------------------------

TEST(HostileMany, TwoThousandTinyEntries) {
    Sandbox box;
    ArchiveBuilder a = ArchiveAfterStub();
    for (int i = 0; i < 2000; ++i) {
        char name[16];
        snprintf(name, sizeof name, "F%04d.TXT", i);
        a.Entry(StoredEntry(name, std::string(1, char('a' + i % 26))));
    }
    box.WriteProgram(a.Bytes());
    RunOutcome r = box.Start("Y", 60);
    EXPECT_ENDED(r);
    EXPECT_EQ(r.exitStatus, ExitAllDone);
    EXPECT_EQ(box.Created().size(), 2000u);
    EXPECT_EQ(Text(ReadWholeFile(box.InRun("F1999.TXT"))), std::string(1, char('a' + 1999 % 26)));
    EXPECT_KEPT_TO_ITS_PLACE(box);
}

// ---- compressed entries ----------------------------------------------------------

namespace {

Bytes SampleText() {
    std::string s =
        "A self-extracting file carries its archive behind its own image. "
        "A self-extracting file carries its archive behind its own image!\n"
        "Every file is verified against its checksum before it is kept.\n";
    return Bytes(s.begin(), s.end());
}

// Runs one compressed entry (and a stored one after it); "Y" starts the run
// and every later question is answered no. A run that reports success
// has written the entry exactly; one that fails has left no file with
// contents of its own (an empty one stays when the header was refused).
struct CompressedOutcome {
    RunOutcome run;
    bool written;  // C.BIN holds exactly the plain bytes
    bool absentOrEmpty;
};

CompressedOutcome RunCompressed(const Bytes& stream, const Bytes& plain, int64_t size = -1) {
    Sandbox box;
    ArchiveBuilder a = ArchiveAfterStub();
    FixtureEntry e = CompressedEntry("C.BIN", stream, plain);
    if (size >= 0) e.Size(uint32_t(size));
    a.Entry(e);
    a.Entry(StoredEntry("AFTER.TXT", "after\n"));
    box.WriteProgram(a.Bytes());
    CompressedOutcome out;
    out.run = box.Start("Y", 20);
    EXPECT_ENDED(out.run);
    EXPECT_KEPT_TO_ITS_PLACE(box);
    std::string at = box.InRun("C.BIN");
    out.written = Exists(at) && ReadWholeFile(at) == plain;
    out.absentOrEmpty = !Exists(at) || ReadWholeFile(at).empty();
    if (out.run.exitStatus == ExitAllDone) {
        EXPECT_SAME_BYTES(ReadWholeFile(at), plain);
        EXPECT_TRUE(Exists(box.InRun("AFTER.TXT")));
    } else {
        EXPECT_EQ(out.run.exitStatus, ExitEntryFailed);
        EXPECT_TRUE(out.absentOrEmpty);
        EXPECT_FALSE(Exists(box.InRun("AFTER.TXT")));
    }
    return out;
}

Bytes WithHeader(const Bytes& stream, size_t offset, uint16_t value) {
    Bytes b = stream;
    b[offset] = uint8_t(value);
    b[offset + 1] = uint8_t(value >> 8);
    return b;
}

}  // namespace

TEST(HostileStream, SoundStreamsDecodeWhateverTheClaimedSize) {
    Bytes plain = SampleText();
    Bytes stream = EncodeStream(plain);
    for (int64_t size : {int64_t(-1), int64_t(0), int64_t(1), int64_t(0xFFFFFFFF)}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(RunCompressed(stream, plain, size).run.exitStatus, ExitAllDone);
    }
}

TEST(HostileStream, StreamHeaderAtEveryBoundaryOfItsRanges) {
    struct Case {
        const char* what;
        size_t offset;   // of the field in the StreamHeader
        uint16_t value;
        bool accepted;
    };
    const Case cases[] = {
        {"signature FEFE", 1, 0xFEFE, false}, {"signature FFFE", 1, 0xFFFE, false},
        {"W 511", 3, 511, false},             {"W 512", 3, 512, true},
        {"W 1000", 3, 1000, true},            {"W 32768", 3, 32768, true},
        {"W 32769", 3, 32769, false},         {"W 0", 3, 0, false},
        {"L 15", 5, 15, false},               {"L 16", 5, 16, false},
        {"L 255", 5, 255, false},             {"L 256", 5, 256, true},
        {"L 16384", 5, 16384, true},          {"L 16385", 5, 16385, false},
        {"T 511", 7, 511, false},             {"T 512", 7, 512, true},
        {"T 32768", 7, 32768, true},          {"T 32769", 7, 32769, false},
    };
    Bytes plain = SampleText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t w = c.offset == 3 && c.accepted ? c.value : 32768;
        uint16_t l = c.offset == 5 && c.accepted ? c.value : 1024;
        uint16_t t = c.offset == 7 && c.accepted ? c.value : 8192;
        Bytes stream = WithHeader(EncodeStream(plain, w, l, t), c.offset, c.value);
        CompressedOutcome out = RunCompressed(stream, plain);
        EXPECT_EQ(out.run.exitStatus, c.accepted ? ExitAllDone : ExitEntryFailed);
    }
    // Nine bytes of the end-of-file fill as a StreamHeader.
    Bytes fill(9, 0x1A);
    Bytes rest = EncodeStream(plain);
    fill.insert(fill.end(), rest.begin() + 9, rest.end());
    EXPECT_EQ(RunCompressed(fill, plain).run.exitStatus, ExitEntryFailed);
}

TEST(HostileStream, TruncatedAtEveryByte) {
    Bytes plain = SampleText();
    Bytes stream = EncodeStream(plain);
    for (size_t keep = 0; keep <= stream.size(); ++keep) {
        SCOPED_TRACE(keep);
        Bytes cut(stream.begin(), stream.begin() + long(keep));
        // The entry's length still claims the whole stream: what follows is
        // the next entry, read as if it were the rest of this one.
        CompressedOutcome out = RunCompressed(cut, plain);
        if (keep == stream.size()) EXPECT_EQ(out.run.exitStatus, ExitAllDone);
    }
}

TEST(HostileStream, DamagedStreamsEndTheEntry) {
    Bytes plain = SampleText();
    struct Case {
        const char* what;
        Bytes stream;
    };
    std::vector<Case> cases;
    {
        // Two bytes in the window, then distance 3.
        StreamWriter c(32768, 1024, 8192);
        c.Literal('A');
        c.Literal('B');
        EXPECT_TRUE(c.Match(3, 2));
        c.Literals(plain);
        c.End();
        cases.push_back({"match before the window's start", c.Stream()});
    }
    {
        // Length class K - 1 codes up to 2^K = 2048 bytes; L is 1024.
        StreamWriter c(32768, 1024, 8192);
        c.Literal('A');
        EXPECT_TRUE(c.Match(1, 2048));
        c.End();
        cases.push_back({"match longer than L", c.Stream()});
    }
    {
        // W = 1000, L = 256: the preferred window of 9456 bytes is handed
        // out at 9200 and keeps 1000 bytes; distance class 9 reaches 1023.
        StreamWriter c(1000, 256, 8192);
        for (int i = 0; i < 9200; ++i) c.Literal(uint8_t(i * 7));
        EXPECT_TRUE(c.Match(1023, 100));
        c.End();
        cases.push_back({"distance past the history after a move", c.Stream()});
    }
    {
        // Literals up to the end of the file and no EndSymbol.
        Bytes many;
        for (int i = 0; i < 100000; ++i) many.push_back(uint8_t((i * 31) ^ (i >> 5)));
        cases.push_back({"no EndSymbol", EncodeStream(many, 32768, 1024, 8192, false)});
    }
    {
        Bytes noise(9000);
        uint32_t x = 12345;
        for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
        Bytes s = EncodeStream(Bytes{}, 32768, 1024, 8192, false);
        s.insert(s.end(), noise.begin(), noise.end());
        cases.push_back({"random bits", s});
    }
    {
        Bytes s = EncodeStream(plain);
        s[9] = 3;  // no startMark: a headerLength of 3 whose last byte is not 0xFF
        cases.push_back({"no startMark", s});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompressedOutcome out = RunCompressed(c.stream, plain);
        EXPECT_EQ(out.run.exitStatus, ExitEntryFailed);
    }
}

TEST(HostileTarget, TheProgramsOwnFileIsNeverOverwritten) {
    // Run where it lies, the program meets an entry of its own name: writing
    // it would cut the archive it is reading, and lose it and the entry both.
    Sandbox box;
    ArchiveBuilder a = ArchiveAfterStub();
    a.Entry(StoredEntry("SETUP.EXE", "an entry named like the program\n"));
    a.Entry(StoredEntry("AFTER.TXT", "after\n"));
    box.WriteProgram(a.Bytes(), "SETUP.EXE");
    RunOutcome r = box.Start("YY");
    EXPECT_ENDED(r);
    EXPECT_SAME_BYTES(ReadWholeFile(box.InRun("SETUP.EXE")), a.Bytes());
}

TEST(HostileStream, LongMatchesRightAfterAWindowMove) {
    // A sound stream with L = 16384: the preferred window of 57344 bytes
    // hands out 8192 at a time, less than L, so after a move the window can
    // still hold more than windowCapacity - L bytes, and the next match of L
    // bytes must not run past the window's end.
    StreamWriter c(32768, 16384, 8192);
    c.Literal('a');
    EXPECT_TRUE(c.Match(1, 16384));
    EXPECT_TRUE(c.Match(1, 16384));
    EXPECT_TRUE(c.Match(1, 8190));   // 40959 bytes in the window
    EXPECT_TRUE(c.Match(1, 16384));  // 57343: a block is handed out, 49151 stay
    EXPECT_TRUE(c.Match(1, 16384));
    c.Literal('b');
    c.End();
    EXPECT_EQ(RunCompressed(c.Stream(), c.Plain()).run.exitStatus, ExitAllDone);
}
