// Which devices a port may be: a COM port is a terminal device, an LPT port
// a terminal or a printer device. Anything else (a regular file, a FIFO,
// /dev/null) is refused before a byte is written to it or read from it.
// Shared by the driver and the host program's look ahead.
#pragma once

namespace nuxkerm::comm::kind {

// Why the open descriptor Fd cannot be the port, or nullptr when it can.
const char *Refusal(int Fd, bool Parallel);

// Why the standard descriptor Fd (0 or 1) cannot carry the line "-", or
// nullptr when it can: a terminal, a pipe, a socket or another character
// device can; a descriptor that is not open, a file or a folder cannot.
const char *StdioRefusal(int Fd);

// Whether the terminal open on Fd is this process's controlling terminal
// (the line a remote shell runs on). It is the session's: no other program
// is asked to keep off it, so it takes no lock.
bool IsOwnTerminal(int Fd);

} // namespace nuxkerm::comm::kind
