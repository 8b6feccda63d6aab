// pe_load_check refused|loads <dll>...: exits 0 when every DLL given is
// refused by its entry point (refused) or loads (loads), printing each
// outcome. Built without SSE2 to run on a processor that lacks it.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/pe/pe_image.h"

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "refused") != 0 && std::strcmp(argv[1], "loads") != 0)) {
        std::fprintf(stderr, "usage: pe_load_check refused|loads <dll>...\n");
        return 2;
    }
    const bool wantLoad = std::strcmp(argv[1], "loads") == 0;
    int wrong = 0;
    for (int i = 2; i < argc; ++i) {
        std::string error;
        const bool loaded = pe::Image::load(argv[i], &error) != nullptr;
        const bool refused = !loaded && error.find("refused the process attach") != std::string::npos;
        std::printf("%s: %s\n", argv[i], loaded ? "loads" : error.c_str());
        if (wantLoad ? !loaded : !refused) ++wrong;
    }
    return wrong == 0 ? 0 : 1;
}
