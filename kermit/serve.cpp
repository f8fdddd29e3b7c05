// Serving: the peer's generic commands and its requests for a file.
#include <cerrno>
#include <cstring>

#include "app/clock.h"
#include "files/files.h"
#include "kermit/check.h"
#include "kermit/kermit.h"
#include "kermit/names.h"
#include "kermit/scope_exit.h"

namespace nuxkerm {

namespace {

constexpr uint32_t kGoodbyePauseMs = 1000;
constexpr std::string_view kGoodbye = "Kermit: Goodbye!";

// Why the peer may not have the file Name, or empty when it may. Only
// regular files of the current directory are served, named by themselves:
// a name with a directory or drive in it is refused rather than looked up
// by its last part, which could be another file than the one asked for. A
// symbolic link in the directory is served as the file it leads to: only
// the local user can have put it there.
std::string ServeRefusal(const std::string &Name)
{
    if (Name.empty())
        return "no file name";
    if (files::FileNamePart(Name) != Name)
        return "only files in the current directory are served";
    if (!files::FileExists(Name))
        return std::strerror(ENOENT);
    if (!files::IsOrdinaryFile(Name))
        return "not a regular file";
    // Opened once here, so that a file that cannot be read is refused before
    // the transaction starts rather than after its 'S' and 'F'.
    try {
        files::ReadStream Probe(Name);
    } catch (const files::FileError &E) {
        return E.Reason();
    }
    return {};
}

} // namespace

// The data field is not decoded; only its first byte is looked at.
void TKermit::HandleGeneric(uint8_t Seq, uint8_t *Data, uint16_t Len)
{
    // A command is a transaction of its own, read and answered with type 1.
    // A send of ours meanwhile keeps the check it agreed on: its packets are
    // framed for it.
    if (!Sending)
        CheckType = kCheckSum;
    if (Len == 0 || Data[0] != 'F') {
        SendPacket(Seq, 'Y', nullptr, 0, kCheckSum);
        return;
    }
    SendPacket(Seq, 'Y', reinterpret_cast<const uint8_t *>(kGoodbye.data()),
               static_cast<uint16_t>(kGoodbye.size()), kCheckSum);
    if (!ServerMode)
        return;
    // No messages meanwhile: whatever the peer sends now is dropped after
    // the Abort below anyway.
    app::Pause(kGoodbyePauseMs);
    SendPacket(Seq, 'Y', nullptr, 0, kCheckSum);
    AbortUnder(kCheckSum);
}

// Accepted whatever its number (a GET after a SEND comes with the number the
// peer's new transaction starts with). Only a server serves, one send at a
// time: an 'R' outside ServerMode, a repeat while the send it asked for is
// pending or running, and one while the File Already Exists question is
// open are ignored, so that no send ever runs inside another or inside a
// receive.
void TKermit::HandleReceiveInit(uint8_t Seq, uint8_t *Data, uint16_t Len)
{
    if (!ServerMode || ServingSend || InDialog)
        return;
    CheckType = kCheckSum;
    const std::string Name = CutName(DecodeName(Data, Len));
    if (const std::string Why = ServeRefusal(Name); !Why.empty()) {
        ReplyError(Seq, Name + ": " + Why);
        return;
    }
    // The send runs to its end here, inside the dispatcher: the peer's
    // replies reach it through nested dispatch.
    ServingSend = true;
    ServeFile(Name);
}

// A server stopped meanwhile (Abort, Finish) sends nothing more.
void TKermit::ServeFile(const std::string &Name)
{
    const ScopeExit Clear{[this] { ServingSend = false; }};
    if (!Aborted)
        SendFile(Name);
}

} // namespace nuxkerm
