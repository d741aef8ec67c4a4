/*
 * Lists, tests and extracts the entries of an archive that the options select. A command opens the
 * archive, turns the NAMEs into indices, works through them and then closes the archive, where a
 * broken entry chain can still change the exit status. Testing and extracting give RunInOrder two
 * functions: one decodes with the reader of the worker it runs on, the other takes the results in
 * the archive's order. When extracting, the second one looks at the directory again before a
 * pending file gets its name. Messages, counters and the worst status belong to the taking side,
 * so the workers touch none of them.
 */
#include "packer/archive_commands.h"

#include <errno.h>
#include <fnmatch.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "host/target.h"
#include "packer/archive_scan.h"
#include "packer/disk_writer.h"
#include "packer/display_name.h"
#include "packer/dos_time.h"
#include "packer/entry_data.h"
#include "packer/exit_codes.h"
#include "packer/ordered_work.h"

namespace {

// Null for a method without a name here; ListArchive then prints the number itself, in the form
// "method 9".
const char* MethodText(uint16_t method) {
    if (method == MethodStored) return "stored";
    if (method == MethodCompressed) return "compressed";
    return nullptr;
}

// Four fixed places keep the column aligned: read-only with archive gives "R--A", no attribute at
// all "----".
std::string AttributeText(uint16_t attributes) {
    std::string text;
    text += (attributes & AttributeReadOnly) ? 'R' : '-';
    text += (attributes & AttributeHidden) ? 'H' : '-';
    text += (attributes & AttributeSystem) ? 'S' : '-';
    text += (attributes & AttributeArchive) ? 'A' : '-';
    // Bits without a letter are not dropped but follow in hex: a leftover 0x10 beside read-only
    // gives "R---+10". Two digits are the least, not the most, and even "+FFFF" fits the buffer.
    uint16_t other = attributes & uint16_t(~(AttributeReadOnly | AttributeHidden | AttributeSystem | AttributeArchive));
    if (other != 0) {
        char extra[16];
        snprintf(extra, sizeof extra, "+%02X", other);
        text += extra;
    }
    return text;
}

// "YYYY-MM-DDTHH:MM:SS", the fields as stored.
std::string IsoStamp(uint16_t time, uint16_t date) {
    // FormatDosStamp parts date and time by a blank. The first blank becomes the T; a text without
    // one passes unchanged.
    std::string text = FormatDosStamp(time, date);
    size_t space = text.find(' ');
    if (space != std::string::npos) text[space] = 'T';
    return text;
}

// Which entries the NAMEs after FILE select (patterns as fnmatch reads
// them, or the exact name), as indices in the archive's order: every entry
// without NAMEs. False, with every NAME that selects nothing reported, when
// there is one.
bool SelectEntries(const PackerOptions& options, const ArchiveFile& archive, std::vector<size_t>* chosen) {
    // Without NAMEs all flags start true and the loop below does not run, so the whole archive is
    // chosen. With NAMEs all start false.
    std::vector<bool> selected(archive.entries.size(), options.operands.empty());
    bool allFound = true;
    // Flags instead of a list of hits keep the archive's order and choose an entry once, however
    // many NAMEs hit it: for entries A, B, C the NAMEs "C", "A" and "[AB]" give 0, 1, 2.
    for (const std::string& name : options.operands) {
        bool found = false;
        for (size_t i = 0; i < archive.entries.size(); ++i) {
            const char* entryName = archive.entries[i].header.entryName;
            // The exact comparison is needed for names that hold pattern characters: as a pattern
            // "A[1]" matches "A1" but not the entry "A[1]" itself.
            if (name == entryName || fnmatch(name.c_str(), entryName, 0) == 0) {
                selected[i] = true;
                found = true;
            }
        }
        if (!found) {
            fprintf(stderr, "troxu: %s: %s: no such entry\n", options.archivePath.c_str(),
                    DisplayName(name.c_str()).c_str());
            allFound = false;
        }
    }
    chosen->clear();
    for (size_t i = 0; i < selected.size(); ++i)
        if (selected[i]) chosen->push_back(i);
    return allFound;
}

// Closes the archive; false, with the break reported, when its chain was
// broken.
bool CloseWhole(const PackerOptions& options, ArchiveFile* archive) {
    // CloseArchive resets the descriptor and leaves chainError as it was, so the text can still be
    // read after closing.
    CloseArchive(archive);
    if (archive->chainError.empty()) return true;
    fprintf(stderr, "troxu: %s: %s\n", options.archivePath.c_str(), archive->chainError.c_str());
    return false;
}

// Opens FILE and selects the entries its NAMEs name: ExitOk, or the status
// to end with, the archive closed (a broken chain may hide the NAMEs that
// selected nothing).
int OpenSelected(const PackerOptions& options, ArchiveFile* archive, std::vector<size_t>* chosen) {
    int status = OpenArchive(options.archivePath, archive);
    if (status != ExitOk) return status;
    if (SelectEntries(options, *archive, chosen)) return ExitOk;
    // A broken chain outranks the unknown NAME: the entry asked for may lie behind the break, so
    // the usage error would blame the wrong thing.
    return CloseWhole(options, archive) ? ExitUsage : ExitNotArchive;
}

// Zero in the options leaves the number to DefaultThreads. Callers ask once and use the result
// both for the number of readers and for RunInOrder, as a worker's number is an index into the
// readers.
unsigned ThreadsFor(const PackerOptions& options) {
    return options.threads != 0 ? options.threads : DefaultThreads();
}

}  // namespace

// Works from the parsed headers alone and reads no entry data, so a damaged entry is listed like
// an intact one. With porcelain the title, the totals and the notes on standard output are left
// out, and just the tab-separated lines remain.
int ListArchive(const PackerOptions& options) {
    ArchiveFile archive;
    std::vector<size_t> chosen;
    int status = OpenSelected(options, &archive, &chosen);
    if (status != ExitOk) return status;
    if (options.verbose && !options.porcelain)
        printf("%s: marker at offset %llu, %zu entries\n", options.archivePath.c_str(),
               (unsigned long long)archive.markerOffset, archive.entries.size());
    if (!options.porcelain)
        printf("%-13s %10s %10s  %5s  %-10s  %-19s  %-4s  %s\n", "Name", "Size", "Packed", "Ratio", "Method",
               "Date       Time", "Attr", "Crc16");
    uint64_t totalSize = 0, totalPacked = 0;
    size_t listed = 0;
    for (size_t i : chosen) {
        const EntryHeader& h = archive.entries[i].header;
        // Cannot wrap below zero: OpenArchive keeps no entry whose length is less than its header.
        uint32_t packed = h.entryLength - EntryHeaderBytes;
        char ratio[16] = "-";
        // Adding half the divisor rounds to the nearest percent: 2 bytes packed of 3 give (200 +
        // 1) / 3 = 67. The product is taken in 64 bits, as 32 would overflow from about 43 MB
        // packed. An empty file keeps the "-", which also avoids dividing by zero.
        if (h.uncompressedSize > 0)
            snprintf(ratio, sizeof ratio, "%llu%%",
                     (unsigned long long)((uint64_t(packed) * 100 + h.uncompressedSize / 2) / h.uncompressedSize));
        char method[16];
        const char* known = MethodText(h.entryMethod);
        snprintf(method, sizeof method, "%s", known != nullptr ? known : "");
        // The longest text for a 16-bit number, "method 65535", takes 13 bytes with its NUL.
        if (known == nullptr) snprintf(method, sizeof method, "method %u", h.entryMethod);
        std::string name = DisplayName(h.entryName);
        // Tabs part the fields because a blank can occur inside one, as in "method 9". The stamp
        // takes the T form here for the same reason.
        if (options.porcelain) {
            printf("%s\t%lu\t%lu\t%s\t%s\t%s\t%s\t%04X\n", name.c_str(), (unsigned long)h.uncompressedSize,
                   (unsigned long)packed, ratio, method, IsoStamp(h.entryTime, h.entryDate).c_str(),
                   AttributeText(h.entryAttributes).c_str(), h.entryCrc);
        } else {
            // PadToWidth pads the name because printf's own width counts bytes, and a character
            // beyond ASCII can take several of them in one column.
            printf("%s %10lu %10lu  %5s  %-10s  %s  %-4s  %04X\n", PadToWidth(name, 13).c_str(),
                   (unsigned long)h.uncompressedSize, (unsigned long)packed, ratio, method,
                   FormatDosStamp(h.entryTime, h.entryDate).c_str(), AttributeText(h.entryAttributes).c_str(),
                   h.entryCrc);
        }
        totalSize += h.uncompressedSize;
        totalPacked += packed;
        ++listed;
    }
    if (!options.porcelain) {
        char ratio[16] = "    -";
        // The ratio of the sums, not the mean of the ratios: 100 bytes packed to 50 and 900 packed
        // to 90 give 140 of 1000, so 14%, where the mean would be 30%.
        if (totalSize > 0)
            snprintf(ratio, sizeof ratio, "%4llu%%",
                     (unsigned long long)((totalPacked * 100 + totalSize / 2) / totalSize));
        std::string files = std::to_string(listed) + (listed == 1 ? " file" : " files");
        printf("%-13s %10llu %10llu  %s\n", files.c_str(), (unsigned long long)totalSize,
               (unsigned long long)totalPacked, ratio);
    }
    if (archive.fillBytes > 0 && options.verbose && !options.porcelain)
        printf("%s: %llu bytes of fill after the last entry\n", options.archivePath.c_str(),
               (unsigned long long)archive.fillBytes);
    // Stray bytes are worth a notice but leave the exit status alone, unlike a broken chain.
    if (archive.strayBytes > 0 && !options.quiet)
        fprintf(stderr, "troxu: %s: %llu stray bytes after the last entry\n", options.archivePath.c_str(),
                (unsigned long long)archive.strayBytes);
    // Comes last, so the entries before a break are listed first and the error ends the output.
    if (!CloseWhole(options, &archive)) return ExitNotArchive;
    return ExitOk;
}

int TestArchive(const PackerOptions& options) {
    ArchiveFile archive;
    std::vector<size_t> chosen;
    int status = OpenSelected(options, &archive, &chosen);
    if (status != ExitOk) return status;
    // Entries decode on several threads, one reader each; the lines come out
    // in the archive's order, as with one thread.
    unsigned threads = ThreadsFor(options);
    // The vector gets its full size before the workers start and is not resized, so references
    // into it stay valid while they decode.
    std::vector<EntryReader> readers(threads);
    size_t failed = 0, tested = 0;
    int worst = ExitOk;
    RunInOrder<EntryResult>(
        chosen.size(), threads, 8 * size_t(threads),  // results are a line each
        [&](size_t k, unsigned worker, const std::atomic<bool>&) {
            // The sink accepts each block and keeps nothing: a test needs just the outcome that
            // Read returns.
            return readers[worker].Read(archive.fd, archive.entries[chosen[k]],
                                        [](const uint8_t*, size_t) { return true; });
        },
        [&](size_t k, EntryResult& result) {
            const ArchiveEntry& entry = archive.entries[chosen[k]];
            ++tested;
            std::string name = DisplayName(entry.header.entryName);
            if (result.outcome != EntryOutcome::Ok) {
                ++failed;
                // One I/O failure fixes the status for the run, whatever else fails. Other
                // failures leave worst at ExitOk, and the end of the function turns that into
                // ExitBadEntry.
                if (result.outcome == EntryOutcome::IoFailed) worst = ExitIoFailed;
                // In order with the others on standard output, and as an error.
                if (!options.quiet) printf("  %s FAILED: %s\n", PadToWidth(name, 13).c_str(), result.reason.c_str());
                // Standard output is buffered and standard error is not: without the flush the
                // error could overtake the lines before it when both go to the same place.
                fflush(stdout);
                fprintf(stderr, "troxu: %s: %s: %s\n", options.archivePath.c_str(), name.c_str(),
                        result.reason.c_str());
            } else if (!options.quiet) {
                printf("  %s ok\n", PadToWidth(name, 13).c_str());
            }
            // Also returned for a failed entry: it is counted, and the entries after it are still
            // tested.
            return true;
        });
    // A broken chain decides the status even when entries failed as well; the closing count is
    // then not printed.
    if (!CloseWhole(options, &archive)) return ExitNotArchive;
    if (failed > 0) {
        fflush(stdout);
        fprintf(stderr, "troxu: %s: %zu of %zu entries failed\n", options.archivePath.c_str(), failed, tested);
        return worst != ExitOk ? worst : ExitBadEntry;
    }
    if (!options.quiet) printf("%s: %zu entries, all intact\n", options.archivePath.c_str(), tested);
    return ExitOk;
}

// The archive is opened and the NAMEs are resolved before the directory is touched, so an unknown
// NAME ends the run without a trace on disk.
int ExtractArchive(const PackerOptions& options) {
    ArchiveFile archive;
    std::vector<size_t> chosen;
    int status = OpenSelected(options, &archive, &chosen);
    if (status != ExitOk) return status;
    DiskWriter disk;
    if (!disk.Open(options.directory)) {
        fprintf(stderr, "troxu: %s: %s\n", options.directory.c_str(), strerror(errno));
        CloseArchive(&archive);
        return ExitIoFailed;
    }

    // Each entry taken ends in exactly one of these four counters.
    size_t written = 0, failed = 0, leftAlone = 0, skipped = 0;
    int worst = ExitOk;
    auto note = [&](int s) {
        // Damage outranks existing files; an I/O failure outranks damage.
        auto rank = [](int v) { return v == ExitIoFailed ? 3 : v == ExitBadEntry ? 2 : v == ExitFilesExist ? 1 : 0; };
        // Strictly greater: among equal ranks the first status stays, and a lesser one cannot
        // replace a graver one.
        if (rank(s) > rank(worst)) worst = s;
    };
    auto existing = [&](const std::string& shown) {
        if (options.overwrite == OverwritePolicy::Never) {
            if (options.verbose) printf("  %s exists, skipped\n", PadToWidth(shown, 13).c_str());
            ++skipped;
        } else {
            fprintf(stderr, "troxu: %s: exists, left alone (-o replaces, -n skips)\n", shown.c_str());
            ++leftAlone;
            note(ExitFilesExist);
        }
    };

    // Entries decode on several threads, each into a temporary file of its
    // own; their files are put in place, and everything is reported, in the
    // archive's order, so the result is the one a single thread gives.
    enum class Plan { Refused, IsArchive, Exists, Decoded };
    // What a worker hands over for one entry. The file and the result have a meaning only when
    // begun is true; a refused or existing entry leaves them as constructed.
    struct Extracted {
        Plan plan = Plan::Decoded;
        NameVerdict verdict = NameVerdict::Accepted;
        bool begun = false;
        PendingFile file;
        EntryResult result;
    };
    unsigned threads = ThreadsFor(options);
    // One reader per worker, and one for an entry decoded at its turn by
    // this thread while the workers go on.
    std::vector<EntryReader> readers(threads + 1);
    // Compares device and inode instead of names, so another hard link to the archive is
    // recognised too. As a by-product *exists tells whether anything stands at the name.
    auto isArchive = [&](const EntryHeader& h, bool* exists) {
        uint64_t device = 0, inode = 0;
        *exists = disk.Exists(h.entryName, &device, &inode);
        return *exists && device == archive.device && inode == archive.inode;
    };
    // The worker number picks the reader; the number equal to threads is the extra one for the
    // taking thread. A failed write makes the sink return false, which ends Read early.
    auto decode = [&](const ArchiveEntry& entry, unsigned worker, Extracted* x) {
        x->plan = Plan::Decoded;
        x->begun = disk.Begin(&x->file);
        if (!x->begun) return;
        x->result = readers[worker].Read(archive.fd, entry, [&](const uint8_t* bytes, size_t count) {
            return disk.Write(&x->file, bytes, count);
        });
    };
    auto work = [&](size_t k, unsigned worker, const std::atomic<bool>&) {
        const ArchiveEntry& entry = archive.entries[chosen[k]];
        Extracted x;
        // Comes before any look at the disk, so a refused name is not used as a path.
        x.verdict = CheckEntryName(entry.header.entryName, TargetDeviceNames);
        bool exists = false;
        if (x.verdict != NameVerdict::Accepted) {
            x.plan = Plan::Refused;
        } else if (isArchive(entry.header, &exists)) {
            x.plan = Plan::IsArchive;
        } else if (exists && options.overwrite != OverwritePolicy::Always) {
            x.plan = Plan::Exists;  // looked at again at its turn
        } else {
            decode(entry, worker, &x);
        }
        return x;
    };
    auto take = [&](size_t k, Extracted& x) {
        const ArchiveEntry& entry = archive.entries[chosen[k]];
        const EntryHeader& h = entry.header;
        std::string shown = DisplayName(h.entryName);
        if (x.plan == Plan::Refused) {
            fprintf(stderr, "troxu: %s: entry name refused: %s\n", shown.c_str(), NameVerdictText(x.verdict));
            ++failed;
            note(ExitBadEntry);
            return true;
        }
        // What stands at the name now, after the entries before this one.
        bool exists = false;
        // When the worker already found the archive here, the second test is skipped and exists
        // stays false; this branch does not use it.
        if (x.plan == Plan::IsArchive || isArchive(h, &exists)) {
            // Replacing it would lose the archive, with -o or without.
            disk.Abandon(&x.file);
            fprintf(stderr, "troxu: %s: is the archive being read; not extracted\n", shown.c_str());
            ++failed;
            note(ExitBadEntry);
            return true;
        }
        // Needed though the worker looked already. If the archive holds A.TXT twice and the
        // directory has none, both get decoded; the first is placed, and the second finds it here
        // and is dropped unless -o replaces.
        if (exists && options.overwrite != OverwritePolicy::Always) {
            disk.Abandon(&x.file);
            existing(shown);
            return true;
        }
        if (x.plan == Plan::Exists) decode(entry, threads, &x);  // gone meanwhile: decoded here after all
        if (!x.begun) {
            fprintf(stderr, "troxu: %s: %s\n", shown.c_str(), strerror(x.file.error));
            ++failed;
            note(ExitIoFailed);
            return true;
        }
        if (x.result.outcome != EntryOutcome::Ok) {
            // Copied before Abandon, which works on the same PendingFile and may change its error.
            int error = x.file.error;
            disk.Abandon(&x.file);
            ++failed;
            // Tells a failing disk from a damaged entry: when the disk is full the entry may be
            // intact, so the status is the I/O one.
            if (x.result.sinkFailed) {
                fprintf(stderr, "troxu: %s: %s\n", shown.c_str(), strerror(error != 0 ? error : EIO));
                note(ExitIoFailed);
            } else {
                fprintf(stderr, "troxu: %s: %s; not extracted\n", shown.c_str(), x.result.reason.c_str());
                note(x.result.outcome == EntryOutcome::IoFailed ? ExitIoFailed : ExitBadEntry);
            }
            return true;
        }
        // A file may still appear between the check above and this call. Finish then reports
        // Existed, and the entry is treated as if the file had been seen earlier.
        PlaceOutcome placed = disk.Finish(&x.file, h, options.overwrite == OverwritePolicy::Always);
        if (placed == PlaceOutcome::Existed) {
            existing(shown);
            return true;
        }
        if (placed == PlaceOutcome::Failed) {
            fprintf(stderr, "troxu: %s: %s\n", shown.c_str(), strerror(x.file.error != 0 ? x.file.error : EIO));
            ++failed;
            note(ExitIoFailed);
            return true;
        }
        ++written;
        if (!options.quiet) printf("  %s %10lu bytes\n", PadToWidth(shown, 13).c_str(), (unsigned long)h.uncompressedSize);
        return true;
    };
    // Each entry ahead is a temporary file in DIR, at most half the clean-up's slots.
    size_t ahead = 8 * size_t(threads) < size_t(PendingFileLimit / 2) ? 8 * size_t(threads) : PendingFileLimit / 2;
    // With 4 threads ahead is 32, unless half of PendingFileLimit is less. The workers read
    // through archive.fd, so the archive is closed only after this call.
    RunInOrder<Extracted>(chosen.size(), threads, ahead, work, take);
    if (!CloseWhole(options, &archive)) {
        note(ExitNotArchive);
        // The ranking above gives ExitNotArchive 0, so note cannot set it. It is placed by hand:
        // over success and existing files, but not over damage or an I/O failure.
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
