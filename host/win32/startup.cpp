// The program's entry without a C runtime: what main is given, and atexit
// (the string functions the compiler may call are in host/string_runtime.cpp).
// The system uses no C library, so none is linked; the image stays small.
#include <stddef.h>
#include <stdint.h>
#include <windows.h>

int main(int argc, char** argv);

extern "C" {

// The compiler's start of main registers the destructors of static objects
// here; the program ends through ExitProcess and has none to run.
int atexit(void (*)(void)) { return 0; }

// The entry point. argv[0] is the command line's first word (quoted or up to
// a blank), as code page 437 like every name the program shows.
void TroxuStart() {
    static char argv0[1024];
    static char* argv[] = {argv0, nullptr};
    static wchar_t word[512];
    const wchar_t* line = GetCommandLineW();
    int n = 0;
    if (line != nullptr) {
        bool quoted = false;
        for (const wchar_t* p = line; *p != 0 && n < 511; ++p) {
            if (*p == L'"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && (*p == L' ' || *p == L'\t')) break;
            word[n++] = *p;
        }
    }
    word[n] = 0;
    if (WideCharToMultiByte(437, 0, word, -1, argv0, sizeof argv0, nullptr, nullptr) <= 0) argv0[0] = '\0';
    ExitProcess(UINT(main(1, argv)));
}

}  // extern "C"
