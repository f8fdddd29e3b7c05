// Loading and unloading. The library's own start-up and termination do no
// work: nothing here opens a port, creates an object or runs at load time.
// What a host leaves running (a series of sends) it ends with KERMSENDDONE
// before it frees the library.
#include "nuxkerm.h"

int16_t WEP(int16_t ExitType)
{
    static_cast<void>(ExitType); // 1 whether freed or at shutdown
    return 1;
}
