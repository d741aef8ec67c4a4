/*
 * Finds the archive inside a file, builds the list of its entries, and lists, tests or extracts
 * them. OpenArchive searches for the marker and then steps from header to header by the lengths;
 * at a break it stops but keeps the entries before it, and the commands report the break after
 * handling those. EntryReader reads an entry's data at explicit offsets, copies or decodes it, and
 * passes the blocks through one function that counts them, updates the Crc16 and calls the
 * caller's sink. Extraction sends them to a temporary file that gets its real name only after all
 * checks. The temporary's name and directory are globals, because the signal handler needs them to
 * remove it.
 */
#include "packer/archive_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include "archive/crc16.h"
#include "archive/entry_name.h"
#include "archive/marker.h"
#include "engine/engine.h"
#include "host/host.h"
#include "packer/dos_time.h"
#include "packer/exit_codes.h"

namespace {

constexpr size_t FileChunkBytes = 64 * 1024;  // one read and one write of entry data
// On Linux ordinary processes keep their own attributes in the "user." namespace.
constexpr const char* DosAttributesName = "user.dos.attributes";

// True with *got below count means that the file ended, not that reading failed, so callers
// compare *got themselves. On a read error *got is not set. pread leaves the file position alone,
// so calls may come in any order.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t count, size_t* got) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + done, count - done, off_t(offset + done));
        // A signal came before any byte was read: the same piece is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += size_t(n);
    }
    *got = done;
    return true;
}

// The offset of the first marker text, or false.
bool FindMarker(int fd, uint64_t size, uint64_t* found) {
    char marker[MarkerBytes];
    MakeMarker(marker);
    uint8_t block[SearchBlockBytes];
    uint64_t offset = 0;
    while (offset < size) {
        size_t got = 0;
        // A rest shorter than the marker's text cannot hold one, so the search ends.
        if (!ReadAt(fd, offset, block, sizeof block, &got) || got < MarkerTextBytes) return false;
        // The leading :: picks the search declared outside this namespace; without it the function
        // would name itself. The length goes in as 16 bits, so a block must stay below 64 KiB.
        int32_t hit = ::FindMarker(block, uint16_t(got), marker);
        if (hit >= 0) {
            *found = offset + uint64_t(hit);
            return true;
        }
        if (got < sizeof block) return false;
        // Steps back by the overlap, so a marker lying across the border of two blocks is whole in
        // the second one. With blocks of 1000 bytes and an overlap of 20, for example, the second
        // would start at 980. The block was full here, so the offset grows as long as the overlap
        // is smaller than a block.
        offset += got - SearchOverlapBytes;
    }
    return false;
}

// Null makes the listing fall back to the method's number.
const char* MethodText(uint16_t method) {
    if (method == MethodStored) return "stored";
    if (method == MethodCompressed) return "compressed";
    return nullptr;
}

std::string AttributeText(uint16_t attributes) {
    std::string text;
    text += (attributes & AttributeReadOnly) ? 'R' : '-';
    text += (attributes & AttributeHidden) ? 'H' : '-';
    text += (attributes & AttributeSystem) ? 'S' : '-';
    text += (attributes & AttributeArchive) ? 'A' : '-';
    // Whatever the four letters do not cover is shown in hex behind them, so no set bit goes
    // unseen: a leftover 0x40 alone gives "----+40".
    uint16_t other = attributes & uint16_t(~(AttributeReadOnly | AttributeHidden | AttributeSystem | AttributeArchive));
    if (other != 0) {
        char extra[16];
        snprintf(extra, sizeof extra, "+%02X", other);
        text += extra;
    }
    return text;
}

// A name as it can be printed: control bytes shown as \xNN.
std::string Printable(const char* name) {
    std::string text;
    for (const char* p = name; *p != '\0'; ++p) {
        // Unsigned, because a plain char may be negative for bytes from 0x80 up, and those would
        // then count as control bytes.
        uint8_t c = uint8_t(*p);
        // The backslash is escaped as well, so that the output is unambiguous: a name A\B prints
        // as A\x5CB, and a real escape byte as \x1B.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += char(c);
        }
    }
    // An empty name prints as a pair of quotes, so its place in the line is not blank.
    return text.empty() ? "\"\"" : text;
}

using BlockSink = std::function<bool(const uint8_t*, size_t)>;

// Decodes or copies one entry's data, handing every block to sink; checks the
// Crc16 and the size against the header. False with the reason in *why.
class EntryReader {
public:
    // The segment is taken by the first compressed entry and kept for the later ones; it is given
    // back here. A reader owns its segment and must not be copied, or both copies would free it.
    ~EntryReader() {
        if (segment_ != 0) EngineFree(segment_);
    }

    // The sink gets the blocks before the size and the Crc16 are known to be right, so a caller
    // must throw away what it received when this returns false. If the sink itself refused a
    // block, *sinkFailed is true and *why stays as it was: the reason is then the caller's own.
    bool Read(int fd, const ArchiveEntry& entry, const BlockSink& sink, std::string* why, bool* sinkFailed) {
        const EntryHeader& h = entry.header;
        uint64_t data = entry.offset + EntryHeaderBytes;
        uint32_t dataLength = h.entryLength - EntryHeaderBytes;
        uint64_t produced = 0;
        uint16_t crc = 0;
        *sinkFailed = false;
        auto deliver = [&](const uint8_t* bytes, size_t count) {
            // The Crc16 starts at 0 and each result is the start value for the next block, so the
            // size of the blocks does not affect it.
            crc = Crc16UpdateBytes(bytes, count, crc);
            produced += count;
            if (!sink(bytes, count)) {
                *sinkFailed = true;
                return false;
            }
            return true;
        };
        if (h.entryMethod == MethodStored) {
            // A stored entry is a plain copy, so both lengths must agree; 100 bytes of data with a
            // stated size of 90 are refused before anything reaches the sink.
            if (h.uncompressedSize != dataLength) {
                *why = "stored size " + std::to_string(h.uncompressedSize) + " disagrees with the entry length";
                return false;
            }
            std::vector<uint8_t> chunk(FileChunkBytes);
            uint64_t left = dataLength;
            while (left > 0) {
                // 150000 bytes go in pieces of 65536, 65536 and 18928.
                size_t want = left < chunk.size() ? size_t(left) : chunk.size();
                size_t got = 0;
                // The place to read follows from what is left, so there is no second counter to
                // keep in step. Fewer bytes than wanted means the file ends inside the entry, and
                // that counts as a failure too.
                if (!ReadAt(fd, data + (dataLength - left), chunk.data(), want, &got) || got != want) {
                    *why = "cannot read the entry's data";
                    return false;
                }
                if (!deliver(chunk.data(), got)) return false;
                left -= got;
            }
        } else if (!Decode(fd, data, dataLength, h.uncompressedSize, deliver, why, &produced)) {
            return false;
        }
        // Catches data that is too short: Decode refuses a block that would pass the stated size,
        // but a stream may end before reaching it.
        if (produced != h.uncompressedSize) {
            *why = "yields " + std::to_string(produced) + " bytes, the header says " +
                   std::to_string(h.uncompressedSize);
            return false;
        }
        if (crc != h.entryCrc) {
            char text[64];
            snprintf(text, sizeof text, "Crc16 %04X, the header says %04X", crc, h.entryCrc);
            *why = text;
            return false;
        }
        return true;
    }

private:
    // *produced is the counter that deliver raises in Read, so the limit check in the loop sees
    // the current total without counting here.
    bool Decode(int fd, uint64_t data, uint32_t dataLength, uint32_t expected,
                const std::function<bool(const uint8_t*, size_t)>& deliver, std::string* why, uint64_t* produced) {
        uint8_t streamHeader[StreamHeaderBytes];
        size_t got = 0;
        // A stream needs its header and at least one byte after it.
        if (dataLength < StreamHeaderBytes + 1 || !ReadAt(fd, data, streamHeader, sizeof streamHeader, &got) ||
            got != sizeof streamHeader) {
            *why = "too short for a compressed stream";
            return false;
        }
        // One allocation serves the reader for all its entries. After a failure segment_ is still
        // 0, so the next compressed entry tries again.
        if (segment_ == 0) {
            uint16_t minimum = 0, maximum = 0;
            paragraphs_ = EngineSizeForParameters(0, &minimum, &maximum);
            segment_ = paragraphs_ == 0 ? 0 : EngineAllocate(paragraphs_);
            if (segment_ == 0) {
                *why = "no memory for the decoder";
                return false;
            }
        }
        uint16_t minimum = 0, maximum = 0;
        uint16_t needed = EngineSizeForStream(streamHeader, &minimum, &maximum);
        // Zero means the engine rejects the stream header; a larger need than paragraphs_ would
        // not fit the segment already taken.
        if (needed == 0 || needed > paragraphs_) {
            *why = "stream header refused";
            return false;
        }
        EngineSetTotal(expected);
        uint16_t capacity = 0;
        // Hands back where the first input belongs and how much fits there; both feed the first
        // read below.
        FarPointer buffer = EngineInit(streamHeader, segment_, needed, &capacity);
        if (IsNullFarPointer(buffer)) {
            *why = "stream header refused";
            return false;
        }
        uint64_t position = data + StreamHeaderBytes;
        uint64_t end = data + dataLength;
        uint16_t count = 0;
        // Both counters run over the whole entry and are not reset: the 65th request for input
        // that finds none ends the decoding, and so does the second empty block. A single empty
        // block is accepted.
        int emptyAnswers = 0;
        int emptyBlocks = 0;
        // Fills the engine's buffer with no more than it has room for and no more than the entry
        // still holds: with 10 bytes left and room for 4096 it reads 10, so the next entry's bytes
        // never get in. With nothing left it succeeds and sets count to 0.
        auto feed = [&]() {
            uint64_t left = end - position;
            size_t want = left < capacity ? size_t(left) : capacity;
            size_t n = 0;
            if (want > 0 && !ReadAt(fd, position, HostResolve<FarSlot::Other>(buffer), want, &n)) return false;
            position += n;
            count = uint16_t(n);
            return true;
        };
        // The first step expects input in the buffer already, so one feed comes before the loop.
        if (!feed()) {
            *why = "cannot read the entry's data";
            return false;
        }
        for (;;) {
            // buffer and count go both ways: in, they describe the input just read; out, they
            // describe either room for more input or a decoded block, depending on the status.
            int16_t status = EngineStep(&buffer, &count);
            if (status == StreamEnded) return true;
            if (status == NeedInput) {
                // On this status count is the room in the buffer. It is saved first, because feed
                // overwrites count with the number of bytes read.
                capacity = count;
                if (!feed()) {
                    *why = "cannot read the entry's data";
                    return false;
                }
                // Input that ends before the stream does: the engine decodes
                // what it holds, but a broken stream must not keep us here.
                if (count == 0 && ++emptyAnswers > 64) {
                    *why = "the stream does not end within the entry";
                    return false;
                }
            } else {
                // Any status other than the two above is taken as a decoded block of count bytes
                // at buffer.
                const uint8_t* bytes = HostResolve<FarSlot::Other>(buffer);
                if (count == 0 && ++emptyBlocks > 1) {
                    *why = "the stream hands over empty blocks without end";
                    return false;
                }
                // Checked before delivery, so no byte beyond the stated size reaches the sink:
                // with 100 expected and 90 delivered, a block of 20 is refused whole.
                if (*produced + count > expected) {
                    *why = "decodes to more bytes than the header says";
                    return false;
                }
                if (!deliver(bytes, count)) return false;
            }
        }
    }

    // Zero stands for no segment; the destructor and Decode both rely on that.
    uint16_t segment_ = 0;
    // The size segment_ was allocated with, which the need of a later stream is measured against.
    uint16_t paragraphs_ = 0;
};

// ---- extraction: a temporary file in DIR, renamed into place -------------

int extractDirectory = -1;
// A name relative to extractDirectory; empty when there is no temporary file to remove. It is set
// before the file is created and emptied after the file is renamed or removed, so an interruption
// in between finds it.
char extractTemporary[64];

// Restricted to calls that POSIX allows inside a signal handler. Restoring the default action and
// raising the signal again makes the process end by that signal, so its parent sees the true cause
// instead of an ordinary exit.
void RemoveExtractTemporary(int signalNumber) {
    if (extractTemporary[0] != '\0' && extractDirectory >= 0) unlinkat(extractDirectory, extractTemporary, 0);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Hidden, system and archive, where the file system keeps user attributes,
// under the same name and form as the self-extractor uses ("0x21").
void KeepDosAttributes(int fd, uint16_t attributes) {
    // Read-only is not tested here because the file's mode expresses it; a file with that
    // attribute alone gets no extended attribute.
    if ((attributes & (AttributeHidden | AttributeSystem | AttributeArchive)) == 0) return;
    char text[8];
    // The mask keeps the number to two digits, so the text has exactly the four characters that
    // the next call passes, without the NUL: 0x0127 becomes "0x27".
    snprintf(text, sizeof text, "0x%02x", attributes & 0xFF);
    fsetxattr(fd, DosAttributesName, text, 4, 0);
}

// Works from the far end: for "a/b/c" it first makes sure of "a/b", which first makes sure of "a".
// The test for slash > 0 ends this at the root. On failure errno holds the reason for the caller's
// message.
bool MakeDirectories(const std::string& path) {
    struct stat st;
    // Something other than a directory in the way counts as a failure; stat succeeded, so errno
    // has to be set by hand.
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
    // EEXIST is no failure: another process may have been quicker, and for "a/b/" the inner call
    // has already made "a/b".
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Moves the finished temporary file to its name; replace or not.
bool PlaceFile(int dir, const char* temporary, const char* name, bool replace, bool* existed) {
    *existed = false;
    // A rename replaces the old file in one step, so the name refers to either the old file or the
    // finished new one.
    if (replace) return renameat(dir, temporary, dir, name) == 0;
    if (renameat2(dir, temporary, dir, name, RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) {
        *existed = true;
        return false;
    }
    // Only these two errors suggest that the flag is not supported. Any other is final, and errno
    // is left for the caller to report.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link cannot replace either.
    if (linkat(dir, temporary, dir, name, 0) == 0) {
        // After the link the file has both names; the temporary one goes.
        unlinkat(dir, temporary, 0);
        return true;
    }
    if (errno == EEXIST) *existed = true;
    return false;
}

}  // namespace

int OpenArchive(const std::string& path, ArchiveFile* archive) {
    // O_NONBLOCK matters when the path is a FIFO: opening it would otherwise wait for a writer,
    // before the check for a regular file could refuse it.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        // The message comes before close, which could change errno.
        fprintf(stderr, "troxu: %s: %s\n", path.c_str(), strerror(errno));
        if (fd >= 0) close(fd);
        return ExitIoFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(stderr, "troxu: %s: not a regular file\n", path.c_str());
        close(fd);
        return ExitNotArchive;
    }
    // From here on the descriptor belongs to the archive, and CloseArchive closes it.
    archive->fd = fd;
    archive->size = uint64_t(st.st_size);
    if (!FindMarker(fd, archive->size, &archive->markerOffset)) {
        fprintf(stderr, "troxu: %s: no archive in this file\n", path.c_str());
        CloseArchive(archive);
        return ExitNotArchive;
    }
    // The first entry follows the marker directly, and each next one starts where the length of
    // the last one ends. The loop stops at the end of the file or at the first irregularity, which
    // sets either strayBytes or chainError, not both.
    uint64_t position = archive->markerOffset + MarkerBytes;
    char text[160];
    while (position < archive->size) {
        uint64_t left = archive->size - position;
        if (left < 5) {  // an incomplete length field ends the archive, as in the stub
            archive->strayBytes = left;
            break;
        }
        uint8_t raw[EntryHeaderBytes];
        size_t got = 0;
        if (!ReadAt(fd, position, raw, sizeof raw, &got)) {
            snprintf(text, sizeof text, "read error at offset %llu", (unsigned long long)position);
            archive->chainError = text;
            break;
        }
        // At least 5 bytes are left here but not a whole header: that counts as a broken chain,
        // while fewer than 5 are just stray bytes.
        if (got < EntryHeaderBytes) {
            snprintf(text, sizeof text, "incomplete entry header at offset %llu", (unsigned long long)position);
            archive->chainError = text;
            break;
        }
        // The offset kept is that of the header; readers add EntryHeaderBytes to reach the data.
        ArchiveEntry entry{position, {}};
        ParseEntryHeader(raw, &entry.header);
        uint64_t length = entry.header.entryLength;
        // Besides being wrong in itself, a length of 0 would keep the loop at the same place, and
        // any length below the header's would make the data length wrap around.
        if (length < EntryHeaderBytes) {
            snprintf(text, sizeof text, "entry at offset %llu has length %llu, shorter than its header",
                     (unsigned long long)position, (unsigned long long)length);
            archive->chainError = text;
            break;
        }
        // The sum is taken in 64 bits, so it cannot wrap: 0xFFFFFF00 plus 0x200 is 0x100000100 and
        // is refused.
        if (position + length > 0xFFFFFFFFull) {
            snprintf(text, sizeof text, "entry at offset %llu reaches past 4 GiB", (unsigned long long)position);
            archive->chainError = text;
            break;
        }
        // In a file of 1000 bytes an entry at 900 with length 150 is reported as running 50 bytes
        // past the end.
        if (position + length > archive->size) {
            snprintf(text, sizeof text, "entry at offset %llu runs %llu bytes past the end of the file (cut short, or bytes "
                     "after the archive that are no entry)",
                     (unsigned long long)position, (unsigned long long)(position + length - archive->size));
            archive->chainError = text;
            break;
        }
        // Only entries that lie wholly inside the file are kept, which is why the commands can
        // subtract the header's length without a check.
        archive->entries.push_back(entry);
        position += length;
    }
    // Also the answer for a broken chain: the entries before the break are usable, so callers have
    // to look at chainError themselves.
    return ExitOk;
}

void CloseArchive(ArchiveFile* archive) {
    if (archive->fd >= 0) close(archive->fd);
    // Makes a second call harmless. The other fields stay, and callers read chainError after
    // closing.
    archive->fd = -1;
}

int ListArchive(const PackerOptions& options) {
    ArchiveFile archive;
    int status = OpenArchive(options.archivePath, &archive);
    if (status != ExitOk) return status;
    if (options.verbose)
        printf("%s: marker at offset %llu, %zu entries\n", options.archivePath.c_str(),
               (unsigned long long)archive.markerOffset, archive.entries.size());
    printf("%-13s %10s %10s  %5s  %-10s  %-19s  %-4s  %s\n", "Name", "Size", "Packed", "Ratio", "Method",
           "Date       Time", "Attr", "Crc16");
    uint64_t totalSize = 0, totalPacked = 0;
    for (const ArchiveEntry& entry : archive.entries) {
        const EntryHeader& h = entry.header;
        uint32_t packed = h.entryLength - EntryHeaderBytes;
        // Five characters, the same width as "%4llu%%" gives, so the line needs no width for this
        // column.
        char ratio[16] = "    -";
        if (h.uncompressedSize > 0)
            snprintf(ratio, sizeof ratio, "%4llu%%",
                     (unsigned long long)((uint64_t(packed) * 100 + h.uncompressedSize / 2) / h.uncompressedSize));
        char method[16];
        const char* known = MethodText(h.entryMethod);
        snprintf(method, sizeof method, "%s", known != nullptr ? known : "");
        if (known == nullptr) snprintf(method, sizeof method, "method %u", h.entryMethod);
        printf("%-13s %10lu %10lu  %s  %-10s  %s  %-4s  %04X\n", Printable(h.entryName).c_str(),
               (unsigned long)h.uncompressedSize, (unsigned long)packed, ratio, method,
               FormatDosStamp(h.entryTime, h.entryDate).c_str(), AttributeText(h.entryAttributes).c_str(),
               h.entryCrc);
        totalSize += h.uncompressedSize;
        totalPacked += packed;
    }
    char ratio[16] = "    -";
    // Without this test an archive of nothing but empty files, or of no files, would divide by
    // zero.
    if (totalSize > 0)
        snprintf(ratio, sizeof ratio, "%4llu%%", (unsigned long long)((totalPacked * 100 + totalSize / 2) / totalSize));
    std::string files = std::to_string(archive.entries.size()) + (archive.entries.size() == 1 ? " file" : " files");
    printf("%-13s %10llu %10llu  %s\n", files.c_str(), (unsigned long long)totalSize,
           (unsigned long long)totalPacked, ratio);
    if (archive.strayBytes > 0 && !options.quiet)
        fprintf(stderr, "troxu: %s: %llu stray bytes after the last entry\n", options.archivePath.c_str(),
                (unsigned long long)archive.strayBytes);
    CloseArchive(&archive);
    if (!archive.chainError.empty()) {
        fprintf(stderr, "troxu: %s: %s\n", options.archivePath.c_str(), archive.chainError.c_str());
        return ExitNotArchive;
    }
    return ExitOk;
}

int TestArchive(const PackerOptions& options) {
    ArchiveFile archive;
    int status = OpenArchive(options.archivePath, &archive);
    if (status != ExitOk) return status;
    // One reader for all entries, so the decoder's memory is allocated once at most.
    EntryReader reader;
    size_t failed = 0;
    for (const ArchiveEntry& entry : archive.entries) {
        std::string why;
        bool sinkFailed = false;
        bool ok = reader.Read(archive.fd, entry, [](const uint8_t*, size_t) { return true; }, &why, &sinkFailed);
        if (!ok) {
            ++failed;
            fprintf(stderr, "troxu: %s: %s: %s\n", options.archivePath.c_str(), Printable(entry.header.entryName).c_str(),
                    why.c_str());
        } else if (!options.quiet) {
            printf("  %-13s ok\n", Printable(entry.header.entryName).c_str());
        }
    }
    CloseArchive(&archive);
    // The break is reported after the results of the entries before it, and its status wins over
    // that of failed entries.
    if (!archive.chainError.empty()) {
        fprintf(stderr, "troxu: %s: %s\n", options.archivePath.c_str(), archive.chainError.c_str());
        return ExitNotArchive;
    }
    if (failed > 0) {
        fprintf(stderr, "troxu: %s: %zu of %zu entries failed\n", options.archivePath.c_str(), failed,
                archive.entries.size());
        return ExitBadEntry;
    }
    if (!options.quiet) printf("%s: %zu entries, all intact\n", options.archivePath.c_str(), archive.entries.size());
    return ExitOk;
}

int ExtractArchive(const PackerOptions& options) {
    ArchiveFile archive;
    int status = OpenArchive(options.archivePath, &archive);
    if (status != ExitOk) return status;
    const std::string& dirPath = options.directory;
    if (!MakeDirectories(dirPath)) {
        fprintf(stderr, "troxu: %s: %s\n", dirPath.c_str(), strerror(errno));
        CloseArchive(&archive);
        return ExitIoFailed;
    }
    // Files are created, renamed and removed relative to this descriptor, so they stay in the same
    // directory even if its path is renamed during the run.
    int dir = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        fprintf(stderr, "troxu: %s: %s\n", dirPath.c_str(), strerror(errno));
        CloseArchive(&archive);
        return ExitIoFailed;
    }
    // Set before the handlers are installed, as they use it.
    extractDirectory = dir;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, RemoveExtractTemporary);
    // With the signal ignored, a write beyond the file size limit fails with an error instead of
    // ending the process, and takes the path of any failed write.
    signal(SIGXFSZ, SIG_IGN);
    // The mask can only be read by setting it, so it is put back at once. fchmod does not apply
    // it, which is why the mode is masked by hand further down.
    mode_t mask = umask(0);
    umask(mask);

    EntryReader reader;
    size_t written = 0, failed = 0, leftAlone = 0, skipped = 0;
    unsigned temporaryNumber = 0;
    int worst = ExitOk;
    auto note = [&](int s) {
        // Damage outranks existing files; an I/O failure outranks damage.
        auto rank = [](int v) { return v == ExitIoFailed ? 3 : v == ExitBadEntry ? 2 : v == ExitFilesExist ? 1 : 0; };
        if (rank(s) > rank(worst)) worst = s;
    };
    for (const ArchiveEntry& entry : archive.entries) {
        const EntryHeader& h = entry.header;
        std::string shown = Printable(h.entryName);
        NameVerdict verdict = CheckEntryName(h.entryName, TargetDeviceNames);
        if (verdict != NameVerdict::Accepted) {
            fprintf(stderr, "troxu: %s: entry name refused: %s\n", shown.c_str(), NameVerdictText(verdict));
            ++failed;
            note(ExitBadEntry);
            continue;
        }
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a link count as existing even when its target is missing.
        bool exists = fstatat(dir, h.entryName, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && options.overwrite != OverwritePolicy::Always) {
            if (options.overwrite == OverwritePolicy::Never) {
                if (options.verbose) printf("  %-13s exists, skipped\n", shown.c_str());
                ++skipped;
            } else {
                fprintf(stderr, "troxu: %s: exists, left alone (-o replaces, -n skips)\n", shown.c_str());
                ++leftAlone;
                note(ExitFilesExist);
            }
            continue;
        }
        int out = -1;
        // The number grows with each attempt, so a name left over from an earlier process with the
        // same id is passed over. Only EEXIST is worth another try; other errors would come back.
        for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
            snprintf(extractTemporary, sizeof extractTemporary, ".troxu-%d-%u", int(getpid()), temporaryNumber++);
            out = openat(dir, extractTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out < 0 && errno != EEXIST) break;
        }
        if (out < 0) {
            fprintf(stderr, "troxu: %s: %s\n", shown.c_str(), strerror(errno));
            // No file was created, so the handler must not find a name here.
            extractTemporary[0] = '\0';
            ++failed;
            note(ExitIoFailed);
            continue;
        }
        int writeError = 0;
        std::string why;
        bool sinkFailed = false;
        bool ok = reader.Read(archive.fd, entry,
                              [&](const uint8_t* bytes, size_t count) {
                                  while (count > 0) {
                                      // A write may take only part of the block: the pointer and
                                      // the count move on by what was written until nothing is
                                      // left.
                                      ssize_t n = write(out, bytes, count);
                                      if (n < 0 && errno == EINTR) continue;
                                      if (n <= 0) {
                                          // A result of 0 sets no errno, so a full disk is
                                          // reported in its place.
                                          writeError = n < 0 ? errno : ENOSPC;
                                          return false;
                                      }
                                      bytes += n;
                                      count -= size_t(n);
                                  }
                                  return true;
                              },
                              &why, &sinkFailed);
        if (ok) {
            time_t moment;
            // Set after the last write, which would change the time again. A stamp that gives no
            // valid time leaves the file with the time of its writing.
            if (TimeFromDosStamp(h.entryTime, h.entryDate, &moment)) {
                timespec times[2] = {{moment, 0}, {moment, 0}};
                futimens(out, times);
            }
            // The file was created with 0600 and gets its final mode now: with a mask of 022 an
            // ordinary file ends with 0644, a read-only one with 0444.
            mode_t mode = (h.entryAttributes & AttributeReadOnly) ? 0444 : 0666;
            if (fchmod(out, mode & ~mask) != 0) writeError = errno, ok = false, sinkFailed = true;
            KeepDosAttributes(out, h.entryAttributes);
        }
        // close runs in every case, as it stands first in the condition. Its error matters because
        // some file systems report a failed write only here, but it does not displace an earlier
        // failure.
        if (close(out) != 0 && ok) writeError = errno, ok = false, sinkFailed = true;
        bool existed = false;
        if (ok && !PlaceFile(dir, extractTemporary, h.entryName, options.overwrite == OverwritePolicy::Always,
                             &existed)) {
            ok = false;
            // The file appeared after the check above. The temporary goes, and the entry counts as
            // skipped or left alone, not as failed.
            if (existed) {
                unlinkat(dir, extractTemporary, 0);
                extractTemporary[0] = '\0';
                if (options.overwrite == OverwritePolicy::Never) {
                    ++skipped;
                } else {
                    fprintf(stderr, "troxu: %s: exists, left alone (-o replaces, -n skips)\n", shown.c_str());
                    ++leftAlone;
                    note(ExitFilesExist);
                }
                continue;
            }
            // Nothing since PlaceFile has changed errno, so this is still its reason.
            writeError = errno;
            sinkFailed = true;
        }
        if (!ok) {
            // The file goes first and its name after that; the other way round, an interruption in
            // between would leave the file behind.
            unlinkat(dir, extractTemporary, 0);
            extractTemporary[0] = '\0';
            ++failed;
            if (sinkFailed) {
                fprintf(stderr, "troxu: %s: %s\n", shown.c_str(), strerror(writeError != 0 ? writeError : EIO));
                note(ExitIoFailed);
            } else {
                fprintf(stderr, "troxu: %s: %s; not extracted\n", shown.c_str(), why.c_str());
                note(ExitBadEntry);
            }
            continue;
        }
        // The file has its real name now, and there is nothing left for the handler to remove.
        extractTemporary[0] = '\0';
        ++written;
        if (!options.quiet) printf("  %-13s %10lu bytes\n", shown.c_str(), (unsigned long)h.uncompressedSize);
    }
    close(dir);
    extractDirectory = -1;
    CloseArchive(&archive);
    if (!archive.chainError.empty()) {
        fprintf(stderr, "troxu: %s: %s\n", options.archivePath.c_str(), archive.chainError.c_str());
        note(ExitNotArchive);
        // note ranks this status 0 and cannot set it, hence the direct assignment; damage and I/O
        // failures found earlier keep their own status.
        if (worst == ExitOk || worst == ExitFilesExist) worst = ExitNotArchive;
    }
    if (!options.quiet) {
        printf("%s: %zu extracted", options.archivePath.c_str(), written);
        if (skipped > 0) printf(", %zu skipped", skipped);
        if (leftAlone > 0) printf(", %zu left alone", leftAlone);
        if (failed > 0) printf(", %zu failed", failed);
        printf("\n");
    }
    return worst;
}
