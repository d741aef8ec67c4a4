// The ArchiveMarker: the maker's name written backwards and a NUL. The
// program keeps the name forwards and reverses it only in memory, so that its
// own image never holds the marker that the search looks for.
#pragma once

#include <stdint.h>

inline constexpr uint16_t MarkerTextBytes = 11;
inline constexpr uint16_t MarkerBytes = 12;  // the text and a NUL

// The file is searched in blocks of this size; consecutive blocks overlap by
// MarkerTextBytes - 1 bytes, so that a marker cut by a block boundary lies
// whole in the next block.
inline constexpr uint16_t SearchBlockBytes = 1024;
inline constexpr uint16_t SearchOverlapBytes = MarkerTextBytes - 1;

// "Quorvantile" and a NUL, in writable data.
extern char MakerName[MarkerTextBytes + 1];

// Reverse a NUL-terminated text in place.
void ReverseText(char* text);

// The marker text in buffer (MarkerBytes long, NUL included), made at run time.
void MakeMarker(char* buffer);

// The offset of the first whole marker text (its MarkerTextBytes, not the
// NUL) within the count bytes at block, or -1 when none lies wholly inside.
int32_t FindMarker(const uint8_t* block, uint16_t count, const char* marker);
