#include "packer/archive_writer.h"

#include <errno.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "archive/crc16.h"
#include "archive/entry_header.h"
#include "archive/marker.h"
#include "archive/stream_header.h"
#include "packer/display_name.h"
#include "packer/destination.h"
#include "packer/exit_codes.h"
#include "packer/ordered_work.h"
#include "packer/progress.h"
#include "packer/spill_buffer.h"

namespace {

constexpr uint64_t LargestOffset = 0xFFFFFFFFull;  // readers keep 32-bit positions
constexpr size_t FileChunkBytes = 64 * 1024;

// ---- the temporary file, removed on every way out but success ----------

char pendingTemporary[4096];

void RemovePending() {
    if (pendingTemporary[0] != '\0') unlink(pendingTemporary);
    pendingTemporary[0] = '\0';
}

}  // namespace

void RemovePendingTemporary() { RemovePending(); }

namespace {

void RemoveAndDie(int signalNumber) {
    if (pendingTemporary[0] != '\0') unlink(pendingTemporary);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void GuardTemporary() {
    pendingTemporary[0] = '\0';
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, RemoveAndDie);
    // A file size limit then shows as a failed write (EFBIG) that we clean up
    // after, instead of killing the packer with the half file left behind.
    signal(SIGXFSZ, SIG_IGN);
}

// ---- buffered output with a position ------------------------------------

class OutputFile {
public:
    explicit OutputFile(int fd) : fd_(fd) { buffer_.reserve(FileChunkBytes); }

    bool Write(const uint8_t* bytes, size_t count) {
        while (count > 0) {
            size_t room = FileChunkBytes - buffer_.size();
            size_t take = count < room ? count : room;
            buffer_.insert(buffer_.end(), bytes, bytes + take);
            bytes += take;
            count -= take;
            position_ += take;
            if (buffer_.size() == FileChunkBytes && !Flush()) return false;
        }
        return true;
    }
    bool Flush() {
        size_t done = 0;
        while (done < buffer_.size()) {
            ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += size_t(n);
        }
        buffer_.clear();
        return true;
    }
    bool PatchAt(uint64_t offset, const uint8_t* bytes, size_t count) {
        if (!Flush()) return false;
        ssize_t n = pwrite(fd_, bytes, count, off_t(offset));
        if (n != ssize_t(count)) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        return true;
    }
    // Drops everything from offset on (the compressed data of an entry that
    // is then stored).
    bool CutTo(uint64_t offset) {
        if (!Flush()) return false;
        if (ftruncate(fd_, off_t(offset)) != 0 || lseek(fd_, off_t(offset), SEEK_SET) < 0) {
            error_ = errno;
            return false;
        }
        position_ = offset;
        return true;
    }
    uint64_t Position() const { return position_; }
    int Error() const { return error_; }

private:
    int fd_;
    std::vector<uint8_t> buffer_;
    uint64_t position_ = 0;
    int error_ = 0;
};

void Complain(const std::string& what, int error) {
    fprintf(stderr, "troxu: %s: %s\n", what.c_str(), strerror(error));
}

// Copies the file as a stored entry's data; false with errno-like *error.
bool CopyStored(int fd, OutputFile* out, uint64_t* bytes, uint16_t* crc, int* readError, bool* writeFailed,
                ProgressLine* progress, const SourceFile& source) {
    std::vector<uint8_t> chunk(FileChunkBytes);
    *bytes = 0;
    *crc = 0;
    while (*bytes < source.size) {
        uint64_t left = source.size - *bytes;
        ssize_t n = read(fd, chunk.data(), left < chunk.size() ? size_t(left) : chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *readError = errno;
            return false;
        }
        if (n == 0) return true;  // ended early: the caller sees the size fall short
        *crc = Crc16UpdateBytes(chunk.data(), size_t(n), *crc);
        *bytes += uint64_t(n);
        if (!out->Write(chunk.data(), size_t(n))) {
            *writeFailed = true;
            return false;
        }
        progress->Update(*bytes);
    }
    return true;
}

bool SameAsChecked(const struct stat& st, const SourceFile& source) {
    return uint64_t(st.st_size) == source.size && int64_t(st.st_mtim.tv_sec) == source.mtimeSeconds &&
           long(st.st_mtim.tv_nsec) == source.mtimeNanoseconds;
}

// After exactly the checked size was read: nothing more to read, and the
// size and modification time still those that were checked. An entry of a
// file that changed meanwhile would hold neither the old file nor the new.
bool UnchangedAfterReading(int fd, const SourceFile& source, uint64_t bytesRead) {
    if (bytesRead != source.size) return false;
    uint8_t extra;
    ssize_t n;
    do n = read(fd, &extra, 1);
    while (n < 0 && errno == EINTR);
    if (n != 0) return false;
    struct stat st;
    return fstat(fd, &st) == 0 && SameAsChecked(st, source);
}

void ComplainChanged(const SourceFile& source) {
    fprintf(stderr, "troxu: %s: changed while it was being packed (checked at %llu bytes); nothing written\n",
            source.path.c_str(), (unsigned long long)source.size);
}

// Entries coded ahead of their turn: up to EntriesAhead per thread (small
// files keep every thread busy even behind a large one), and their coded data
// in memory up to WaitingBudget over all of them (no less than
// LeastInMemory each); beyond that an entry's data waits in an unnamed
// temporary file, so memory stays bounded whatever the sources hold.
constexpr size_t EntriesAhead = 8;
constexpr size_t WaitingBudget = 64 * 1024 * 1024;
constexpr size_t LeastInMemory = 256 * 1024;

// One source coded, possibly ahead of its turn. A compressed entry's stream
// waits in `stream`; a stored entry keeps its source open and is copied when
// its turn comes, so that its bytes are never held.
struct CodedEntry {
    enum Problem { None, OpenFailed, Changed, ReadFailed, SpillFailed } problem = None;
    int error = 0;      // errno of the problem
    int in = -1;        // the source, for a stored entry (closed with the entry)
    bool compressed = false;
    uint64_t bytes = 0;
    uint16_t crc = 0;
    SpillBuffer stream{LeastInMemory};

    CodedEntry() = default;
    CodedEntry(CodedEntry&& other) noexcept
        : problem(other.problem), error(other.error), in(other.in), compressed(other.compressed),
          bytes(other.bytes), crc(other.crc), stream(std::move(other.stream)) {
        other.in = -1;
    }
    CodedEntry& operator=(CodedEntry&& other) noexcept {
        if (this != &other) {
            if (in >= 0) close(in);
            problem = other.problem;
            error = other.error;
            in = other.in;
            compressed = other.compressed;
            bytes = other.bytes;
            crc = other.crc;
            stream = std::move(other.stream);
            other.in = -1;
        }
        return *this;
    }
    ~CodedEntry() {
        if (in >= 0) close(in);
    }
};

// Opens the source as it was checked and, unless storing, codes it; reports
// through `coded` how many of its bytes were read so far.
// inMemory: bytes of coded data kept in memory before the rest waits in a
// temporary file; searchThreads: for the search of one large file (the
// stream is the same for any count).
CodedEntry CodeEntry(const PackJob& job, const SourceFile& source, size_t inMemory, unsigned searchThreads,
                     const std::function<void(uint64_t)>& coded) {
    CodedEntry entry;
    entry.stream = SpillBuffer(inMemory);
    int in = open(source.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    int openError = in < 0 ? errno : fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (openError != 0) {
        if (in >= 0) close(in);
        entry.problem = CodedEntry::OpenFailed;
        entry.error = openError;
        return entry;
    }
    entry.in = in;
    if (st.st_dev != source.device || st.st_ino != source.inode || !SameAsChecked(st, source)) {
        entry.problem = CodedEntry::Changed;
        return entry;
    }
    if (job.store || source.size == 0) return entry;
    CompressSettings settings = job.compress;
    settings.threads = searchThreads;
    CompressOutcome outcome = CompressFile(
        in, settings, source.size, source.size,
        [&](const uint8_t* b, size_t n) { return entry.stream.Append(b, n); }, coded);
    if (outcome.status == CompressOutcome::ReadFailed) {
        entry.problem = CodedEntry::ReadFailed;
        entry.error = outcome.readError;
        return entry;
    }
    if (outcome.status == CompressOutcome::WriteFailed) {
        entry.problem = CodedEntry::SpillFailed;
        entry.error = entry.stream.Error() != 0 ? entry.stream.Error() : EIO;
        return entry;
    }
    if (outcome.status == CompressOutcome::Done && !UnchangedAfterReading(in, source, outcome.bytesIn)) {
        entry.problem = CodedEntry::Changed;
        return entry;
    }
    if (outcome.status == CompressOutcome::Done && outcome.bytesOut < outcome.bytesIn) {
        entry.compressed = true;
        entry.bytes = outcome.bytesIn;
        entry.crc = outcome.crc;
        close(entry.in);
        entry.in = -1;
        return entry;
    }
    // Not smaller: the file goes in as it is, read again at its turn.
    entry.stream.Clear();
    if (lseek(in, 0, SEEK_SET) != 0) {
        entry.problem = CodedEntry::ReadFailed;
        entry.error = errno;
    }
    return entry;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Percent(uint64_t part, uint64_t whole) {
    if (whole == 0) return "  -  ";
    char text[16];
    snprintf(text, sizeof text, "%3llu%%", (unsigned long long)((part * 100 + whole / 2) / whole));
    return text;
}

}  // namespace

int WriteArchive(const PackJob& job, const std::vector<SourceFile>& sources) {
    const std::string& dest = job.destination;
    std::string replaced;  // DEST, or the file a symbolic link DEST leads to
    int checked = CheckDestination(dest, job.force, sources, &replaced);
    if (checked != ExitOk) return checked;

    char marker[MarkerBytes];
    MakeMarker(marker);
    // The reader takes the first marker in the file; one inside the stub
    // would hide the archive.
    if (memmem(job.stub.bytes, job.stub.size, marker, MarkerTextBytes) != nullptr) {
        fprintf(stderr, "troxu: the embedded stub holds the archive marker; this build is broken\n");
        return ExitUsage;
    }

    std::string temporary = DirectoryOf(replaced) + "/." + BaseName(replaced) + ".troxu-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    GuardTemporary();  // before the file exists, so that no signal finds it unguarded
    int fd = mkstemp(name.data());
    if (fd < 0) {
        Complain(dest, errno);
        RemovePending();
        return ExitIoFailed;
    }
    temporary = name.data();
    snprintf(pendingTemporary, sizeof pendingTemporary, "%s", temporary.c_str());

    OutputFile out(fd);
    uint64_t totalBytes = 0;
    for (const SourceFile& source : sources) totalBytes += source.size;
    ProgressLine progress(!job.quiet && isatty(STDERR_FILENO), totalBytes, sources.size());
    auto fail = [&](int status) {
        progress.Clear();
        close(fd);
        RemovePending();
        return status;
    };
    auto writeFailed = [&]() {
        Complain(dest, out.Error() != 0 ? out.Error() : EIO);
        return fail(ExitIoFailed);
    };

    static const uint8_t zeros[512] = {};
    size_t padding = (512 - job.stub.size % 512) % 512;
    if (!out.Write(job.stub.bytes, job.stub.size) || !out.Write(zeros, padding) ||
        !out.Write(reinterpret_cast<const uint8_t*>(marker), MarkerBytes))
        return writeFailed();

    if (job.verbose)
        printf("%s: stub %zu bytes, marker at %llu; W %u, %s, level %d\n", dest.c_str(), job.stub.size,
               (unsigned long long)(job.stub.size + padding), job.compress.window,
               job.compress.chooseParameters && job.compress.level >= 6
                   ? "L and T chosen per file"
                   : ("L " + std::to_string(job.compress.maxMatch) + ", T " + std::to_string(job.compress.rescale)).c_str(),
               job.compress.level);

    // Entries are coded on several threads and written here one after the
    // other, in the order given: the same archive for any number of threads.
    uint64_t totalIn = 0, totalOut = 0;
    std::atomic<uint64_t> codedBytes{0};  // read by the coders, over all entries
    int status = ExitOk;
    size_t shown = SIZE_MAX;  // the entry the progress line names: the one whose turn it is
    auto showTurn = [&](size_t i) {
        if (shown == i) return;
        shown = i;
        progress.StartFile(DisplayName(sources[i].name.c_str()), sources[i].size);
    };
    auto take = [&](size_t i, CodedEntry& entry) -> bool {
        const SourceFile& source = sources[i];
        showTurn(i);
        switch (entry.problem) {
        case CodedEntry::None: break;
        case CodedEntry::Changed:
            progress.Clear();
            ComplainChanged(source);
            status = fail(ExitIoFailed);
            return false;
        case CodedEntry::OpenFailed:
        case CodedEntry::ReadFailed:
            progress.Clear();
            Complain(source.path, entry.error);
            status = fail(ExitIoFailed);
            return false;
        case CodedEntry::SpillFailed:
            progress.Clear();
            Complain("temporary file for " + source.path, entry.error);
            status = fail(ExitIoFailed);
            return false;
        }
        uint64_t entryStart = out.Position();
        uint8_t raw[EntryHeaderBytes] = {};
        if (!out.Write(raw, sizeof raw)) {
            status = writeFailed();
            return false;
        }
        uint16_t method = MethodStored;
        uint64_t bytes = 0;
        uint16_t crc = 0;
        if (entry.compressed) {
            method = MethodCompressed;
            bytes = entry.bytes;
            crc = entry.crc;
            bool wrote = entry.stream.ForEach([&](const uint8_t* b, size_t n) { return out.Write(b, n); });
            if (!wrote) {
                if (entry.stream.Error() != 0) {
                    progress.Clear();
                    Complain("temporary file for " + source.path, entry.stream.Error());
                    status = fail(ExitIoFailed);
                } else {
                    status = writeFailed();
                }
                return false;
            }
        } else {
            bool writeFault = false;
            int readError = 0;
            if (!CopyStored(entry.in, &out, &bytes, &crc, &readError, &writeFault, &progress, source)) {
                if (writeFault) {
                    status = writeFailed();
                } else {
                    progress.Clear();
                    Complain(source.path, readError);
                    status = fail(ExitIoFailed);
                }
                return false;
            }
            if (!UnchangedAfterReading(entry.in, source, bytes)) {
                progress.Clear();
                ComplainChanged(source);
                status = fail(ExitIoFailed);
                return false;
            }
        }
        uint64_t entryEnd = out.Position();
        uint64_t entryLength = entryEnd - entryStart;
        if (bytes > 0xFFFFFFFFull || entryEnd > LargestOffset) {
            progress.Clear();
            fprintf(stderr, "troxu: %s: the archive would pass 4 GiB, which its 32-bit fields cannot reach\n",
                    source.path.c_str());
            status = fail(ExitRefused);
            return false;
        }
        EntryHeader header{};
        header.entryLength = uint32_t(entryLength);
        header.entryCrc = crc;
        header.entryTime = source.dosTime;
        header.entryDate = source.dosDate;
        header.entryAttributes = source.attributes;
        header.entryMethod = method;
        memcpy(header.entryName, source.name.c_str(), source.name.size() + 1);
        header.uncompressedSize = uint32_t(bytes);
        FormatEntryHeader(header, raw);
        if (!out.PatchAt(entryStart, raw, sizeof raw)) {
            status = writeFailed();
            return false;
        }
        progress.FinishFile();
        progress.Clear();
        uint64_t data = entryLength - EntryHeaderBytes;
        totalIn += bytes;
        totalOut += data;
        if (!job.quiet)
            printf("  %s %10llu -> %10llu  %s  %s\n", PadToWidth(DisplayName(source.name.c_str()), 13).c_str(),
                   (unsigned long long)bytes,
                   (unsigned long long)data, Percent(data, bytes).c_str(),
                   method == MethodStored ? "stored" : "compressed");
        if (job.verbose) {
            std::string stream;
            uint8_t head[StreamHeaderBytes];
            StreamParameters p;
            if (entry.compressed && entry.stream.Peek(head, sizeof head) == sizeof head &&
                ReadStreamHeader(head, MinMatchLengthLimit, &p))
                stream = ", L " + std::to_string(p.matchLengthLimit) + ", T " + std::to_string(p.rescaleThreshold);
            printf("      from %s, Crc16 %04X%s\n", DisplayName(source.path.c_str()).c_str(), crc, stream.c_str());
        }
        return true;
    };
    unsigned threads = job.threads > 0 ? job.threads : 1;
    size_t ahead = EntriesAhead * threads;
    size_t inMemory = WaitingBudget / ahead > LeastInMemory ? WaitingBudget / ahead : LeastInMemory;
    // Entries coded at once share the threads: each searches on its share,
    // so that neither the threads nor the memory of the large files' searches
    // (about 50 MB each with threads) multiply.
    unsigned searchThreads = sources.size() < threads ? threads / unsigned(sources.size() ? sources.size() : 1) : 1;
    bool whole = RunInOrder<CodedEntry>(
        sources.size(), threads, ahead,
        [&](size_t i, unsigned, const std::atomic<bool>&) {
            if (threads == 1) showTurn(i);  // coded here, just before its turn
            uint64_t before = 0;
            return CodeEntry(job, sources[i], inMemory, searchThreads, [&](uint64_t done) {
                // One thread: the line follows the file at work; several: the
                // bytes read by all of them, shown while the writer waits.
                if (threads == 1) {
                    progress.Update(done);
                } else {
                    codedBytes += done - before;
                    before = done;
                }
            });
        },
        take,
        [&](size_t i) {
            showTurn(i);
            progress.SetDone(codedBytes.load());
        });
    if (!whole) return status;
    if (!out.Flush()) return writeFailed();
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return writeFailed();
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0755 & ~mask) != 0) {
        Complain(temporary, errno);
        return fail(ExitIoFailed);
    }
    if (close(fd) != 0) {
        Complain(dest, errno);
        RemovePending();
        return ExitIoFailed;
    }
    if (rename(temporary.c_str(), replaced.c_str()) != 0) {
        Complain(dest, errno);
        RemovePending();
        return ExitIoFailed;
    }
    pendingTemporary[0] = '\0';
    if (!job.quiet)
        printf("%s: %zu file%s, %llu -> %llu bytes of data, %llu bytes in all\n", dest.c_str(), sources.size(),
               sources.size() == 1 ? "" : "s", (unsigned long long)totalIn, (unsigned long long)totalOut,
               (unsigned long long)out.Position());
    return ExitOk;
}
