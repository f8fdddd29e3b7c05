// Captures what the code under test writes to standard error (file
// descriptor 2, so that both stdio and direct writes are seen).
#pragma once

#include <cstdio>
#include <string>

#include <unistd.h>

namespace nuxkerm::test {

class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture()
    {
        Restore();
        if (file_ != nullptr)
            std::fclose(file_);
    }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Stops capturing and returns what was written.
    std::string Take()
    {
        Restore();
        std::string Text;
        if (file_ == nullptr)
            return Text;
        std::rewind(file_);
        char Chunk[256];
        for (std::size_t Got; (Got = std::fread(Chunk, 1, sizeof Chunk, file_)) > 0;)
            Text.append(Chunk, Got);
        std::fclose(file_);
        file_ = nullptr;
        return Text;
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    int saved_ = -1;
    std::FILE *file_ = nullptr;
};

} // namespace nuxkerm::test
