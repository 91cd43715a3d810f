// A library named like the instrument that announces itself when it is loaded: its constructor writes
// the file VEMI_PLANTED_MARK names. Planted in the folder a program runs from, it must never be loaded.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void Announce() {
    const char* mark = std::getenv("VEMI_PLANTED_MARK");
    if (mark == nullptr) return;
    if (FILE* file = std::fopen(mark, "w")) {
        std::fputs("the planted library was loaded\n", file);
        std::fclose(file);
    }
}
