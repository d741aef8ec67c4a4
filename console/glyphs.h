// Code page 437 glyphs for terminals that speak UTF-8.
#pragma once

#include <stdint.h>

// The Unicode code point a cell byte is shown as. Every byte has a printable
// glyph: the control range too, so no cell ever reaches a terminal as a
// control character.
uint16_t GlyphOf(uint8_t character);
// UTF-8 for a code point below 0x10000; 1 to 3 bytes into out.
uint8_t EncodeUtf8(uint16_t codePoint, char* out);
// The cell byte whose glyph is codePoint, or -1 (for typed non-ASCII keys).
int16_t CharacterOfGlyph(uint16_t codePoint);
