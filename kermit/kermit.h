// TKermit: one side of a Kermit transfer over a TSerivo port. It holds both
// sides' parameters, the sequence counters, the read-ahead of the file being
// sent, the queue of received bytes and the transfer state, and reports to its
// owner through its events, each file's end among them (OnOutcome). Everything runs on the one application thread;
// dispatch is re-entrant through the message pump, and the flags Aborted,
// InDialog and RxBusy keep the nested paths apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kermit/arrival.h"
#include "kermit/attributes.h"
#include "kermit/byte_codes.h"
#include "kermit/control_prefix.h"
#include "kermit/frame.h"
#include "kermit/outcome.h"
#include "kermit/text_lines.h"
#include "kermit/overwrite_question.h"
#include "kermit/packet_size.h"
#include "kermit/reply_timer.h"
#include "kermit/window.h"

namespace nuxkerm {

class TSerivo;
namespace files {
class ReadStream;
class ReceivedFile;
class FileError;
enum class ExistingFile;
} // namespace files

// Buffer capacities. Every buffer the engine fills has one of these sizes, and
// nothing a peer sends may make the engine write past it.
inline constexpr std::size_t kReadBufSize = 1024;    // one Read of the port
inline constexpr std::size_t kFrameBufSize = 1025;   // one outgoing frame
inline constexpr std::size_t kPacketBufSize = 1026;  // a received data field
inline constexpr uint16_t kMaxPacketData = 1000;     // of which ReadPacket fills at most this
// One incoming frame as ReadPacket gathers it, from MARK to its check.
inline constexpr std::size_t kMaxFrameIn = frame::kMaxHead + kMaxPacketData + 3;
inline constexpr std::size_t kDecodeBufSize = 2048;  // decoded data of one field
inline constexpr std::size_t kSendBufSize = 1024;    // an outgoing data field
inline constexpr std::size_t kFileBufSize = 32768;   // file read-ahead: one read, one change check
inline constexpr std::size_t kAckDataSize = 20;      // what is kept of a 'Y' field
inline constexpr std::size_t kSendInitSize = 21;     // our Send-Init field, its longest

// What the user is told when the port reports that the line has gone.
inline constexpr const char *kLineHungUpText = "the line has hung up";
// The receive queue holds at most this many chunks (one read each, up to
// kReadBufSize bytes), and keeps the newest kKeptRxChunks when it is full.
inline constexpr std::size_t kMaxRxChunks = 2048;
inline constexpr std::size_t kKeptRxChunks = 1100;
static_assert(kKeptRxChunks > kMaxPacketData + 11, "the chunks kept must hold any frame taken");

// The bytes one Read of the port delivered. A negative count is the driver's
// report of a receive error, its absolute value the bytes delivered all the
// same; no count is taken beyond the read buffer.
constexpr uint16_t DeliveredCount(int16_t ReadResult)
{
    const int N = ReadResult < 0 ? -static_cast<int>(ReadResult) : ReadResult;
    return static_cast<uint16_t>(N < static_cast<int>(kReadBufSize) ? N : kReadBufSize);
}

// One side's protocol parameters.
struct TKermitParams {
    uint8_t MaxLen = 94;       // MAXL: longest ordinary packet (LEN value)
    uint8_t Timeout = 5;       // TIME, seconds
    uint8_t PadCount = 0;      // NPAD
    uint8_t PadChar = 0;       // PADC
    uint8_t Eol = 13;          // EOL
    uint8_t CtlQuote = '#';    // QCTL
    uint8_t RepeatPrefix = ' '; // REPT; ' ' is none
    uint16_t LongMaxLen = 990; // MAXLX1/MAXLX2; 0 in a peer's block: no long packets
    uint8_t CheckType = 1;     // CHKT: 1 (the sum), 2 (the 12-bit sum) or 3 (the CRC); any other is taken as 1
    bool Attributes = false;   // CAPAS: file attribute packets
    // CAPAS and WINDO: the sliding window's slots; 1 is stop-and-wait (no
    // windows offered).
    uint8_t Window = 1;

    bool operator==(const TKermitParams &) const = default;
};

enum class TKermitState : uint8_t {
    ksAck = 0,     // a 'Y' was dispatched
    ksNak = 1,     // a 'N' was dispatched, or a damaged packet seen
    ksError = 2,   // an 'E' was dispatched
    ksWaiting = 3, // WaitReply is waiting
    ksTimeout = 4, // no (fitting) answer in time
    ksStopped = 5, // the local transfer is over: Abort, the peer's 'E', or the peer started its own
};

// One read from the port, queued until parsed. Data holds Len bytes and a
// terminating zero; Pos is the next byte to hand out.
struct TRxChunk {
    std::unique_ptr<uint8_t[]> Data;
    uint16_t Len = 0;
    uint16_t Pos = 0;
};

// Read-ahead of the file being sent: Count bytes valid, Pos the next one.
struct TFileBuf {
    std::array<uint8_t, kFileBufSize> Data{};
    uint16_t Count = 0;
    uint16_t Pos = 0;
};

// Where a piecewise DecodeData stands in a data field: the input index, and
// the rest of a repeat run that did not fit the last output buffer.
struct TDecodeCursor {
    uint16_t Pos = 0;
    uint16_t RunLeft = 0;
    uint8_t RunByte = 0;
    bool AtEnd(uint16_t Len) const { return Pos >= Len && RunLeft == 0; }
};

class TKermit;
using TFileNameEvent = std::function<void(TKermit *Sender, const std::string &FileName)>;
using TProgressEvent = std::function<void(TKermit *Sender, int32_t Count)>;
using TCloseEvent = std::function<void(TKermit *Sender)>;
// Data is the field as received (not decoded), valid only during the call.
using TPacketEvent =
    std::function<void(TKermit *Sender, uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len)>;
// What became of a file, in words for the user: an old file kept under
// another name, an incomplete one kept apart, a send stopped because its
// file changed. Names in it are as stored, not escaped for a terminal.
using TNoticeEvent = std::function<void(TKermit *Sender, const std::string &Text)>;
// Where frames go when not to the port (tests, tracing).
using TFrameWriter = std::function<void(const uint8_t *Frame, uint16_t Len)>;

class TKermit {
public:
    TKermit();
    virtual ~TKermit();
    TKermit(const TKermit &) = delete;
    TKermit &operator=(const TKermit &) = delete;

    // --- object and parameters (kermit.cpp, params.cpp) ---
    // Binds to an opened port: enables its receive notification and installs
    // CommReceive as its OnReceive handler. Comm is not owned.
    void AttachComm(TSerivo *Comm);
    // Writes this side's Send-Init field into Data (at least kSendInitSize
    // bytes); returns its length, 6 or kSendInitSize. CHKT asks for
    // LocalParams' block check, or in a reply names the one agreed; QBIN asks
    // for 8th-bit prefixing with '&' when Comm's line cannot carry 8 bits.
    // Behind MAXLX2 come no checkpoints, what this side is (WHATAMI: files
    // in binary, names literal, a server when ServerMode) and its system
    // type, UNIX: a Kermit of a like system then sends names as they are and
    // files in binary.
    uint16_t EncodeParams(uint8_t *Data) const;
    uint16_t EncodeParams(uint8_t *Data, uint8_t Check) const;
    // The same offering Window slots (1: no windows): a reply to the peer's
    // Send-Init offers the window agreed, never more than the peer offered.
    uint16_t EncodeParams(uint8_t *Data, uint8_t Check, uint8_t Window) const;
    // The block check a Send-Init of ours and the peer's reply agree on: the
    // one asked for when the reply names it too, else 1.
    uint8_t AgreedCheck() const;
    // The block check that answers the peer's Send-Init: the one it asks for.
    uint8_t CheckToAnswer() const;
    // Whether file attribute packets go with each file: both offer them.
    bool AgreedAttributes() const;
    // What the peer's last Send-Init says of it, when it says: whether it is
    // a server (only a server takes a FINISH). Empty for a peer whose field
    // has no WHATAMI.
    std::optional<bool> PeerIsServer() const;
    // The window both sides offered: the smaller of the two, 1 when either
    // offers none.
    uint8_t AgreedWindow() const;
    // Takes the peer's parameters from its Send-Init field into RemoteParams,
    // and the 8th-bit prefix agreed with them into BinQuote.
    void DecodeParams(const uint8_t *Data, uint8_t Len);
    // The same for a peer's Send-Init that this side answers (init_answer.cpp):
    // the 8th-bit prefix is the one the peer names, if any.
    void DecodeOffer(const uint8_t *Data, uint8_t Len);
    // The reply to the Send-Init DecodeOffer took: EncodeParams under Check,
    // agreeing to no prefix and no capability the peer did not offer.
    uint16_t EncodeAnswer(uint8_t *Data, uint8_t Check) const;

    // --- framing (framing.cpp) ---
    // Frames one packet and writes it in one call. Data of more than 91 bytes
    // must start with the extended-length header (EncodeData builds it).
    void SendPacket(uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len);
    // The same under the given check rather than the one in force.
    void SendPacket(uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len, uint8_t Check);
    // The port's OnReceive handler: drains the port into RxQueue.
    void CommReceive(TSerivo *Sender);
    // Queues one read's worth of bytes as a chunk and, when the chunk holds a
    // carriage return, dispatches what the queue holds.
    void QueueChunk(const uint8_t *Bytes, uint16_t Len);
    void ClearQueue();
    // Takes the next complete packet with a correct block check out of the
    // queue. Data receives at most kMaxPacketData bytes.
    bool ReadPacket(uint8_t &Seq, char &Type, uint8_t *Data, uint16_t &Len);

    // --- data encoding (coding.cpp) ---
    // Decodes the data field Src[0..Len) from Cursor on into Dst, writing at
    // most Capacity (> 0) bytes; returns the count written. Call again with
    // the same cursor until Cursor.AtEnd(Len): no decoded byte is lost.
    uint16_t DecodeData(const uint8_t *Src, uint16_t Len, TDecodeCursor &Cursor, uint8_t *Dst,
                        uint16_t Capacity) const;
    // Fills the next 'D' field from the file being sent. Data (in/out) points
    // into a kSendBufSize buffer and moves on by 3 when a long-mode field ends
    // up short enough for an ordinary packet. Len 0: end of the file.
    // Throws files::FileError when the file cannot be read.
    void EncodeData(uint8_t Seq, uint8_t *&Data, uint16_t &Len);
    // The same for a short text (a file name, an error message) in a packet
    // of the given type; what does not fit MaxData is cut off.
    void EncodeText(uint8_t Seq, char Type, std::string_view Text, uint8_t *&Data, uint16_t &Len);
    // The same within Max data places rather than MaxData.
    void EncodeText(uint8_t Seq, char Type, std::string_view Text, uint16_t Max, uint8_t *&Data, uint16_t &Len);

    // --- dispatch (dispatch.cpp) ---
    void ProcessPackets();
    // Pumps messages until a reply changes State or the timeout runs out.
    bool WaitReply();
    // Before the 'E' of an abort: waits, bounded, for the peer to answer the
    // packet still on the line.
    void AwaitAnswerBeforeError();
    void Abort();
    void SendNak();
    // The same for a packet read with the given check: a server's 'N' goes
    // with it, so that a peer that has reset to type 1 can read it.
    void SendNak(uint8_t Check);
    // Abort, a server's Break framed under Check.
    void AbortUnder(uint8_t Check);

    // --- sending (send.cpp) ---
    // Sends one file: S, F, D..., Z, B. True when it went out to the end.
    bool SendFile(const std::string &Path);
    // Several files in one transaction: S, then F, D..., Z for each, B.
    bool SendFiles(const std::vector<std::string> &Paths);
    // A host's batch (batch.cpp): files sent by several calls in one
    // transaction. The first call's file goes behind the Send-Init, each
    // call sends one file (F, D..., Z; true when it went whole), and
    // EndBatch sends the Break (true when it was acknowledged, or no
    // transaction was open). A file that cannot be opened or that the peer
    // refuses is passed over and the batch goes on; once the transaction
    // has stopped, the calls up to EndBatch send nothing and return false.
    bool SendInBatch(const std::string &Path);
    bool EndBatch();
    bool BatchStopped() const { return FBatch == TBatch::Stopped; }
    // A text for the peer to show (a server's answer to a command): S, X,
    // D..., Z, B.
    bool SendTextReply(const std::string &Text);
    // The generic Finish command, unless the last transfer was aborted, and
    // only to a peer that can be a server: one whose last Send-Init says it
    // is not one gets none, and one that says nothing gets one FINISH, which
    // ends quietly when no answer comes within the timeout.
    void Finish();
    // A client's GET: asks the server for the files Name names (a pattern
    // is the server's to expand) until the server starts sending them
    // (true) or answers with an 'E' (false, its text in PeerError) or
    // does not answer kGetTries times. Meant for a PlainReceive object: the
    // files then arrive through the dispatcher as from any sender.
    bool RequestFiles(const std::string &Name);

    void SetFrameWriter(TFrameWriter Writer) { FFrameWriter = std::move(Writer); }

    // Ends the file being received as failed, for Why, when the peer has
    // left it unfinished for too long: it is kept as incomplete at once,
    // and what more of it comes is answered with an 'E'.
    void GiveUpReceiving(const std::string &Why);

    // Milliseconds until the frames written so far have left the line. The
    // port takes a frame at once, and the line carries it at its speed
    // (Comm's settings; 0 without a port): a reply cannot come before then.
    uint32_t UntilLineFree() const;

    // When the transfer last moved on: a packet of our send answered (its
    // ACK, or the NAK of the one after it), or a packet of the peer's taken
    // that moved the expected number on. A peer that only NAKs, repeats
    // itself or sends what is not taken moves nothing on: this, not any
    // packet, is the sign of life that a give-up waits for.
    uint32_t LastAdvanceTick = 0;
    // The waits for a reply since then that ended in a timeout or a NAK of
    // the packet waited for: each brings that packet out again.
    uint16_t UnansweredWaits = 0;

    // --- state ---
    TKermitParams RemoteParams;
    TKermitParams LocalParams;
    uint8_t RecvSeq = 0;
    // The number of the 'Y' or 'N' that last set State. A sender judges its
    // reply by it rather than by RecvSeq, which the next packet of the same
    // read (the peer's 'I' or 'S' right behind its last ACK) moves on.
    uint8_t ReplySeq = 0;
    uint8_t ExpectSeq = 0;
    uint8_t SendSeq = 0;
    uint16_t MaxData = 0;
    // The block check in force. A transaction starts with type 1, and its
    // Send-Init exchange sets the one agreed from the next packet on; the
    // packets that start a transaction ('S', 'I', 'R', 'G') are always read
    // with type 1.
    uint8_t CheckType = 1;
    // A SendFile is running. Its packets are framed under the check it
    // agreed on, which the peer's packets meanwhile do not change unless the
    // peer takes over with a transfer of its own (PeerTookOver).
    bool Sending = false;
    bool PeerTookOver = false;
    TFileBuf FileBuf;
    // The encodings of single bytes under the prefixes in force.
    TByteCodes Codes;
    int32_t ByteCount = 0;
    std::array<uint8_t, kAckDataSize> AckData{};
    uint16_t AckLen = 0;
    TSerivo *Comm = nullptr;
    bool Aborted = false;
    // The port reported that the line has hung up (a hang-up, an unplugged
    // adapter, the device removed). The transfer ends as after an Abort,
    // with nothing more sent, and no later one starts on this port.
    bool LineGone = false;
    bool InDialog = false;
    bool RxBusy = false;
    bool LongPackets = true;
    bool RepeatOn = false;
    bool ServerMode = false;
    // With ServerMode: a plain receiver, which takes the one transaction a
    // sender sends and ends at its Break, serves nothing and does not say
    // it is a server.
    bool PlainReceive = false;
    // Set from the peer's 'R' until the SendFile that serves it has ended; a
    // repeated 'R' meanwhile starts no second one.
    bool ServingSend = false;
    // The 8th-bit prefix agreed with the peer, 0 when bytes go with all 8 bits.
    uint8_t BinQuote = 0;
    // The QBIN byte (0 when absent) and the CAPAS bits of the peer's last
    // Send-Init field.
    uint8_t PeerQbin = 0;
    uint8_t PeerCapas = 0;
    // The peer's WHATAMI field (after unchar), 0 when its Send-Init has none.
    uint8_t PeerWhatAmI = 0;
    // The sliding window of the transaction, as its Send-Init exchange
    // agreed: 1 is stop-and-wait. With more, data packets go out up to that
    // many ahead of the oldest unacknowledged one, a NAK is answered at once
    // with the packet it names, and packets that come ahead of the one
    // expected are kept until their turn.
    uint8_t Window = 1;
    // How far the control characters of what this side sends are prefixed
    // once a window is agreed; without one, every one is.
    TPrefixing Prefixing = TPrefixing::Cautious;
    TKermitState State = TKermitState::ksAck;
    TFileNameEvent OnFileName;
    TProgressEvent OnProgress;
    TCloseEvent OnClose;
    TPacketEvent OnPacket;
    TNoticeEvent OnNotice;
    // Each file's end, once: sent, refused, stored, kept as incomplete.
    TOutcomeEvent OnOutcome;
    std::deque<TRxChunk> RxQueue;
    // The frame arriving at RxQueue's end.
    TArrival FArrival;
    bool FArrivalStale = false; // a packet left the queue with more behind it
    std::unique_ptr<files::ReadStream> SendStream;
    // The file being received, and what its 'Z' does to a file that stands
    // under its name by then.
    std::unique_ptr<files::ReceivedFile> RecvStream;
    // The name the last file that ended incomplete is kept under, in its
    // directory (empty when it could not be kept); set before its notice.
    std::string IncompleteKeptAs;
    // What the sender told of the file being received (its 'A' packet);
    // empty when it told nothing.
    TFileAttributes RecvAttributes;
    // The length of the file being sent or received, as far as it is known
    // (a received one's from its attributes), for percent and time left;
    // set before its first OnProgress.
    std::optional<std::uint64_t> FileLength;
    files::ExistingFile RecvExisting{};
    // Where the search for a free name starts when the file takes one.
    unsigned RecvFirstFree = 0;
    // The file just announced is refused (a taken name, skipped): nothing of
    // it is stored, its data is acknowledged with a request to stop it.
    bool SkippingFile = false;
    // The name the last complete file took, in its directory; set before
    // its notices.
    std::string StoredAs;
    // The File Already Exists question, set by the owner. Without one the
    // engine answers as nobody can: another file, under FreeAlternativeName.
    TOverwriteQuestionFactory OverwriteQuestion;
    // What a taken name gets; with Ask, the question decides where there is
    // one, and a free NAME.~N~ where there is none.
    TCollision Collision = TCollision::Ask;
    // Whether a received name may make a hidden file; without, its leading
    // '.' is stored as '_'.
    bool AllowHidden = false;
    // Files a received file never takes the name of (the transaction log,
    // the line's lock file, the device): it goes under a free NAME.~N~.
    std::vector<std::string> ProtectedNames;
    // What the peer was told when the file being received could not be
    // written; its further 'D' and 'Z' packets get the same 'E'. Empty while
    // the file is sound.
    std::string RecvError;
    // Failures in a row to create a received file; the peer's repeated 'F'
    // retries, and the last try of the row tells the peer.
    uint8_t CreateFailures = 0;
    // The text of the peer's last 'E', as it came; cleared when a
    // transaction of ours starts.
    std::string PeerError;
    // A server's client ended it (FINISH or BYE): a normal end.
    bool PeerEnded = false;
    // The name on the line of the file being received, as it came.
    std::string RecvLineName;

protected:
    // Packet handlers: (sequence number, data field, its length). Data lies in
    // the dispatcher's kPacketBufSize buffer, so a handler may store one byte
    // right behind the field.
    void HandleAck(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleNak(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleError(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleAttributes(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleHostCommand(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleKermitCommand(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleSendInit(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleInitInfo(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleFileHeader(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleData(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleEof(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleBreak(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleGeneric(uint8_t Seq, uint8_t *Data, uint16_t Len);
    void HandleReceiveInit(uint8_t Seq, uint8_t *Data, uint16_t Len);

    // The handlers of the receiving side (receive.cpp). False when Type has
    // no handler there, which the dispatcher answers like any unknown type.
    bool DispatchReceiving(uint8_t Seq, char Type, uint8_t *Data, uint16_t Len);

private:
    // A read position in RxQueue that can be given up: a packet leaves the
    // queue only once it is there whole.
    struct QueueCursor {
        std::size_t Chunk = 0;
        uint16_t Pos = 0;
    };
    QueueCursor HeadCursor() const;
    bool PeekByte(QueueCursor &C, uint8_t &B) const;
    // The bytes from C to the end of its chunk (C moved on to the next chunk
    // with bytes left); false when the queue has none beyond C.
    bool PeekRun(QueueCursor &C, const uint8_t *&Run, uint16_t &Avail) const;
    void ConsumeTo(const QueueCursor &C);
    // Whether the queue holds another MARK.
    bool MarkAhead() const;
    frame::TParsed ReadErrorUnderAnyCheck(const uint8_t *Frame, std::size_t Have, const frame::TParsed &InForce);
    uint16_t ReadPort(uint8_t *Buffer);
    // Tells the port how many more bytes complete the frame under way.
    void TellArrival();
    // Fetches the port's error flags and ends the transfer when they say
    // the line has gone.
    void CheckLine();
    void LineHungUp();

    void Dispatch(uint8_t Seq, char Type, uint8_t *Data, uint16_t Len);
    void NoteAdvance();
    bool IsPeersBreak(uint8_t Seq, char Type) const;
    bool ReadFileByte(uint8_t &B);
    void FinishField(uint8_t Seq, char Type, bool Long, uint8_t *&Data, uint16_t &Len) const;
    uint16_t FieldLimit(uint16_t Max) const;
    // The longest field an ordinary packet carries under the check in force.
    uint16_t MaxShortField() const;

    uint16_t ComputeMaxData() const;
    // Limit, or less on a link slower than the port (send.cpp).
    uint16_t FitLinkPace(uint16_t Limit) const;
    // The control characters prefixed from now on, by the window in force,
    // Prefixing, both Send-Inits and the port's flow control.
    void AgreePrefixing();
    TControlPrefix FCtlPrefix;
    // QBIN of this side's Send-Init: the prefix it asks for, or 'Y'.
    uint8_t OwnBinQuote() const;
    bool UsableBinQuote(uint8_t Q) const;
    void Exchange(char Type, const uint8_t *Data, uint16_t Len, bool DataPhase = false);
    void SendText(char Type, std::string_view Text);
    bool NextDataField(uint8_t *Buffer, uint8_t *&Data, uint16_t &Len);
    enum class TSent : uint8_t { Sent, Refused, Stopped };
    bool SendTransaction(const std::vector<std::string> &Paths, const std::string *Text);
    TSent SendOne(const std::string *Path, const std::string *Text, uint8_t *Buffer, bool OpenFirst = false);
    bool OpenTransaction(uint8_t *Buffer);
    void CloseTransaction();
    void EndSending();
    void ReportUnsent(const std::string &Path);
    void OpenSendStream(const std::string &Path);
    enum class TBatch : uint8_t { None, Open, Stopped };
    TBatch FBatch = TBatch::None;
    // The length of the data fields sent, by how the line has carried them;
    // and the sendings of the packet of the last Exchange.
    TPacketSizer FSizer;
    uint16_t FExchangeSends = 0;
    TSent SendBody(const std::string *Path, const std::string *Text, uint8_t *Buffer, uint64_t &Acked,
                   std::string &Refusal);
    TSent SendAttributes(const std::string &Path, std::string &Refusal);
    // The data packets of the file being sent with a window in force
    // (send_window.cpp); the end-of-file follows once all are acknowledged.
    TSent SendDataWindowed(uint64_t &Acked);
    void ResendFrom(TSendWindow::TSlot &Slot);
    void JudgeAnswers(TSendWindow &W);
    // Line time (ms) written ahead of the one a new packet waits for.
    static constexpr uint32_t kLeadMs = 1000;
    uint32_t QueuedMs(const TSendWindow &W) const;
    void WaitForAnswer(uint32_t Ms);

    // Receiving with a window in force (receive_window.cpp): a packet that
    // is not the one expected is kept, answered again, or passed over.
    void WindowedArrival(uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len);
    // Dispatches the packets kept that are now in turn, using Packet (a
    // kPacketBufSize buffer) for each.
    void DispatchHeld(uint8_t *Packet);
    TReceiveWindow FHeld;
    // The window of the data packets being sent, while they are.
    TSendWindow *FSendWindow = nullptr;

    // Receiving (receive.cpp) and serving (serve.cpp).
    void AnswerInit(uint8_t Seq, uint8_t *Data, uint16_t Len, bool StartsTransfer);
    std::string DecodeName(const uint8_t *Data, uint16_t Len) const;
    struct TPlacement;
    TPlacement PlaceReceived(const std::string &Name);
    TPlacement AskWhereToPlace(const std::string &Name);
    TPlacement Placed(const std::string &Name, TCollision Choice);
    bool IsProtected(const std::string &Name) const;
    // Keeps the file being received as incomplete and reports it with
    // Result; Reason is what the report says (Why when empty).
    void EndIncomplete(std::string_view Why, TFileResult Result = TFileResult::Failed, std::string Reason = {});
    void ReportOutcome(TFileOutcome Outcome);
    void ReportSent(const std::string &Path, uint64_t Bytes, TFileResult Result, std::string Reason);
    // Why a send of ours stopped, and as what, from the state it ended in.
    std::pair<TFileResult, std::string> StopCause() const;
    void CompleteReceived(uint8_t Seq);
    void Notice(const std::string &Text);
    void WriteReceived(uint8_t Seq, const uint8_t *Data, uint16_t Len);
    void StoreReceived(uint8_t Seq, const uint8_t *Data, uint16_t Len);
    std::string RefusalOf(const TFileAttributes &A) const;
    void FailReceive(uint8_t Seq, const files::FileError &E);
    void ReplyError(uint8_t Seq, std::string_view Text);
    void ReplyError(uint8_t Seq, std::string_view Text, uint8_t Check);
    void ServeFiles(const std::vector<std::string> &Paths);
    void ServeListing(uint8_t Seq, std::string Pattern);
    void SayGoodbye(uint8_t Seq);
    void RefuseCommand(uint8_t Seq, std::string_view What);
    // A request of a type nothing here handles: whether it is refused with
    // an 'E' (a server between transfers) rather than NAKed, and the 'E'.
    bool IsRequestRefused(uint8_t Seq, char Type) const;
    void RefuseType(uint8_t Seq, char Type);

    // The text being sent by SendTextReply, read like a file from ReplyPos.
    std::string ReplyText;
    std::size_t ReplyPos = 0;

    // A text file's line ends on their way to the disk.
    TCrlfToLf TextLines;
    // The bytes of the file being received stored so far.
    uint64_t StoredBytes = 0;
    // Why the file being sent could not be read, once it could not.
    std::string SendFailure;

    TFrameWriter FFrameWriter;
    // The check the packet being dispatched was read with; replies that no
    // handler frames itself go with it.
    uint8_t FReadCheck = 1;
    // The last frame was written at FLineSentAt and the line was busy for
    // FLineBusyMs from then, with what it still carried before.
    uint32_t FLineSentAt = 0;
    uint32_t FLineBusyMs = 0;
    // What the line carried out since it was last free, and in since the
    // last frame was written: an answered exchange measures the link by them.
    uint32_t FLineOutBytes = 0;
    uint32_t FLineInBytes = 0;
    // Frames written so far, and the count when the last reply wait began.
    uint32_t FFramesOut = 0;
    uint32_t FFramesAtWait = 0;
    uint32_t FPacketsAfterAbort = 0; // packets read, and left, once aborted
    // The packet whose last wait went unanswered, and whether it has gone
    // out more than once.
    std::optional<uint8_t> FUnanswered;
    bool FResent = false;
    TReplyTimer FReplyTimer;
    void NoteWritten(uint16_t Bytes);
    // Notes how a reply wait ended, for the next one.
    void NoteWaitEnded();
    // Expires with this object; the receive handler left with the component
    // checks it.
    std::shared_ptr<const bool> FAlive = std::make_shared<const bool>(true);
};

} // namespace nuxkerm
