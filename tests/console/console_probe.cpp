// A small program on the real POSIX backend: the dialog box with a given
// title and a question, a number of key reads, the screen put back, then the
// keys it read as numbers on standard output. The backend tests run it
// without a terminal, the tmux test in one.
//
//     console_probe TITLE KEYS
#include <stdlib.h>

#include <string>

#include "console/dialog.h"
#include "console/platform.h"

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "PROBE";
    int keys = argc > 2 ? atoi(argv[2]) : 1;
    ConsolePlatformOpen();
    int16_t startColumn = CursorColumn(), startRow = CursorRow();
    uint8_t* save = SaveScreen();
    DrawDialogBox(23, 10, 57, 15, FrameAttribute, title);
    SetTextAttribute(0x70);
    ClearWindow();
    WriteFormatted("\n\r\n Press %s keys ", FormatArgument(argc > 2 ? argv[2] : "1"));
    std::string line = "keys";
    for (int i = 0; i < keys; ++i) {
        uint8_t key = ReadKey();
        line += " " + std::to_string(key);
        WriteFormatted("\r\r\r\n\n %d", FormatArgument(int32_t(key)));
        if (i == 0) SetCursorShape(CursorHidden);
    }
    RestoreScreen(save, startColumn, startRow);
    WriteStdoutLine(line.c_str());
    ConsolePlatformClose();
    return 0;
}
