// The ArchiveMarker: the maker's name written backwards and a NUL. The
// program keeps the name forwards and reverses it only in memory, so that its
// own image never holds the marker that the search looks for.
#pragma once

#include <stdint.h>

inline constexpr uint16_t MarkerTextBytes = 11;
inline constexpr uint16_t MarkerBytes = 12;  // the text and a NUL

// "Quorvantile" and a NUL, in writable data.
extern char MakerName[MarkerTextBytes + 1];

// Reverse a NUL-terminated text in place.
void ReverseText(char* text);

// The marker text in buffer (MarkerBytes long, NUL included), made at run time.
void MakeMarker(char* buffer);
