#include "archive/marker.h"

// Writable, and reached through a volatile access when reversed, so that no
// compiler can fold the reversal into a constant of the program image.
char MakerName[MarkerTextBytes + 1] = "Quorvantile";

void ReverseText(char* text) {
    volatile char* chars = text;
    uint16_t length = 0;
    while (chars[length] != '\0') ++length;
    for (uint16_t i = 0, j = length; i + 1 < j; ++i) {
        --j;
        char c = chars[i];
        chars[i] = chars[j];
        chars[j] = c;
    }
}

void MakeMarker(char* buffer) {
    volatile const char* name = MakerName;
    for (uint16_t i = 0; i < MarkerBytes; ++i) buffer[i] = name[i];
    ReverseText(buffer);
}
