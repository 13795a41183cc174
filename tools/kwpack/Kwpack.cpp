// kwpack <plain file> <data file>: writes the plain file scrambled with the
// program's loader table, so that the program reads it back through its data
// loader. The scrambling is its own inverse: kwpack on a data file gives the
// plain file again.

#include "app/shell/DataLoader.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kwpack <plain file> <data file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kwpack: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        std::fprintf(stderr, "kwpack: cannot read %s\n", argv[1]);
        return 1;
    }
    ScrambleBytes(bytes.data(), bytes.size());

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "kwpack: cannot write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
