// Sending one file as a complete transaction, and the generic Finish command.
#include <algorithm>

#include "app/clock.h"
#include "files/files.h"
#include "files/listing.h"
#include "kermit/attributes.h"
#include "kermit/chars.h"
#include "kermit/check.h"
#include "kermit/error_text.h"
#include "kermit/frame.h"
#include "kermit/kermit.h"
#include "kermit/scope_exit.h"
#include "serial/serivo.h"

namespace nuxkerm {

namespace {

constexpr uint32_t kEndPauseMs = 1000;
// The fewest data places a field gets, whatever the peer announced: enough
// for any encoded byte, so the data phase always moves on.
constexpr int kMinData = 10;
// Stale acknowledgements waited through for one sending of a packet: one
// for each earlier copy of the packet before is the most a sound peer
// sends, and a flood of them must not hold the resend off for ever.
constexpr int kMaxStaleAcks = 3;
// A GET asked this often without an answer is given up.
constexpr int kGetTries = 5;

using State_ = TKermitState;

} // namespace

// The peer's lengths and pad count come without any range check; they are
// brought into the send buffer and, with the pad run, into the frame buffer.
// A MAXL above 94 cannot be meant for an ordinary packet and is taken as 94,
// so it never turns on long packets the peer did not offer.
// A check longer than one character takes its extra places from the field.
uint16_t TKermit::ComputeMaxData() const
{
    using namespace frame;
    const int Pads = RemoteParams.PadCount;
    // What LEN counts beside the field, and what the frame holds beside it.
    const int AroundField = kSeqAndType + CheckLength(CheckType);
    const int FrameRoom = static_cast<int>(kFrameBufSize) - kOverhead - CheckLength(CheckType) - Pads;
    int Max = (RemoteParams.LongMaxLen != 0 && LongPackets)
                  ? RemoteParams.LongMaxLen - Pads - kLongHeader - AroundField
                  : std::min<int>(RemoteParams.MaxLen, kMaxLen) - Pads - AroundField;
    Max = std::min({Max, static_cast<int>(kSendBufSize), FrameRoom});
    return static_cast<uint16_t>(std::max(Max, kMinData));
}

// One packet until it is acknowledged under its own number, or the transfer
// stops. In the data phase a NAK for the next packet counts as the ACK. The
// peer's 'E' stops it too: the peer has given the transaction up and exits,
// and a packet sent again would wait for an answer for ever.
//
// One more acknowledgement of the packet before answers a resend of that
// packet, not this one; this one is not resent for it but waited for. Were
// it resent, the peer would answer both copies, the second answer would
// bring the next packet out twice in turn, and so on to the end of the file:
// every packet twice, three times after the next such mishap.
void TKermit::Exchange(char Type, const uint8_t *Data, uint16_t Len, bool DataPhase)
{
    const uint8_t Previous = static_cast<uint8_t>((SendSeq + 63) % 64);
    FExchangeSends = 0;
    for (;;) {
        SendPacket(SendSeq, Type, Data, Len);
        ++FExchangeSends;
        WaitReply();
        // With a window, answers to the window's packets sent more than once
        // may still come after it, ACKs and NAKs alike: none brings this
        // packet back. A NAK for this packet, or in the data phase for the
        // next one, is an answer to this one.
        const bool Windowed = Window > 1;
        auto Stale = [&] {
            if (State == State_::ksAck)
                return ReplySeq == Previous || (Windowed && ReplySeq != SendSeq);
            return Windowed && State == State_::ksNak && ReplySeq != SendSeq && ReplySeq != NextSeq(SendSeq);
        };
        for (int Waited = 0; Stale() && Waited < (Windowed ? 2 * kMaxWindow : kMaxStaleAcks); ++Waited)
            WaitReply();
        // The peer's own transfer has begun; a reply behind its Send-Init in
        // the same read does not bring ours back.
        if (PeerTookOver)
            State = State_::ksStopped;
        if (State == State_::ksError)
            State = State_::ksStopped;
        if (State == State_::ksAck && ReplySeq != SendSeq)
            State = State_::ksTimeout;
        if (DataPhase && State == State_::ksNak && ReplySeq == NextSeq(SendSeq))
            return;
        if (State == State_::ksAck || State == State_::ksStopped)
            return;
    }
}

// An 'E' packet that tells the peer why this side stops; no reply is awaited.
void TKermit::SendText(char Type, std::string_view Text)
{
    std::array<uint8_t, kSendBufSize> Buffer;
    uint8_t *Data = Buffer.data();
    uint16_t Len = 0;
    EncodeText(SendSeq, Type, Text, Data, Len);
    SendPacket(SendSeq, Type, Data, Len);
}

// A file that fails to read, or changes while it is read, does not pass for
// its end: the peer is told, the transfer stops with 0, and so does the
// user learn of it.
bool TKermit::NextDataField(uint8_t *Buffer, uint8_t *&Data, uint16_t &Len)
{
    Data = Buffer;
    try {
        EncodeData(SendSeq, Data, Len);
        return true;
    } catch (const files::FileError &E) {
        SendText('E', ErrorText(E));
        Notice(E.FileName() + ": " + E.Reason() + "; the send was stopped");
        SendFailure = E.Reason();
        return false;
    }
}

void TKermit::ReportSent(const std::string &Path, uint64_t Bytes, TFileResult Result, std::string Reason)
{
    ReportOutcome({.Direction = TFileDirection::Sent,
                   .LineName = files::FileNamePart(Path),
                   .LocalName = Path,
                   .Bytes = Bytes,
                   .Result = Result,
                   .Reason = std::move(Reason)});
}

std::pair<TFileResult, std::string> TKermit::StopCause() const
{
    if (!SendFailure.empty())
        return {TFileResult::Failed, SendFailure};
    if (LineGone)
        return {TFileResult::Failed, kLineHungUpText};
    if (!PeerError.empty())
        return {TFileResult::Failed, "the peer stopped: " + PeerError};
    if (PeerTookOver)
        return {TFileResult::Failed, "the peer started a transfer of its own"};
    return {TFileResult::Stopped, "the transfer was stopped"};
}

bool TKermit::SendFile(const std::string &Path) { return SendTransaction({Path}, nullptr); }

bool TKermit::SendFiles(const std::vector<std::string> &Paths) { return SendTransaction(Paths, nullptr); }

bool TKermit::SendTextReply(const std::string &Text) { return SendTransaction({}, &Text); }

// The Send-Init exchange goes with the one-character check; the check it
// agrees on holds from the first file header to the Break, and the next
// transaction (another file, the Finish) starts with type 1 again, unless
// the peer has started one of its own meanwhile under what it agreed.
bool TKermit::SendTransaction(const std::vector<std::string> &Paths, const std::string *Text)
{
    std::array<uint8_t, kSendBufSize> Buffer;
    const ScopeExit Done{[this] { EndSending(); }};
    if (!OpenTransaction(Buffer.data())) {
        // Nothing went: the first file is told as ended before its start.
        if (!Paths.empty())
            ReportUnsent(Paths.front());
        return false;
    }

    // A file the peer refuses is not sent, and the send does not count as
    // done; the next one goes all the same.
    bool AllSent = true;
    if (Text && SendOne(nullptr, Text, Buffer.data()) == TSent::Stopped)
        return false;
    for (const std::string &Path : Paths) {
        const TSent Result = SendOne(&Path, nullptr, Buffer.data());
        if (Result == TSent::Stopped)
            return false;
        AllSent = AllSent && Result == TSent::Sent;
    }
    CloseTransaction();
    return AllSent;
}

// The Send-Init exchange in Buffer (kSendBufSize bytes); false when the
// transfer stopped.
bool TKermit::OpenTransaction(uint8_t *Buffer)
{
    Aborted = false;
    const uint16_t InitLen = EncodeParams(Buffer);
    RemoteParams = LocalParams;
    BinQuote = 0;
    SendSeq = 0;
    CheckType = kCheckSum;
    Sending = true;
    PeerTookOver = false;
    PeerError.clear();
    SendFailure.clear();
    Window = 1;
    AgreePrefixing();
    Exchange('S', Buffer, InitLen);
    if (State == State_::ksStopped)
        return false;
    DecodeParams(AckData.data(), static_cast<uint8_t>(AckLen));
    CheckType = AgreedCheck();
    Window = AgreedWindow();
    AgreePrefixing();
    SendSeq = NextSeq(SendSeq);
    FSizer.Reset(ComputeMaxData());
    return true;
}

// An abort now changes nothing: the files are complete at the peer.
void TKermit::CloseTransaction()
{
    Exchange('B', nullptr, 0);
    app::Pause(kEndPauseMs);
}

void TKermit::EndSending()
{
    Sending = false;
    if (!PeerTookOver) {
        CheckType = kCheckSum;
        Window = 1;
        AgreePrefixing();
    }
}

// A file that never started: the transfer stopped before it.
void TKermit::ReportUnsent(const std::string &Path)
{
    auto [Result, Why] = StopCause();
    ReportSent(Path, 0, Result, std::move(Why));
}

// The file's type, date and length, when both sides take attributes. A
// refusal (no room at the peer, say) is answered with an end-of-file that
// asks the peer to discard what it has of the file.
TKermit::TSent TKermit::SendAttributes(const std::string &Path, std::string &Refusal)
{
    if (!AgreedAttributes())
        return TSent::Sent;
    TFileAttributes A;
    // Files go as they are, byte for byte: binary.
    A.Text = false;
    A.System = std::string(kOwnSystemId);
    if (const auto Facts = files::Facts(Path)) {
        A.Length = Facts->Size;
        A.Modified = Facts->Modified;
    }
    // The field goes as it is, without prefixes, as every Kermit reads it;
    // it is printable and short enough for an ordinary packet.
    const std::string Field = BuildAttributes(A);
    Exchange('A', reinterpret_cast<const uint8_t *>(Field.data()), static_cast<uint16_t>(Field.size()));
    if (State == State_::ksStopped)
        return TSent::Stopped;
    SendSeq = NextSeq(SendSeq);
    const std::string Reply(reinterpret_cast<const char *>(AckData.data()), AckLen);
    if (!AttributesRefused(Reply))
        return TSent::Sent;
    Refusal = "refused by the peer (" + Reply + ")";
    Notice(files::FileNamePart(Path) + " " + Refusal);
    static constexpr uint8_t Discard[] = {'D'};
    Exchange('Z', Discard, sizeof Discard);
    if (State == State_::ksStopped)
        return TSent::Stopped;
    SendSeq = NextSeq(SendSeq);
    return TSent::Refused;
}

// A file served to the peer is read through no link of another user.
void TKermit::OpenSendStream(const std::string &Path)
{
    SendStream =
        std::make_unique<files::ReadStream>(Path, ServingSend ? files::Links::OwnOnly : files::Links::Any);
}

// One file (Path) or text (Text), and a file's report of how it ended. A
// file that cannot be opened is told of and passed over before its header
// goes out when OpenFirst is set (the transaction goes on without it).
TKermit::TSent TKermit::SendOne(const std::string *Path, const std::string *Text, uint8_t *Buffer, bool OpenFirst)
{
    uint64_t Acked = 0;
    std::string Refusal;
    TSent Result = TSent::Stopped;
    if (Path && OpenFirst) {
        try {
            OpenSendStream(*Path);
        } catch (const files::FileError &E) {
            Notice(E.FileName() + ": " + E.Reason() + "; not sent");
            ReportSent(*Path, 0, TFileResult::Failed, E.Reason());
            return TSent::Refused;
        }
    }
    try {
        Result = SendBody(Path, Text, Buffer, Acked, Refusal);
    } catch (const files::FileError &E) {
        if (Path)
            ReportSent(*Path, Acked, TFileResult::Failed, E.Reason());
        throw;
    }
    if (!Path)
        return Result;
    if (Result == TSent::Sent) {
        ReportSent(*Path, Acked, TFileResult::Done, {});
    } else if (Result == TSent::Refused) {
        ReportSent(*Path, 0, TFileResult::Refused, Refusal);
    } else {
        auto [Why, Reason] = StopCause();
        ReportSent(*Path, Acked, Why, std::move(Reason));
    }
    return Result;
}

// One file (Path) or text (Text) from its header to its end-of-file, in
// Buffer (kSendBufSize bytes), counting in Acked the bytes the peer has
// acknowledged. A text goes under a text header, which the peer shows
// instead of storing.
// A link slower than the port (a modem or radio link behind it) holds a
// long packet longer than a peer that goes by the port's speed waits for
// one: its timer runs out while the packet is still crossing, it drops what
// has come and NAKs, and the packet never arrives whole. Once the reply
// timer has seen the link come at under two thirds of the port's pace, data
// fields are kept short enough to cross within four fifths of the wait this
// side asked the peer for (its Send-Init's timeout), and never below the
// sizer's floor. On a line at the port's speed nothing changes.
uint16_t TKermit::FitLinkPace(uint16_t Limit) const
{
    const uint64_t Port = Comm ? Comm->CharacterMicros() : 0;
    if (Port == 0)
        return Limit;
    const uint64_t Link = FReplyTimer.CharMicros(Port);
    if (Link * 2 < Port * 3)
        return Limit;
    const uint64_t WaitMicros = uint64_t{LocalParams.Timeout} * 1'000'000u * 4 / 5;
    const uint64_t Framing = frame::kOverhead + frame::kLongHeader + CheckLength(CheckType);
    const uint64_t Chars = WaitMicros / Link;
    const uint64_t Fit = std::max<uint64_t>(Chars > Framing ? Chars - Framing : 0, TPacketSizer::kFloor);
    return static_cast<uint16_t>(std::min<uint64_t>(Limit, Fit));
}

TKermit::TSent TKermit::SendBody(const std::string *Path, const std::string *Text, uint8_t *Buffer, uint64_t &Acked,
                                 std::string &Refusal)
{
    struct CloseOnExit {
        TKermit &K;
        ~CloseOnExit()
        {
            K.SendStream.reset();
            K.ReplyText.clear();
        }
    } Closer{*this};
    const std::string Name = Path ? files::FileNamePart(*Path) : std::string();
    FileLength.reset();
    if (Path) {
        if (const auto Facts = files::Facts(*Path))
            FileLength = Facts->Size;
    } else {
        FileLength = Text->size();
    }
    if (Path && OnFileName)
        OnFileName(this, Name);
    // The name travels encoded like any data field, so that a '#' or an
    // 8-bit byte in it reaches the peer as it is, and within the peer's
    // packet length (a long packet when the peer takes those).
    MaxData = ComputeMaxData();
    const char Header = Path ? 'F' : 'X';
    uint8_t *Data = Buffer;
    uint16_t Len = 0;
    EncodeText(SendSeq, Header, Name, Data, Len);
    Exchange(Header, Data, Len);
    if (State == State_::ksStopped)
        return TSent::Stopped;
    SendSeq = NextSeq(SendSeq);
    if (Path) {
        if (const TSent Result = SendAttributes(*Path, Refusal); Result != TSent::Sent)
            return Result;
    }

    FileBuf.Count = 0;
    FileBuf.Pos = 0;
    if (Path) {
        try {
            if (!SendStream)
                OpenSendStream(*Path);
        } catch (const files::FileError &E) {
            SendText('E', ErrorText(E));
            throw;
        }
    } else {
        ReplyText = *Text;
        ReplyPos = 0;
    }
    ByteCount = 0;

    // A packet sent again is not made shorter (the peer may hold it already,
    // its answer lost); the ones after it are.
    FSizer.SetCeiling(MaxData);
    MaxData = FitLinkPace(FSizer.Limit());
    // The count is 32 bits and wraps; each field's share of it does not.
    auto Read = static_cast<uint32_t>(ByteCount);
    if (Window > 1) {
        if (const TSent Result = SendDataWindowed(Acked); Result != TSent::Sent)
            return Result;
        Len = 0;
    } else if (!NextDataField(Buffer, Data, Len)) {
        return TSent::Stopped;
    }
    while (Len > 0) {
        Exchange('D', Data, Len, true);
        FSizer.Answered(FExchangeSends == 1);
        MaxData = FitLinkPace(FSizer.Limit());
        if (State == State_::ksStopped) {
            if (Aborted && !LineGone) {
                AwaitAnswerBeforeError();
                SendText('E', "Aborted");
            }
            return TSent::Stopped;
        }
        Acked += static_cast<uint32_t>(ByteCount) - Read;
        Read = static_cast<uint32_t>(ByteCount);
        if (OnProgress)
            OnProgress(this, ByteCount);
        SendSeq = NextSeq(SendSeq);
        if (!NextDataField(Buffer, Data, Len))
            return TSent::Stopped;
    }

    Exchange('Z', nullptr, 0);
    if (State == State_::ksStopped)
        return TSent::Stopped;
    SendSeq = NextSeq(SendSeq);
    return TSent::Sent;
}

void TKermit::Finish()
{
    if (Aborted)
        return;
    const std::optional<bool> Server = PeerIsServer();
    if (Server == false)
        return;
    static constexpr uint8_t Command[] = {'F'};
    // A peer that answers with an 'E' will not take the command however
    // often it comes. One that never said what it is and does not answer
    // in time is taken for a plain receiver, which has gone with its files.
    do {
        SendPacket(0, 'G', Command, sizeof Command);
        WaitReply();
        if (!Server && State == State_::ksTimeout)
            return;
    } while (State != State_::ksAck && State != State_::ksStopped && State != State_::ksError);
}

bool TKermit::RequestFiles(const std::string &Name)
{
    Aborted = false;
    PeerError.clear();
    // A transaction of its own: number 0, type 1, an ordinary packet.
    CheckType = kCheckSum;
    std::array<uint8_t, kSendBufSize> Buffer;
    uint8_t *Data = Buffer.data();
    uint16_t Len = 0;
    EncodeText(0, 'R', Name, std::min(ComputeMaxData(), MaxShortField()), Data, Len);
    for (int Try = 0; Try < kGetTries; ++Try) {
        SendPacket(0, 'R', Data, Len, kCheckSum);
        WaitReply();
        // The server's Send-Init has been answered: its send is under way.
        if (State == State_::ksStopped)
            return !Aborted;
        if (State == State_::ksError)
            return false;
    }
    PeerError = "no answer from the server";
    return false;
}

} // namespace nuxkerm
