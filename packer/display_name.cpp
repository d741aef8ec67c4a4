/*
 * Makes names of arbitrary bytes printable and measures the columns the result takes. DisplayName
 * and DisplayWidth walk their text the same way: DecodeUtf8 takes one sequence off the front,
 * range tests class its code point, and the walk moves on by the sequence's length, or by one byte
 * when nothing decodes. PadToWidth relies on DisplayWidth, so it expects text that has already
 * been through DisplayName.
 */
#include "packer/display_name.h"

#include <stdint.h>
#include <stdio.h>

namespace {

// One UTF-8 sequence at p (n bytes left): its code point and length, or
// false for a sequence that is cut, overlong, a surrogate or past U+10FFFF.
bool DecodeUtf8(const uint8_t* p, size_t n, uint32_t* code, size_t* length) {
    uint8_t c = p[0];
    size_t need;
    uint32_t value, least;
    if (c < 0x80) {
        *code = c;
        *length = 1;
        return true;
    } else if (c >= 0xC2 && c <= 0xDF) {
        // C0 and C1 are left out because they could only begin overlong forms. For C3 A9 the lead
        // byte gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
        need = 2, value = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3, value = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4, value = c & 0x07, least = 0x10000;
    } else {
        return false;
    }
    // Checked before the loop, so a sequence cut off by the end of the text is not read past n.
    if (n < need) return false;
    for (size_t i = 1; i < need; ++i) {
        if ((p[i] & 0xC0) != 0x80) return false;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // least catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below 0x800.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *code = value;
    *length = need;
    return true;
}

// Code points that move the cursor, change the terminal's state or hide
// what follows.
bool Invisible(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xAD || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF ||
           (code >= 0xFFF9 && code <= 0xFFFB);
}

bool Combining(uint32_t code) {
    return (code >= 0x0300 && code <= 0x036F) || (code >= 0x1AB0 && code <= 0x1AFF) ||
           (code >= 0x1DC0 && code <= 0x1DFF) || (code >= 0x20D0 && code <= 0x20FF) ||
           (code >= 0xFE20 && code <= 0xFE2F);
}

bool Wide(uint32_t code) {
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0x303E) ||
           (code >= 0x3041 && code <= 0x33FF) || (code >= 0x3400 && code <= 0x4DBF) ||
           (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0xA000 && code <= 0xA4CF) ||
           (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
           (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
           (code >= 0x1F900 && code <= 0x1F9FF) || (code >= 0x20000 && code <= 0x3FFFD);
}

}  // namespace

std::string DisplayName(const char* name) {
    std::string text;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
    size_t left = 0;
    while (p[left] != 0) ++left;
    while (left > 0) {
        uint32_t code = 0;
        // Stays 1 when decoding fails, so exactly one bad byte is escaped and decoding resumes at
        // the next.
        size_t length = 1;
        bool valid = DecodeUtf8(p, left, &code, &length);
        if (valid && !Invisible(code) && code != '\\') {
            text.append(reinterpret_cast<const char*>(p), length);
        } else {
            // A valid but invisible character has all its bytes escaped: U+200B becomes
            // \xE2\x80\x8B.
            for (size_t i = 0; i < length; ++i) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\x%02X", p[i]);
                text += escaped;
            }
        }
        p += length;
        left -= length;
    }
    return text.empty() ? "\"\"" : text;
}

size_t DisplayWidth(const std::string& text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t left = text.size();
    size_t width = 0;
    while (left > 0) {
        uint32_t code = 0;
        size_t length = 1;
        if (!DecodeUtf8(p, left, &code, &length)) code = '?';
        width += Combining(code) ? 0 : Wide(code) ? 2 : 1;
        p += length;
        left -= length;
    }
    return width;
}

std::string PadToWidth(const std::string& text, size_t width) {
    size_t have = DisplayWidth(text);
    // Text already too wide comes back uncut; the test also keeps width - have from wrapping below
    // zero.
    return have >= width ? text : text + std::string(width - have, ' ');
}
