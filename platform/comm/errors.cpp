/*
 * Sorts an errno value passed by the caller into a driver code, without reading errno itself.
 */
#include "comm/errors.h"

#include <cerrno>

#include "comm/comm.h"

namespace nuxkerm::comm::detail {

int16_t DriverError(int Errno)
{
    switch (Errno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return IE_BADID;
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have one value, as on Linux, this second label would be a duplicate case
    // and not compile.
    case EWOULDBLOCK:
#endif
        return IE_OPEN;
    case ENOMEM:
    case EMFILE:
    case ENFILE:
        return IE_MEMORY;
    case EINVAL:
    case ENOTTY:
        return IE_DEFAULT;
    default:
        return IE_HARDWARE;
    }
}

} // namespace nuxkerm::comm::detail
