/*
 * A host written in C, with no Qt: it includes the header as C11, checks the
 * record's layout at compile time, links libnuxkerm.so and calls the exports
 * that need no event loop (a send of a file that does not exist does
 * nothing, and makes no application object). Exits 0 when every result is
 * as documented.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "nuxkerm.h"

_Static_assert(sizeof(DCB) == 25, "DCB size");
_Static_assert(offsetof(DCB, Id) == 0, "Id");
_Static_assert(offsetof(DCB, BaudRate) == 1, "BaudRate");
_Static_assert(offsetof(DCB, ByteSize) == 3, "ByteSize");
_Static_assert(offsetof(DCB, Parity) == 4, "Parity");
_Static_assert(offsetof(DCB, StopBits) == 5, "StopBits");
_Static_assert(offsetof(DCB, RlsTimeout) == 6, "RlsTimeout");
_Static_assert(offsetof(DCB, CtsTimeout) == 8, "CtsTimeout");
_Static_assert(offsetof(DCB, DsrTimeout) == 10, "DsrTimeout");
_Static_assert(offsetof(DCB, Flags) == 12, "Flags");
_Static_assert(offsetof(DCB, XonChar) == 14, "XonChar");
_Static_assert(offsetof(DCB, XoffChar) == 15, "XoffChar");
_Static_assert(offsetof(DCB, XonLim) == 16, "XonLim");
_Static_assert(offsetof(DCB, XoffLim) == 18, "XoffLim");
_Static_assert(offsetof(DCB, PeChar) == 20, "PeChar");
_Static_assert(offsetof(DCB, EofChar) == 21, "EofChar");
_Static_assert(offsetof(DCB, EvtChar) == 22, "EvtChar");
_Static_assert(offsetof(DCB, TxDelay) == 23, "TxDelay");

int main(void)
{
    DCB Settings;
    memset(&Settings, 0, sizeof Settings);
    Settings.Id = 0x81;
    Settings.BaudRate = CBR_9600;
    Settings.ByteSize = 8;

    KERMSETPARENTWND(0x2A);
    KERMSETCOMM(&Settings);
    KERMSETPARENTWND(0);

    if (KERMSENDFILE("/nonexistent/nuxkerm-c-host.txt") != 1) {
        fputs("c_host: KERMSENDFILE of a missing file did not return 1\n", stderr);
        return 1;
    }
    KERMSENDDONE();

    if (WEP(0) != 1 || WEP(1) != 1) {
        fputs("c_host: WEP did not return 1\n", stderr);
        return 1;
    }
    return 0;
}
