/*
 * Translates between the raw header bytes and an EntryHeader one field at a time, so neither
 * struct padding nor the struct's own layout reaches the archive. The two functions mirror each
 * other, and a field changed in one must change in the other. Neither judges a value: lengths,
 * method and name pass through as they are.
 */
#include "archive/entry_header.h"

void ParseEntryHeader(const uint8_t* raw, EntryHeader* header) {
    header->entryLength = LoadLittle32(raw + EntryLengthOffset);
    header->entryCrc = LoadLittle16(raw + EntryCrcOffset);
    header->entryTime = LoadLittle16(raw + EntryTimeOffset);
    header->entryDate = LoadLittle16(raw + EntryDateOffset);
    header->entryAttributes = LoadLittle16(raw + EntryAttributesOffset);
    header->entryMethod = LoadLittle16(raw + EntryMethodOffset);
    uint16_t i = 0;
    for (; i < EntryNameBytes && raw[EntryNameOffset + i] != 0; ++i)
        header->entryName[i] = char(raw[EntryNameOffset + i]);
    // Runs one past the field, so a 13-character name still gets its NUL at index 13; "A.TXT" has
    // 5 to 13 cleared.
    for (; i <= EntryNameBytes; ++i) header->entryName[i] = '\0';
    header->uncompressedSize = LoadLittle32(raw + EntrySizeOffset);
}

void FormatEntryHeader(const EntryHeader& header, uint8_t* raw) {
    StoreLittle32(raw + EntryLengthOffset, header.entryLength);
    StoreLittle16(raw + EntryCrcOffset, header.entryCrc);
    StoreLittle16(raw + EntryTimeOffset, header.entryTime);
    StoreLittle16(raw + EntryDateOffset, header.entryDate);
    StoreLittle16(raw + EntryAttributesOffset, header.entryAttributes);
    StoreLittle16(raw + EntryMethodOffset, header.entryMethod);
    // The name and NULs after it; a 13-character name fills the field.
    bool ended = false;
    for (uint16_t i = 0; i < EntryNameBytes; ++i) {
        if (header.entryName[i] == '\0') ended = true;
        raw[EntryNameOffset + i] = ended ? 0 : uint8_t(header.entryName[i]);
    }
    StoreLittle32(raw + EntrySizeOffset, header.uncompressedSize);
}
