/*
 * Points descriptor 2 at /dev/null for the object's lifetime, keeping a duplicate to put back; if
 * a step fails, standard error stays as it was.
 */
#include "library/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "comm/comm.h"

namespace nuxkerm::library {

TQuietStderr::TQuietStderr()
{
    if (!comm::IsOpenLine(STDERR_FILENO))
        return;
    const int Null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (Null < 0)
        return;
    std::fflush(stderr);
    Saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (Saved_ >= 0 && ::dup2(Null, STDERR_FILENO) < 0) {
        ::close(Saved_);
        Saved_ = -1;
    }
    ::close(Null);
}

TQuietStderr::~TQuietStderr()
{
    if (Saved_ < 0)
        return;
    // Buffered text must drain into /dev/null before the line returns.
    std::fflush(stderr);
    ::dup2(Saved_, STDERR_FILENO);
    ::close(Saved_);
}

} // namespace nuxkerm::library
