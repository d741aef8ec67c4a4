// The archive locator: own file, the box, the start question, the WorkArea,
// and the block search for the marker, which gives the first entry's place.
#include "archive/marker.h"
#include "console/console.h"
#include "console/dialog.h"
#include "driver/driver.h"
#include "driver/exit_status.h"
#include "driver/extract_state.h"
#include "engine/engine.h"
#include "host/host.h"

int16_t LocateArchive(const char* path) {
    ExtractState& s = extractState;
    s.exitStatus = ExitNoArchive;

    s.archiveHandle = HostOpenRead(path);
    if (s.archiveHandle < 0) return 0;
    s.screenSave = SaveScreen();
    if (s.screenSave == nullptr) return 0;

    DrawDialogBox(23, 10, 57, 15, FrameAttribute, s.programName);
    SetTextAttribute(TextAttribute);
    ClearWindow();
    s.messages.originColumn = CursorColumn();
    s.messages.originRow = CursorRow();

    WriteFormatted("\n\r\n OK to start unTROXUing [Y/N] ");
    if (ToUpperAscii(ReadKey()) != 'Y') {
        s.exitStatus = ExitDeclined;
        return 0;
    }
    SetCursorShape(CursorHidden);
    ClearWindow();
    WriteFormatted("\n\r\n\r      Starting decompression");

    ReverseText(MakerName);
    s.markerMade = true;

    uint16_t minimum = 0;
    uint16_t maximum = 0;
    s.workAreaSize = EngineSizeForParameters(SizingParameter, &minimum, &maximum);
    s.workAreaSegment = s.workAreaSize == 0 ? 0 : EngineAllocate(s.workAreaSize);
    if (s.workAreaSegment == 0) HostExit(ExitNoWorkArea);

    if (!HostSeek(s.archiveHandle, 0, HostSeekStart, nullptr)) return 0;
    for (;;) {
        for (uint16_t i = 0; i <= SearchBlockBytes; ++i) s.searchBlock[i] = 0;
        uint32_t blockStart = 0;
        if (!HostTell(s.archiveHandle, &blockStart)) return 0;
        int32_t got = HostRead(s.archiveHandle, s.searchBlock, SearchBlockBytes);
        // A failed read would leave the position where it was and the same
        // place would be read for ever: the search ends there.
        if (got < 0) return 0;

        int32_t k = FindMarker(s.searchBlock, SearchBlockBytes, MakerName);  // reversed by now
        if (k >= 0) {
            uint32_t first = blockStart + uint32_t(k) + MarkerBytes;
            if (first < blockStart) return 0;
            s.readPosition = first;
            s.exitStatus = ExitAllDone;
            return 1;
        }

        s.atEnd = HostAtEnd(s.archiveHandle);
        if (s.atEnd != 0) return 0;
        // Not at the end after a read that brought no progress beyond the
        // overlap: nothing new would be read.
        if (got <= int32_t(SearchOverlapBytes)) return 0;
        if (!HostSeek(s.archiveHandle, uint32_t(-int32_t(SearchOverlapBytes)), HostSeekCurrent, nullptr))
            return 0;
    }
}
