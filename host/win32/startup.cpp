// The program's entry without a C runtime: what main is given, and the few
// functions the compiler may call. The system uses no C library, so none is
// linked; the image stays small.
#include <stddef.h>
#include <stdint.h>
#include <windows.h>

int main(int argc, char** argv);

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    if (uintptr_t(destination) <= uintptr_t(source) || uintptr_t(destination) >= uintptr_t(source) + count)
        return memcpy(destination, source, count);
    void* d = static_cast<uint8_t*>(destination) + count - 1;
    const void* s = static_cast<const uint8_t*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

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
