// Writes the products' EDS file tk_vz.eds from the simulated drive's object table.
// Usage: simdrive_eds_gen <output file>
#include <cstdio>
#include <fstream>

#include "simdrive/EdsWriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    const std::string text = simdrive::writeEds(simdrive::objectTable());
    std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
