/*
 * Builds the record of a file as it starts and derives from it the start line, the status figures
 * and a substitute outcome. The direction set at the start decides in each of these which of the
 * two names is used. Names are kept raw in the record and in the outcome, and are escaped only in
 * text meant for the terminal.
 */
#include "library/watched_file.h"

#include "app/clock.h"
#include "files/files.h"
#include "files/listing.h"
#include "files/name_text.h"

namespace nuxkerm::library {

namespace {

// The size the listing gives, as the face counts bytes.
std::optional<int64_t> FileSize(const std::string &Path)
{
    // A path without facts gives no size rather than zero, and SizeNote then leaves the brackets
    // out.
    if (const auto Facts = files::Facts(Path))
        return static_cast<int64_t>(Facts->Size);
    return std::nullopt;
}

std::string SizeNote(const TWatchedFile &F)
{
    return F.Size ? " (" + std::to_string(*F.Size) + " bytes)" : std::string();
}

} // namespace

TWatchedFile SendingFile(const std::string &Path)
{
    return {.Way = TWatchedFile::TWay::Send,
            .LineName = files::FileNamePart(Path),
            .LocalName = Path,
            .Size = FileSize(Path),
            .StartTick = app::GetTickCount()};
}

TWatchedFile ServerFile(bool Serving, const std::string &LineName, const std::string &Name)
{
    // A served file goes by Name on both sides, so LineName is ignored; a received one starts with
    // its size unknown.
    return {.Way = Serving ? TWatchedFile::TWay::Serve : TWatchedFile::TWay::Receive,
            .LineName = Serving ? Name : LineName,
            .LocalName = Name,
            .Size = Serving ? FileSize(Name) : std::nullopt,
            .StartTick = app::GetTickCount()};
}

std::string StartLine(const TWatchedFile &F)
{
    const std::string Local = files::EscapeForTerminal(F.LocalName);
    switch (F.Way) {
    case TWatchedFile::TWay::Send:
        return "Sending " + Local + SizeNote(F);
    case TWatchedFile::TWay::Serve:
        return "Serving " + Local + SizeNote(F);
    case TWatchedFile::TWay::Receive:
        break;
    }
    return "Receiving " + files::EscapeForTerminal(F.LineName) + (F.LineName != F.LocalName ? " as " + Local : std::string());
}

TFileFigures FiguresOf(const TWatchedFile &F, uint32_t QuietMs, uint16_t Retries)
{
    // The unsigned subtraction stays right when the tick count wraps: a start at 4294967000 and a
    // present tick of 704 give 1000 ms.
    return {.Name = files::EscapeForTerminal(F.Way == TWatchedFile::TWay::Receive ? F.LocalName : F.LineName),
            .Bytes = F.Bytes,
            .Size = F.Size,
            .ElapsedMs = app::GetTickCount() - F.StartTick,
            .WaitingMs = QuietMs,
            .Retries = Retries};
}

TFileOutcome UntoldOutcome(const TWatchedFile &F, bool Failure, const std::string &Why)
{
    const bool Received = F.Way == TWatchedFile::TWay::Receive;
    // A received file is reported with no local name, while a sent or served one keeps its path.
    return {.Direction = Received ? TFileDirection::Received : TFileDirection::Sent,
            .LineName = F.LineName,
            .LocalName = Received ? std::string() : F.LocalName,
            .Bytes = static_cast<uint64_t>(F.Bytes),
            .Result = Failure ? TFileResult::Failed : TFileResult::Stopped,
            .Reason = Why};
}

} // namespace nuxkerm::library
