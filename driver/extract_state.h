// The one state record of a self-extractor run and the settings it uses.
// Every field starts at zero at the start of a run (the handles at -1).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "archive/entry_header.h"
#include "archive/marker.h"
#include "console/dialog.h"
#include "host/far_pointer.h"

inline constexpr uint8_t SizingParameter = 0;
// What EngineSizeForParameters gives for SizingParameter and the run's
// parameter block: the WorkArea obtained once for the whole run.
inline constexpr uint16_t RunWorkAreaParagraphs = 11872;

// A stored entry is copied, and the fill after the archive read, through
// copyBuffer in pieces of this size.
inline constexpr uint16_t StoredChunkBytes = 1024;
inline constexpr uint16_t ProgramNameChars = 8;

struct ExtractState {
    char programName[ProgramNameChars + 1];  // title of the box
    int16_t startColumn;                     // cursor at program start
    int16_t startRow;
    MessageArea messages;                    // origin, message buffer and length
    uint8_t* screenSave;                     // null until taken

    const char* ownPath;                     // the program's own file, as opened
    int16_t archiveHandle;                   // own file; -1 when not open
    uint8_t searchBlock[SearchBlockBytes + 1];  // and a NUL
    int16_t atEnd;
    uint32_t readPosition;                   // first byte of the current entry

    // The current entry's header.
    uint32_t entryLength;
    uint16_t entryCrc;
    char entryName[EntryNameBytes + 1];      // always NUL-terminated
    uint32_t uncompressedSize;
    uint8_t streamHeader[StreamHeaderBytes];
    int16_t outputHandle;                    // -1 when no file is open

    uint16_t workAreaSegment;                // 0 when none
    uint16_t workAreaSize;                   // paragraphs
    FarPointer engineBuffer;
    uint16_t engineCount;
    int16_t decodeStatus;
    uint32_t filesDone;                      // entries of at least 31 bytes in 4 GiB: below 2^28

    uint8_t copyBuffer[StoredChunkBytes];      // one chunk of a stored entry
    bool markerMade;                         // MakerName reversed in this run
    int exitStatus;                          // ExitStatus of the run so far
};

extern ExtractState extractState;
