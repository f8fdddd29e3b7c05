// A file descriptor owned by one object and closed with it.
#pragma once

#include <unistd.h>

#include <utility>

namespace nuxkerm::testing {

// Holds one descriptor, with -1 meaning none; a move leaves -1 in the source, so just one object
// closes it, through reset().
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int Fd) : fd_(Fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&Other) noexcept : fd_(std::exchange(Other.fd_, -1)) {}
    UniqueFd &operator=(UniqueFd &&Other) noexcept
    {
        if (this != &Other)
            reset(std::exchange(Other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    // Ownership stays here, so the caller must not close the result.
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int Fd = -1)
    {
        // Descriptor 0 is real and gets closed too; negatives are skipped.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = Fd;
    }

private:
    int fd_ = -1;
};

} // namespace nuxkerm::testing
