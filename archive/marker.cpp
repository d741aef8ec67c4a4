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

int32_t FindMarker(const uint8_t* block, uint16_t count, const char* marker) {
    for (uint16_t k = 0; k + MarkerTextBytes <= count; ++k) {
        uint16_t i = 0;
        while (i < MarkerTextBytes && block[k + i] == uint8_t(marker[i])) ++i;
        if (i == MarkerTextBytes) return int32_t(k);
    }
    return -1;
}
