/*
 * Opens a file, finds the first marker in it and walks the chain of entries behind it, recording
 * where each one starts and its parsed header. The walk moves by the length each entry states, so
 * every length is checked before it is used. A chain that breaks is no failure to open: the
 * entries before the break stay usable and the reason is kept beside them. All reading goes
 * through one positioned read helper.
 */
#include "packer/archive_scan.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/end_fill.h"
#include "archive/marker.h"
#include "packer/exit_codes.h"

namespace {

// The offset of the first marker text, or false.
bool FindMarker(int fd, uint64_t size, uint64_t* found) {
    char marker[MarkerBytes];
    MakeMarker(marker);
    uint8_t block[SearchBlockBytes];
    uint64_t offset = 0;
    while (offset < size) {
        size_t got = 0;
        if (!ReadAt(fd, offset, block, sizeof block, &got) || got < MarkerTextBytes) return false;
        // The leading :: picks the library's search over this function of the same name. The count
        // is passed as 16 bits, so a block must stay below 64 KiB.
        int32_t hit = ::FindMarker(block, uint16_t(got), marker);
        if (hit >= 0) {
            *found = offset + uint64_t(hit);
            return true;
        }
        // A short block means the end of the file, so there is no next block to overlap with.
        if (got < sizeof block) return false;
        offset += got - SearchOverlapBytes;  // a marker across two blocks is found in the next
    }
    return false;
}

// Whether everything from `position` to the end of the file is end fill.
bool OnlyFillFrom(int fd, uint64_t position, uint64_t size) {
    uint8_t block[SearchBlockBytes];
    // The state carries over from block to block, so the fill is judged as one run, not per block.
    uint16_t fill = EndFillStart;
    while (position < size) {
        size_t got = 0;
        // Zero bytes before `size` means the file shrank; without this check the loop would never
        // end.
        if (!ReadAt(fd, position, block, sizeof block, &got) || got == 0) return false;
        fill = EndFillNext(fill, block, uint32_t(got));
        if (fill == EndFillBroken) return false;
        position += got;
    }
    return true;
}

}  // namespace

// Uses pread, so the descriptor's own position does not move. On failure *got is left unset.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t count, size_t* got) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += size_t(n);
    }
    *got = done;
    return true;
}

// On ExitOk the descriptor stays open until CloseArchive; on other results it is closed here.
// Expects a fresh ArchiveFile, as old entries are not cleared.
int OpenArchive(const std::string& path, ArchiveFile* archive, bool report) {
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open; the file type check then
    // turns it away.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (report) fprintf(stderr, "troxu: %s: %s\n", path.c_str(), strerror(errno));
        if (fd >= 0) close(fd);
        return ExitIoFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        if (report) fprintf(stderr, "troxu: %s: not a regular file\n", path.c_str());
        close(fd);
        return ExitNotArchive;
    }
    archive->fd = fd;
    archive->size = uint64_t(st.st_size);
    archive->device = uint64_t(st.st_dev);
    archive->inode = uint64_t(st.st_ino);
    if (!FindMarker(fd, archive->size, &archive->markerOffset)) {
        if (report) fprintf(stderr, "troxu: %s: no archive in this file\n", path.c_str());
        CloseArchive(archive);
        return ExitNotArchive;
    }
    uint64_t position = archive->markerOffset + MarkerBytes;
    char text[160];
    while (position < archive->size) {
        uint64_t left = archive->size - position;
        // Where the chain would break, fill after the last entry is the end.
        auto fillEnds = [&]() {
            if (!OnlyFillFrom(fd, position, archive->size)) return false;
            archive->fillBytes = left;
            return true;
        };
        // Fill is tested first, so three trailing fill bytes count as fillBytes, not strayBytes.
        if (left < 5 && fillEnds()) break;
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
        if (got < EntryHeaderBytes && fillEnds()) break;
        if (got < EntryHeaderBytes) {
            snprintf(text, sizeof text, "incomplete entry header at offset %llu", (unsigned long long)position);
            archive->chainError = text;
            break;
        }
        ArchiveEntry entry{position, {}};
        ParseEntryHeader(raw, &entry.header);
        uint64_t length = entry.header.entryLength;
        // A length of 0 would keep the walk on the same entry forever; this minimum guarantees
        // progress.
        if (length < EntryHeaderBytes && fillEnds()) break;
        if (length < EntryHeaderBytes) {
            snprintf(text, sizeof text, "entry at offset %llu has length %llu, shorter than its header",
                     (unsigned long long)position, (unsigned long long)length);
            archive->chainError = text;
            break;
        }
        // The sum is taken in 64 bits, so it exceeds the limit here instead of wrapping to a small
        // offset.
        if (position + length > 0xFFFFFFFFull && fillEnds()) break;
        if (position + length > 0xFFFFFFFFull) {
            snprintf(text, sizeof text, "entry at offset %llu reaches past 4 GiB", (unsigned long long)position);
            archive->chainError = text;
            break;
        }
        // With size 1000 and position 900, length 100 ends exactly at the end and is accepted;
        // length 150 runs 50 bytes past.
        if (position + length > archive->size && fillEnds()) break;
        if (position + length > archive->size) {
            snprintf(text, sizeof text, "entry at offset %llu runs %llu bytes past the end of the file (cut short, or bytes "
                     "after the archive that are no entry)",
                     (unsigned long long)position, (unsigned long long)(position + length - archive->size));
            archive->chainError = text;
            break;
        }
        archive->entries.push_back(entry);
        position += length;
    }
    return ExitOk;
}

// Resetting fd makes a second call harmless; the entries remain readable.
void CloseArchive(ArchiveFile* archive) {
    if (archive->fd >= 0) close(archive->fd);
    archive->fd = -1;
}
