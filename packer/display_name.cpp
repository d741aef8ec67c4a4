#include "packer/display_name.h"

#include <stdint.h>
#include <stdio.h>

std::string DisplayName(const char* name) {
    std::string text;
    for (const char* p = name; *p != '\0'; ++p) {
        uint8_t c = uint8_t(*p);
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += char(c);
        }
    }
    return text.empty() ? "\"\"" : text;
}
