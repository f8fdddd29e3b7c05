// The one place where a system error becomes one of the driver's IE_ codes.
#pragma once

#include <cstdint>

namespace nuxkerm::comm::detail {

// errno -> IE_ code:
//   ENOENT ENODEV ENXIO ENOTDIR ENAMETOOLONG ELOOP  -> IE_BADID    (no such device)
//   EBUSY EAGAIN/EWOULDBLOCK                        -> IE_OPEN     (held by someone)
//   ENOMEM EMFILE ENFILE                            -> IE_MEMORY   (no room for the port)
//   EINVAL ENOTTY                                   -> IE_DEFAULT  (settings not taken)
//   EACCES EPERM EROFS EIO, and everything else     -> IE_HARDWARE (there but unusable)
int16_t DriverError(int Errno);

} // namespace nuxkerm::comm::detail
