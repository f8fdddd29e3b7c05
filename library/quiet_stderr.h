// Standard error kept off the line: while one lives, and standard error is
// the line of an open port (the program runs at the far end of a shell
// session), whatever the library would write there (notices, error
// reports, a face) goes nowhere instead, so that no byte of it reaches the
// peer between its packets. Standard error is given back at its end.
// Standard error's writer (app/standard_error.h) writes to descriptor 2
// as it is at each write, and so follows.
#pragma once

namespace nuxkerm::library {

class TQuietStderr {
public:
    TQuietStderr();
    ~TQuietStderr();
    TQuietStderr(const TQuietStderr &) = delete;
    TQuietStderr &operator=(const TQuietStderr &) = delete;

private:
    int Saved_ = -1; // the standard error put aside, -1 when left alone
};

} // namespace nuxkerm::library
