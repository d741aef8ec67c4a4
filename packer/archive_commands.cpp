#include "packer/archive_commands.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "archive/entry_name.h"
#include "packer/archive_scan.h"
#include "packer/disk_writer.h"
#include "packer/display_name.h"
#include "packer/dos_time.h"
#include "packer/entry_data.h"
#include "packer/exit_codes.h"

namespace {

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
    uint16_t other = attributes & uint16_t(~(AttributeReadOnly | AttributeHidden | AttributeSystem | AttributeArchive));
    if (other != 0) {
        char extra[16];
        snprintf(extra, sizeof extra, "+%02X", other);
        text += extra;
    }
    return text;
}

}  // namespace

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
        char ratio[16] = "    -";
        if (h.uncompressedSize > 0)
            snprintf(ratio, sizeof ratio, "%4llu%%",
                     (unsigned long long)((uint64_t(packed) * 100 + h.uncompressedSize / 2) / h.uncompressedSize));
        char method[16];
        const char* known = MethodText(h.entryMethod);
        snprintf(method, sizeof method, "%s", known != nullptr ? known : "");
        if (known == nullptr) snprintf(method, sizeof method, "method %u", h.entryMethod);
        printf("%s %10lu %10lu  %s  %-10s  %s  %-4s  %04X\n", PadToWidth(DisplayName(h.entryName), 13).c_str(),
               (unsigned long)h.uncompressedSize, (unsigned long)packed, ratio, method,
               FormatDosStamp(h.entryTime, h.entryDate).c_str(), AttributeText(h.entryAttributes).c_str(),
               h.entryCrc);
        totalSize += h.uncompressedSize;
        totalPacked += packed;
    }
    char ratio[16] = "    -";
    if (totalSize > 0)
        snprintf(ratio, sizeof ratio, "%4llu%%", (unsigned long long)((totalPacked * 100 + totalSize / 2) / totalSize));
    std::string files = std::to_string(archive.entries.size()) + (archive.entries.size() == 1 ? " file" : " files");
    printf("%-13s %10llu %10llu  %s\n", files.c_str(), (unsigned long long)totalSize,
           (unsigned long long)totalPacked, ratio);
    if (archive.fillBytes > 0 && options.verbose)
        printf("%s: %llu bytes of fill after the last entry\n", options.archivePath.c_str(),
               (unsigned long long)archive.fillBytes);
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
    EntryReader reader;
    size_t failed = 0;
    int worst = ExitOk;
    for (const ArchiveEntry& entry : archive.entries) {
        EntryResult result = reader.Read(archive.fd, entry, [](const uint8_t*, size_t) { return true; });
        if (result.outcome != EntryOutcome::Ok) {
            ++failed;
            if (result.outcome == EntryOutcome::IoFailed) worst = ExitIoFailed;
            fprintf(stderr, "troxu: %s: %s: %s\n", options.archivePath.c_str(), DisplayName(entry.header.entryName).c_str(),
                    result.reason.c_str());
        } else if (!options.quiet) {
            printf("  %s ok\n", PadToWidth(DisplayName(entry.header.entryName), 13).c_str());
        }
    }
    CloseArchive(&archive);
    if (!archive.chainError.empty()) {
        fprintf(stderr, "troxu: %s: %s\n", options.archivePath.c_str(), archive.chainError.c_str());
        return ExitNotArchive;
    }
    if (failed > 0) {
        fprintf(stderr, "troxu: %s: %zu of %zu entries failed\n", options.archivePath.c_str(), failed,
                archive.entries.size());
        return worst != ExitOk ? worst : ExitBadEntry;
    }
    if (!options.quiet) printf("%s: %zu entries, all intact\n", options.archivePath.c_str(), archive.entries.size());
    return ExitOk;
}

int ExtractArchive(const PackerOptions& options) {
    ArchiveFile archive;
    int status = OpenArchive(options.archivePath, &archive);
    if (status != ExitOk) return status;
    DiskWriter disk;
    if (!disk.Open(options.directory)) {
        fprintf(stderr, "troxu: %s: %s\n", options.directory.c_str(), strerror(errno));
        CloseArchive(&archive);
        return ExitIoFailed;
    }

    EntryReader reader;
    size_t written = 0, failed = 0, leftAlone = 0, skipped = 0;
    int worst = ExitOk;
    auto note = [&](int s) {
        // Damage outranks existing files; an I/O failure outranks damage.
        auto rank = [](int v) { return v == ExitIoFailed ? 3 : v == ExitBadEntry ? 2 : v == ExitFilesExist ? 1 : 0; };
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
    for (const ArchiveEntry& entry : archive.entries) {
        const EntryHeader& h = entry.header;
        std::string shown = DisplayName(h.entryName);
        NameVerdict verdict = CheckEntryName(h.entryName, false);
        if (verdict != NameVerdict::Accepted) {
            fprintf(stderr, "troxu: %s: entry name refused: %s\n", shown.c_str(), NameVerdictText(verdict));
            ++failed;
            note(ExitBadEntry);
            continue;
        }
        uint64_t device = 0, inode = 0;
        bool exists = disk.Exists(h.entryName, &device, &inode);
        if (exists && device == archive.device && inode == archive.inode) {
            // Replacing it would lose the archive, with -o or without.
            fprintf(stderr, "troxu: %s: is the archive being read; not extracted\n", shown.c_str());
            ++failed;
            note(ExitBadEntry);
            continue;
        }
        if (exists && options.overwrite != OverwritePolicy::Always) {
            existing(shown);
            continue;
        }
        if (!disk.Begin()) {
            fprintf(stderr, "troxu: %s: %s\n", shown.c_str(), strerror(disk.Error()));
            ++failed;
            note(ExitIoFailed);
            continue;
        }
        EntryResult result =
            reader.Read(archive.fd, entry, [&](const uint8_t* bytes, size_t count) { return disk.Write(bytes, count); });
        if (result.outcome != EntryOutcome::Ok) {
            disk.Abandon();
            ++failed;
            if (result.sinkFailed) {
                fprintf(stderr, "troxu: %s: %s\n", shown.c_str(), strerror(disk.Error() != 0 ? disk.Error() : EIO));
                note(ExitIoFailed);
            } else {
                fprintf(stderr, "troxu: %s: %s; not extracted\n", shown.c_str(), result.reason.c_str());
                note(result.outcome == EntryOutcome::IoFailed ? ExitIoFailed : ExitBadEntry);
            }
            continue;
        }
        PlaceOutcome placed = disk.Finish(h, options.overwrite == OverwritePolicy::Always);
        if (placed == PlaceOutcome::Existed) {
            existing(shown);
            continue;
        }
        if (placed == PlaceOutcome::Failed) {
            fprintf(stderr, "troxu: %s: %s\n", shown.c_str(), strerror(disk.Error() != 0 ? disk.Error() : EIO));
            ++failed;
            note(ExitIoFailed);
            continue;
        }
        ++written;
        if (!options.quiet) printf("  %s %10lu bytes\n", PadToWidth(shown, 13).c_str(), (unsigned long)h.uncompressedSize);
    }
    CloseArchive(&archive);
    if (!archive.chainError.empty()) {
        fprintf(stderr, "troxu: %s: %s\n", options.archivePath.c_str(), archive.chainError.c_str());
        note(ExitNotArchive);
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
