// Writes the man page nuxkerm(1) from the manual the program carries.
//   nuxkerm_manpage DATE OUTPUT
#include <fstream>
#include <iostream>

#include "host/manual.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: nuxkerm_manpage DATE OUTPUT\n";
        return 2;
    }
    std::ofstream Out(argv[2], std::ios::binary | std::ios::trunc);
    Out << nuxkerm::host::ManPage(nuxkerm::host::ProgramManual(), NUXKERM_VERSION, argv[1]);
    Out.close();
    if (!Out) {
        std::cerr << "nuxkerm_manpage: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
