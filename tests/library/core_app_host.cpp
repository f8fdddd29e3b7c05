// A host that runs a plain QCoreApplication: no dialog can exist in it, so
// the transfer exports and COMMSETTINGS report that and return as
// documented, without throwing and without touching the port settings.
// Exits 0 when every result is as documented.
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "nuxkerm.h"

int main(int argc, char **argv)
{
    QCoreApplication App(argc, argv);
    const std::string Path = "nuxkerm-core-app-host.txt";
    std::ofstream(Path) << "a file that exists";

    int Failures = 0;
    const auto Check = [&](bool Ok, const char *What) {
        if (!Ok) {
            std::fprintf(stderr, "core_app_host: %s\n", What);
            ++Failures;
        }
    };
    Check(KERMSENDFILE("nuxkerm-core-app-host.missing") == 1, "a missing file is not 1");
    Check(KERMSENDFILE(Path.c_str()) == 0, "a send without a dialog is not 0");
    KERMSENDDONE();
    KERMSERVER();
    DCB Host;
    std::memset(&Host, 0, sizeof Host);
    Host.Id = 3;
    Host.BaudRate = CBR_9600;
    const DCB Before = Host;
    COMMSETTINGS(&Host);
    Check(std::memcmp(&Host, &Before, sizeof Host) == 0, "COMMSETTINGS changed the record");
    std::remove(Path.c_str());
    return Failures == 0 ? 0 : 1;
}
