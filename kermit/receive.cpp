// Receiving files: the handlers of a transfer that the peer drives, from its
// Send-Init to its Break. Serving the peer's commands is in serve.cpp.
#include <algorithm>

#include "files/file_owner.h"
#include "files/files.h"
#include "files/listing.h"
#include "files/received_file.h"
#include "kermit/chars.h"
#include "kermit/check.h"
#include "kermit/error_text.h"
#include "kermit/frame.h"
#include "kermit/kermit.h"
#include "kermit/names.h"
#include "kermit/scope_exit.h"

namespace nuxkerm {

namespace {

// A file that cannot be created is tried again on each repeated 'F'; the
// third failure in a row is told to the peer, whose retries would otherwise
// go on for as long as the cause (a read-only directory) stays.
constexpr uint8_t kMaxCreateFailures = 3;

} // namespace

bool TKermit::DispatchReceiving(uint8_t Seq, char Type, uint8_t *Data, uint16_t Len)
{
    switch (Type) {
    case 'S': HandleSendInit(Seq, Data, Len); return true;
    case 'I': HandleInitInfo(Seq, Data, Len); return true;
    case 'F': HandleFileHeader(Seq, Data, Len); return true;
    case 'D': HandleData(Seq, Data, Len); return true;
    case 'Z': HandleEof(Seq, Data, Len); return true;
    case 'B': HandleBreak(Seq, Data, Len); return true;
    case 'G': HandleGeneric(Seq, Data, Len); return true;
    case 'R': HandleReceiveInit(Seq, Data, Len); return true;
    default: return false;
    }
}

void TKermit::HandleSendInit(uint8_t Seq, uint8_t *Data, uint16_t Len)
{
    if (InDialog)
        return;
    ExpectSeq = NextSeq(Seq);
    EndIncomplete("the sender started again");
    RecvError.clear();
    AnswerInit(Seq, Data, Len, true);
}

void TKermit::HandleInitInfo(uint8_t Seq, uint8_t *Data, uint16_t Len) { AnswerInit(Seq, Data, Len, false); }

// The reply names the block check agreed and goes with type 1, as the
// peer's Send-Init came; the agreement holds from the peer's next packet
// on. An Init-Info agrees on type 1: the command that follows it starts a
// transaction of its own, which has its own Send-Init.
void TKermit::AnswerInit(uint8_t Seq, uint8_t *Data, uint16_t Len, bool StartsTransfer)
{
    DecodeOffer(Data, static_cast<uint8_t>(Len));
    const uint8_t Check = StartsTransfer ? CheckToAnswer() : kCheckSum;
    std::array<uint8_t, kSendInitSize> Reply;
    const uint16_t ReplyLen = EncodeAnswer(Reply.data(), Check);
    SendPacket(Seq, 'Y', Reply.data(), ReplyLen, kCheckSum);
    // A sender of ours waiting for a reply gives way: the peer's transfer
    // goes ahead. So does one whose reply came in the same read right before
    // a Send-Init (the peer acknowledged our Break and began its own
    // transfer at once): the peer's next packets come under what this reply
    // agreed, and our send, which ends there, must not reset the check
    // behind it. A send that goes on past an Init-Info (which starts no
    // transfer) keeps framing its packets under its own check.
    if (State == TKermitState::ksWaiting || (Sending && StartsTransfer)) {
        if (State == TKermitState::ksWaiting)
            State = TKermitState::ksStopped;
        PeerTookOver = Sending;
        CheckType = Check;
    } else if (!Sending) {
        CheckType = Check;
    }
    // A Send-Init starts a transaction, and its window; an Init-Info's
    // command is a transaction of its own, which has its own Send-Init.
    if (StartsTransfer && (!Sending || PeerTookOver)) {
        Window = AgreedWindow();
        AgreePrefixing();
        FHeld.Reset(Window, kPacketBufSize);
    }
}

// A name travels encoded like any data field (a '#' in it arrives as "##"),
// so it is decoded with the peer's prefixes, up to its first zero byte. The
// first decode buffer holds more than any usable name, so what repeat
// counts expand beyond it is not looked at.
std::string TKermit::DecodeName(const uint8_t *Data, uint16_t Len) const
{
    std::array<uint8_t, kDecodeBufSize> Plain;
    TDecodeCursor Cursor;
    const uint16_t N = DecodeData(Data, Len, Cursor, Plain.data(), static_cast<uint16_t>(Plain.size()));
    const auto *Begin = Plain.data();
    const auto *End = std::find(Begin, Begin + N, uint8_t{0});
    return std::string(reinterpret_cast<const char *>(Begin), static_cast<std::size_t>(End - Begin));
}

// Where a received file goes and what happens to a file already there.
// Shown is the name it is announced under (the free name it is expected
// to take, when it takes one); Skip refuses the file.
struct TKermit::TPlacement {
    std::string Name;
    files::ExistingFile Existing = files::ExistingFile::TakeFree;
    unsigned FirstFree = 0;
    std::string Shown = Name;
    bool Skip = false;
};

// The one decision on a received name that is taken. A person is asked
// unless the user chose an answer beforehand; with nobody to ask, the
// dialog's own second answer holds: the file goes under the first free
// NAME.~N~ and the old one is neither moved nor written. A name that is
// free now takes a free name too should a file appear under it before the
// 'Z', so that nothing is displaced that nobody decided on (with Backup
// chosen, what appeared is kept as NAME.~N~). The log, the
// lock file and the device are never a received file's name, nor is a
// directory (the file goes beside it).
TKermit::TPlacement TKermit::PlaceReceived(const std::string &Name)
{
    if (IsProtected(Name) || files::IsDirectory(Name))
        return Placed(Name, TCollision::Rename);
    if (!files::FileExists(Name))
        return {Name, Collision == TCollision::Backup ? files::ExistingFile::KeepOld : files::ExistingFile::TakeFree};
    if (Collision != TCollision::Ask)
        return Placed(Name, Collision);
    return AskWhereToPlace(Name);
}

// Another user's file in a sticky folder can be neither replaced nor moved
// aside: the received one goes beside it.
TKermit::TPlacement TKermit::Placed(const std::string &Name, TCollision Choice)
{
    if ((Choice == TCollision::Overwrite || Choice == TCollision::Backup) && files::PinnedByItsOwner(Name))
        Choice = TCollision::Rename;
    switch (Choice) {
    case TCollision::Overwrite: return {Name, files::ExistingFile::Replace};
    case TCollision::Backup: return {Name, files::ExistingFile::KeepOld};
    case TCollision::Skip: return {.Name = Name, .Skip = true};
    case TCollision::Ask:
    case TCollision::Rename: break;
    }
    return {Name, files::ExistingFile::TakeFree, 1, FreeAlternativeName(Name)};
}

bool TKermit::IsProtected(const std::string &Name) const
{
    return std::any_of(ProtectedNames.begin(), ProtectedNames.end(),
                       [&Name](const std::string &P) { return files::SameLocation(Name, P); });
}

TKermit::TPlacement TKermit::AskWhereToPlace(const std::string &Name)
{
    if (!OverwriteQuestion)
        return Placed(Name, TCollision::Rename);
    InDialog = true;
    const ScopeExit Clear{[this] { InDialog = false; }};
    const std::unique_ptr<TOverwriteQuestion> Question = OverwriteQuestion();
    if (!Question)
        return Placed(Name, TCollision::Rename);
    Question->SetFileName(Name);
    Question->SetNewName(Name);
    Question->ShowModal();
    if (const std::optional<TCollision> Choice = Question->GetChoice())
        return Placed(Name, *Choice == TCollision::Ask ? TCollision::Rename : *Choice);
    if (Question->GetOverwrite())
        return Placed(Name, TCollision::Overwrite);
    // A typed name is the user's choice and replaces what it names; an empty
    // answer stores the file beside the old one, under a free name.
    const std::string Typed = Question->GetNewName();
    if (Typed.substr(0, Typed.find('\0')).empty())
        return Placed(Name, TCollision::Rename);
    const std::string Chosen = TypedSaveAsName(Typed, Name);
    return {Chosen, files::ExistingFile::Replace, 0, Chosen};
}

void TKermit::Notice(const std::string &Text)
{
    if (OnNotice)
        OnNotice(this, Text);
}

void TKermit::ReportOutcome(TFileOutcome Outcome)
{
    if (OnOutcome)
        OnOutcome(this, Outcome);
}

// The file being received ends before its 'Z': it is kept apart under a
// name that says so, never under the name a complete file would have, and
// its report names it there. One that could not be kept apart stays under
// its hidden name, which the report gives instead.
void TKermit::EndIncomplete(std::string_view Why, TFileResult Result, std::string Reason)
{
    if (!RecvStream)
        return;
    const std::string Name = RecvStream->Path();
    const bool HeldData = RecvStream->HoldsData();
    const std::string Kept = RecvStream->KeepIncomplete();
    RecvStream.reset();
    IncompleteKeptAs = Kept;
    // A file that holds no data is not kept: a peer sending header after
    // header would otherwise fill the folder with empty files.
    if (!HeldData)
        Notice(Name + " incomplete (" + std::string(Why) + "), nothing kept: it held no data");
    else
        Notice(Name + " incomplete (" + std::string(Why) + "), " +
               (Kept.empty() ? "not kept: " + files::NoFreeNameReason(Name + ".part") : "kept as " + Kept));
    const std::size_t Slash = Name.find_last_of('/');
    const std::string Dir = Slash == std::string::npos ? std::string() : Name.substr(0, Slash + 1);
    // A write that failed may have left part of its bytes: the file says
    // what it holds. Nothing kept, the name it was to take stands.
    const std::string Where = Kept.empty() ? Name : Dir + Kept;
    const std::optional<files::FileFacts> Facts =
        Kept.empty() ? std::nullopt : files::Facts(Where);
    ReportOutcome({.Direction = TFileDirection::Received,
                   .LineName = RecvLineName,
                   .LocalName = Where,
                   .Bytes = Facts ? Facts->Size : StoredBytes,
                   .Result = Result,
                   .Reason = Reason.empty() ? std::string(Why) : std::move(Reason)});
}

void TKermit::GiveUpReceiving(const std::string &Why)
{
    if (!RecvStream)
        return;
    EndIncomplete(Why);
    RecvError = Why;
}

void TKermit::HandleFileHeader(uint8_t Seq, uint8_t *Data, uint16_t Len)
{
    if (InDialog)
        return;
    EndIncomplete("another file began");
    RecvError.clear();
    RecvAttributes = {};
    FileLength.reset();
    TextLines = {};
    SkippingFile = false;
    RecvLineName = DecodeName(Data, Len);
    StoredBytes = 0;

    std::string Name = SafeReceivedName(StoredCase(RecvLineName));
    if (!AllowHidden && Name[0] == '.') {
        Notice(Name + ": a hidden name, stored as " + StoredVisible(Name));
        Name = StoredVisible(Name);
    }
    TPlacement Place = PlaceReceived(Name);
    // Abort (the user's, or the peer's Finish) came while the question was
    // open: the transfer is over, and nothing is created for it.
    if (Aborted)
        return;
    if (Place.Shown.empty() || Place.Skip) {
        const std::string Why = Place.Skip ? "the name is taken: skipped" : files::NoFreeNameReason(Name);
        Notice(Name + ": " + Why);
        ReportOutcome({.Direction = TFileDirection::Received,
                       .LineName = RecvLineName,
                       .LocalName = {},
                       .Bytes = 0,
                       .Result = Place.Skip ? TFileResult::Refused : TFileResult::Failed,
                       .Reason = Why});
    }
    if (Place.Shown.empty()) {
        RecvError = ErrorText(files::FileError(Name, files::NoFreeNameReason(Name)));
        ReplyError(Seq, RecvError);
        return;
    }
    if (Place.Skip) {
        SkippingFile = true;
        SendPacket(Seq, 'Y', nullptr, 0);
        ExpectSeq = NextSeq(Seq);
        return;
    }
    try {
        RecvStream = std::make_unique<files::ReceivedFile>(Place.Name);
    } catch (const files::FileError &E) {
        if (++CreateFailures >= kMaxCreateFailures) {
            CreateFailures = 0;
            ReplyError(Seq, ErrorText(E));
            ReportOutcome({.Direction = TFileDirection::Received,
                           .LineName = RecvLineName,
                           .LocalName = {},
                           .Bytes = 0,
                           .Result = TFileResult::Failed,
                           .Reason = E.Reason()});
        }
        throw;
    }
    RecvExisting = Place.Existing;
    RecvFirstFree = Place.FirstFree;
    CreateFailures = 0;
    ByteCount = 0;
    SendPacket(Seq, 'Y', nullptr, 0);
    ExpectSeq = NextSeq(Seq);
    if (OnFileName)
        OnFileName(this, Place.Shown);
    if (OnProgress)
        OnProgress(this, 0);
}

// A write that fails is not acknowledged: the peer is told why and stops,
// instead of taking a broken file for a received one. The part already
// written is kept as an incomplete file; the local user learns of it
// through the exception too.
void TKermit::FailReceive(uint8_t Seq, const files::FileError &E)
{
    EndIncomplete(E.Reason());
    RecvError = ErrorText(E);
    ReplyError(Seq, RecvError);
}

void TKermit::WriteReceived(uint8_t Seq, const uint8_t *Data, uint16_t Len)
{
    if (!RecvStream || Len == 0)
        return;
    try {
        RecvStream->Write(Data, Len);
        StoredBytes += Len;
    } catch (const files::FileError &E) {
        FailReceive(Seq, E);
        throw;
    }
}

// A file the sender calls text goes to the disk with LF line ends; any
// other as it comes.
void TKermit::StoreReceived(uint8_t Seq, const uint8_t *Data, uint16_t Len)
{
    if (!RecvAttributes.Text.value_or(false)) {
        WriteReceived(Seq, Data, Len);
        return;
    }
    std::array<uint8_t, kDecodeBufSize + 1> Lines;
    const std::size_t N = TextLines.Convert(Data, std::min<std::size_t>(Len, kDecodeBufSize), Lines.data());
    WriteReceived(Seq, Lines.data(), static_cast<uint16_t>(N));
}

// The sender's attributes of the file just announced. The length decides at
// once whether the file can fit in the folder: one that cannot is refused
// through the acknowledgement ("N" and the tag of the length), and its
// sender then gives it up with a discarding end of file; nothing of it is
// kept. The type decides how the data is stored, the date is set on the
// complete file. Attributes of other kinds are not looked at.
void TKermit::HandleAttributes(uint8_t Seq, uint8_t *Data, uint16_t Len)
{
    if (!RecvError.empty()) {
        ReplyError(Seq, RecvError);
        return;
    }
    RecvAttributes = ParseAttributes(std::string_view(reinterpret_cast<const char *>(Data), Len));
    FileLength = RecvAttributes.Length;
    if (SkippingFile) {
        const uint8_t Reply[] = {'N'};
        SendPacket(Seq, 'Y', Reply, sizeof Reply);
        ExpectSeq = NextSeq(Seq);
        return;
    }
    const std::string Refusal = RefusalOf(RecvAttributes);
    if (Refusal.empty()) {
        SendPacket(Seq, 'Y', nullptr, 0);
    } else {
        Notice(RecvStream->Path() + " refused: " + Refusal);
        RecvStream->Discard();
        RecvStream.reset();
        ReportOutcome({.Direction = TFileDirection::Received,
                       .LineName = RecvLineName,
                       .LocalName = {},
                       .Bytes = 0,
                       .Result = TFileResult::Refused,
                       .Reason = Refusal});
        const uint8_t Reply[] = {'N', static_cast<uint8_t>(RecvAttributes.LengthTag)};
        SendPacket(Seq, 'Y', Reply, sizeof Reply);
    }
    ExpectSeq = NextSeq(Seq);
}

// Why the file the attributes describe cannot be stored, or empty. Room
// that cannot be measured refuses nothing.
std::string TKermit::RefusalOf(const TFileAttributes &A) const
{
    if (!RecvStream || !A.Length)
        return {};
    const std::string Dir = files::DirectoryPart(RecvStream->Path());
    const std::optional<std::uint64_t> Free = files::FreeSpace(Dir);
    if (!Free || *A.Length <= *Free)
        return {};
    return std::to_string(*A.Length) + " bytes do not fit in the " + std::to_string(*Free) + " bytes free in " + Dir;
}

void TKermit::HandleData(uint8_t Seq, uint8_t *Data, uint16_t Len)
{
    if (!RecvError.empty()) {
        ReplyError(Seq, RecvError);
        return;
    }
    // With repeat counts a field can decode to more than the buffer holds;
    // it is then decoded and written one buffer at a time.
    std::array<uint8_t, kDecodeBufSize> Plain;
    TDecodeCursor Cursor;
    uint32_t Decoded = 0;
    while (!Cursor.AtEnd(Len)) {
        const uint16_t N = DecodeData(Data, Len, Cursor, Plain.data(), static_cast<uint16_t>(Plain.size()));
        if (N == 0)
            break;
        StoreReceived(Seq, Plain.data(), N);
        Decoded += N;
    }
    // "X" in the acknowledgement asks the sender to stop the file it sends.
    static constexpr uint8_t StopFile[] = {'X'};
    if (SkippingFile)
        SendPacket(Seq, 'Y', StopFile, sizeof StopFile);
    else
        SendPacket(Seq, 'Y', nullptr, 0);
    // The count is 32 bits and wraps past 2 GiB, as a count of that width
    // does, rather than overflow.
    ByteCount = static_cast<int32_t>(static_cast<uint32_t>(ByteCount) + Decoded);
    ExpectSeq = NextSeq(Seq);
    if (OnProgress)
        OnProgress(this, ByteCount);
}

// A 'Z' whose data field is "D" tells that the sender gave the file up: it
// is kept as incomplete. Otherwise the file is closed, with its error
// reported, so that a failure the file system gives only at the close is
// not acknowledged as a complete file, and takes its name.
void TKermit::HandleEof(uint8_t Seq, uint8_t *Data, uint16_t Len)
{
    if (!RecvError.empty()) {
        ReplyError(Seq, RecvError);
        return;
    }
    if (Len > 0 && Data[0] == 'D')
        EndIncomplete("the sender discarded it", TFileResult::Discarded);
    else if (RecvStream) {
        uint8_t Cr = 0;
        if (TextLines.Finish(&Cr) > 0)
            WriteReceived(Seq, &Cr, 1);
        CompleteReceived(Seq);
    }
    SendPacket(Seq, 'Y', nullptr, 0);
    ExpectSeq = NextSeq(Seq);
}

void TKermit::CompleteReceived(uint8_t Seq)
{
    // The date goes on the open file, before it has a name that someone
    // could swap for a link.
    const bool Dated = !RecvAttributes.Modified || RecvStream->SetModified(*RecvAttributes.Modified);
    files::CompletedFile Done;
    try {
        Done = RecvStream->Complete(RecvExisting, RecvFirstFree);
    } catch (const files::FileError &E) {
        FailReceive(Seq, E);
        throw;
    }
    const std::string Name = RecvStream->Path();
    const std::string Dir = files::DirectoryPart(Name);
    StoredAs = Dir == "." ? Done.StoredAs : Dir + "/" + Done.StoredAs;
    RecvStream.reset();
    ReportOutcome({.Direction = TFileDirection::Received,
                   .LineName = RecvLineName,
                   .LocalName = StoredAs,
                   .Bytes = StoredBytes,
                   .Result = TFileResult::Done,
                   .Reason = {}});
    if (!Dated)
        Notice(Name + ": the sender's date could not be set");
    if (!Done.OldKeptAs.empty())
        Notice(Name + " existed: kept the old file as " + Done.OldKeptAs);
    if (StoredAs != Name)
        Notice(Name + " existed: stored the new file as " + StoredAs);
}

void TKermit::HandleBreak(uint8_t Seq, uint8_t *, uint16_t)
{
    EndIncomplete("the transaction ended without its end of file");
    SkippingFile = false;
    SendPacket(Seq, 'Y', nullptr, 0);
    RecvError.clear();
    if (!ServerMode) {
        Abort();
    } else if (PlainReceive) {
        // The sender's transaction is over, and with it the receive: nothing
        // more is sent, the Break's ACK is the last word.
        PeerEnded = true;
        Aborted = true;
        if (OnClose)
            OnClose(this);
    }
}

void TKermit::ReplyError(uint8_t Seq, std::string_view Text) { ReplyError(Seq, Text, CheckType); }

void TKermit::ReplyError(uint8_t Seq, std::string_view Text, uint8_t Check)
{
    std::array<uint8_t, kSendBufSize> Buffer;
    uint8_t *Data = Buffer.data();
    uint16_t Len = 0;
    // Error texts go in an ordinary packet, which every peer reads.
    EncodeText(Seq, 'E', Text, std::min(ComputeMaxData(), MaxShortField()), Data, Len);
    SendPacket(Seq, 'E', Data, Len, Check);
}

} // namespace nuxkerm
