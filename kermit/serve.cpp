// Serving: the peer's generic commands and its requests for files.
#include <algorithm>
#include <utility>
#include <vector>

#include "app/clock.h"
#include "files/files.h"
#include "files/listing.h"
#include "kermit/chars.h"
#include "kermit/check.h"
#include "kermit/kermit.h"
#include "kermit/names.h"
#include "kermit/scope_exit.h"
#include "kermit/request_words.h"
#include "kermit/wildcard.h"

namespace nuxkerm {

namespace {

constexpr uint32_t kGoodbyePauseMs = 1000;
constexpr std::string_view kGoodbye = "Kermit: Goodbye!";
constexpr const char *kNotSupported = ": not supported by this server";

// Why the peer may not have the file Name, or empty when it may. Only
// regular files of the current directory are served, named by themselves:
// a name with a directory or drive in it is refused rather than looked up
// by its last part, which could be another file than the one asked for,
// and so is a name longer than any file's, rather than cut to another
// one. A symbolic link is served as the file it leads to only when it is
// the server's user's own: in a folder others may write, a link someone
// else planted would hand out any file this user can read. The file is
// opened and the open file checked (a regular file, readable), so that
// what is refused is refused before the transaction starts rather than
// after its 'S' and 'F'; the send opens and checks it again.
std::string ServeRefusal(const std::string &Name)
{
    if (Name.empty())
        return "no file name";
    if (Name.size() > kMaxNameLen)
        return "name longer than " + std::to_string(kMaxNameLen) + " bytes";
    if (files::FileNamePart(Name) != Name)
        return "only files in the current directory are served";
    try {
        files::ReadStream Probe(Name, files::Links::OwnOnly);
    } catch (const files::FileError &E) {
        return E.Reason();
    }
    return {};
}

// The files a GET of Pattern serves: those of the current directory whose
// names it matches and that ServeRefusal lets go. A pattern with a
// directory in it matches nothing, so nothing below or above is served. A
// hidden file (a leading '.') is served only when asked for by its exact
// name, never through a pattern.
std::vector<std::string> Servable(const std::string &Pattern)
{
    std::vector<std::string> Names;
    if (files::FileNamePart(Pattern) != Pattern)
        return Names;
    for (std::string &Name : files::RegularFilesHere())
        if (Name[0] != '.' && WildcardMatch(Pattern, Name) && ServeRefusal(Name).empty())
            Names.push_back(std::move(Name));
    return Names;
}

// The files one name of a GET brings: the file it names, or when it names
// no servable file but is a pattern of the current directory, every file
// that matches. None, with Why set, when it brings nothing.
std::vector<std::string> FilesNamed(const std::string &Name, std::string &Why)
{
    Why = ServeRefusal(Name);
    if (Why.empty())
        return {Name};
    if (!HasWildcard(Name) || files::FileNamePart(Name) != Name || Name.size() > kMaxNameLen)
        return {};
    std::vector<std::string> Paths = Servable(Name);
    if (Paths.empty())
        Why = "no files match";
    return Paths;
}

// What the words of an MGET bring: every file of each, once and in order;
// the words that bring nothing, each with its reason; and when none brings a
// file, why the request is refused.
struct TRequested {
    std::vector<std::string> Paths;
    std::vector<std::string> Passed;
    std::string Why;
};

TRequested FilesOfWords(const std::vector<std::string> &Words)
{
    TRequested R;
    for (const std::string &Word : Words) {
        std::string Why;
        const std::vector<std::string> Brought = FilesNamed(Word, Why);
        if (Brought.empty()) {
            R.Passed.push_back(CutName(Word, 64) + ": " + Why);
            if (R.Why.empty())
                R.Why = Why;
        }
        for (const std::string &P : Brought)
            if (std::find(R.Paths.begin(), R.Paths.end(), P) == R.Paths.end())
                R.Paths.push_back(P);
    }
    if (Words.size() > 1)
        R.Why = "no files match";
    return R;
}

// The answer to REMOTE DIRECTORY: a line per file with its name and size,
// then the count and the total, with the CRLF line ends of a text on the
// line (the peer shows it, turning them into its own).
std::string Listing(const std::vector<std::string> &Names)
{
    std::size_t Width = 0;
    for (const std::string &Name : Names)
        Width = std::max(Width, Name.size());
    std::string Text;
    std::uint64_t Total = 0;
    for (const std::string &Name : Names) {
        const std::uint64_t Size = files::Facts(Name).value_or(files::FileFacts{}).Size;
        Total += Size;
        const std::string Digits = std::to_string(Size);
        Text += Name + std::string(Width - Name.size() + 2 + (Digits.size() < 12 ? 12 - Digits.size() : 0), ' ') +
                Digits + "\r\n";
    }
    Text += std::to_string(Names.size()) + (Names.size() == 1 ? " file, " : " files, ") + std::to_string(Total) +
            " bytes\r\n";
    return Text;
}

// The first argument of a generic command: a length character, then that
// many characters (fewer when the field ends first).
std::string FirstArgument(const std::string &Command)
{
    if (Command.size() < 2)
        return {};
    return Command.substr(2, unchar(static_cast<uint8_t>(Command[1])));
}

// How the commands this server does not carry out are named to the client:
// the REMOTE command that sends each generic one.
std::string NotSupported(char Letter)
{
    static constexpr std::pair<char, std::string_view> Names[] = {
        {'A', "PWD"},     {'C', "CD"},       {'E', "DELETE"}, {'H', "HELP"},    {'I', "LOGIN"},
        {'J', "JOURNAL"}, {'K', "COPY"},     {'M', "MESSAGE"}, {'P', "PROGRAM"}, {'Q', "STATUS"},
        {'R', "RENAME"},  {'T', "TYPE"},     {'U', "SPACE"},  {'V', "VARIABLE"}, {'W', "WHO"},
        {'D', "DIRECTORY"},
    };
    for (const auto &[L, Name] : Names)
        if (L == Letter)
            return "REMOTE " + std::string(Name) + kNotSupported;
    return "This server command" + std::string(kNotSupported);
}

// How a request of a packet type this server has no handler for is named
// to the client: its command where it is known, else the type itself.
std::string TypeNotSupported(char Type)
{
    if (Type == 'J')
        return std::string("REGET") + kNotSupported;
    const auto Byte = static_cast<unsigned char>(Type);
    static constexpr char Hex[] = "0123456789ABCDEF";
    const std::string Named = Byte > 32 && Byte < 127 ? std::string("'") + Type + "'"
                                                      : std::string("0x") + Hex[Byte >> 4] + Hex[Byte & 15];
    return "Packet type " + Named + kNotSupported;
}

} // namespace

void TKermit::RefuseType(uint8_t Seq, char Type)
{
    CheckType = kCheckSum;
    ReplyError(Seq, TypeNotSupported(Type), FReadCheck);
}

// Only Finish and Bye (which end the server) and, while serving, Directory
// are carried out; every other command is refused with an 'E' at once, so
// that the client neither reports a success nor waits for an answer.
void TKermit::HandleGeneric(uint8_t Seq, uint8_t *Data, uint16_t Len)
{
    // A command is a transaction of its own, read and answered with type 1.
    // A send of ours meanwhile keeps the check it agreed on: its packets are
    // framed for it.
    if (!Sending)
        CheckType = kCheckSum;
    const std::string Command = DecodeName(Data, Len);
    const char Letter = Command.empty() ? '\0' : Command[0];
    if (Letter == 'F' || Letter == 'L') {
        SayGoodbye(Seq);
        return;
    }
    if (Letter == 'D' && ServerMode && !PlainReceive) {
        // A repeat while the listing is being sent, or while the File
        // Already Exists question is open, starts no second send.
        if (!ServingSend && !InDialog)
            ServeListing(Seq, FirstArgument(Command));
        return;
    }
    ReplyError(Seq, NotSupported(Letter), kCheckSum);
}

void TKermit::SayGoodbye(uint8_t Seq)
{
    SendPacket(Seq, 'Y', reinterpret_cast<const uint8_t *>(kGoodbye.data()),
               static_cast<uint16_t>(kGoodbye.size()), kCheckSum);
    if (!ServerMode)
        return;
    PeerEnded = true;
    EndIncomplete("the peer finished before the file ended");
    // No messages meanwhile: whatever the peer sends now is dropped after
    // the Abort below anyway.
    app::Pause(kGoodbyePauseMs);
    SendPacket(Seq, 'Y', nullptr, 0, kCheckSum);
    AbortUnder(kCheckSum);
}

// The pattern defaults to every file. One that matches nothing is told as
// an error, as a GET of it would be; an empty folder lists no files.
void TKermit::ServeListing(uint8_t Seq, std::string Pattern)
{
    const bool AnyFile = Pattern.empty();
    if (AnyFile)
        Pattern = "*";
    const std::vector<std::string> Names = Servable(Pattern);
    if (Names.empty() && !AnyFile) {
        ReplyError(Seq, Pattern + ": no files match", kCheckSum);
        return;
    }
    ServingSend = true;
    const ScopeExit Clear{[this] { ServingSend = false; }};
    if (!Aborted)
        SendTextReply(Listing(Names));
}

// REMOTE HOST and REMOTE KERMIT: nothing is run here on a client's behalf.
void TKermit::HandleHostCommand(uint8_t Seq, uint8_t *, uint16_t) { RefuseCommand(Seq, "REMOTE HOST"); }

void TKermit::HandleKermitCommand(uint8_t Seq, uint8_t *, uint16_t) { RefuseCommand(Seq, "REMOTE KERMIT"); }

void TKermit::RefuseCommand(uint8_t Seq, std::string_view What)
{
    if (!ServerMode)
        return;
    if (!Sending)
        CheckType = kCheckSum;
    ReplyError(Seq, std::string(What) + kNotSupported, kCheckSum);
}

// Accepted whatever its number (a GET after a SEND comes with the number the
// peer's new transaction starts with). Only a server serves, one send at a
// time: an 'R' outside ServerMode, a repeat while the send it asked for is
// pending or running, and one while the File Already Exists question is
// open are ignored, so that no send ever runs inside another or inside a
// receive.
//
// A name with '*' or '?' that names no servable file itself is a pattern:
// every file it matches goes in one transaction, and one that matches
// nothing is refused like a missing file.
//
// A request that names no servable file as a whole but holds several words
// is an MGET: every file its names and patterns bring goes in the one
// transaction, each once. As C-Kermit serves an MGET, a name that brings
// nothing is passed over (the user here is told); only a request of which
// no name brings a file is refused.
void TKermit::HandleReceiveInit(uint8_t Seq, uint8_t *Data, uint16_t Len)
{
    if (!ServerMode || PlainReceive || ServingSend || InDialog)
        return;
    CheckType = kCheckSum;
    const std::string Name = DecodeName(Data, Len);
    std::string Why;
    std::vector<std::string> Paths = FilesNamed(Name, Why);
    const std::vector<std::string> Words = RequestWords(Name);
    if (Paths.empty() && !Words.empty() && Words != std::vector<std::string>{Name}) {
        TRequested Brought = FilesOfWords(Words);
        Paths = std::move(Brought.Paths);
        Why = std::move(Brought.Why);
        if (!Paths.empty())
            for (const std::string &Text : Brought.Passed)
                Notice(Text + "; not served");
    }
    if (Paths.empty()) {
        ReplyError(Seq, CutName(Name, 64) + ": " + Why);
        return;
    }
    // The send runs to its end here, inside the dispatcher: the peer's
    // replies reach it through nested dispatch.
    ServingSend = true;
    ServeFiles(Paths);
}

// A server stopped meanwhile (Abort, Finish) sends nothing more.
void TKermit::ServeFiles(const std::vector<std::string> &Paths)
{
    const ScopeExit Clear{[this] { ServingSend = false; }};
    if (!Aborted)
        SendFiles(Paths);
}

} // namespace nuxkerm
