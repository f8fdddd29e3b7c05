#include "case_run.h"

#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <stdexcept>

#include "engine_end.h"
#include "kermit_command.h"
#include "line_faults.h"
#include "nullmodem.h"
#include "packet_log.h"
#include "packet_trace.h"
#include "peer.h"
#include "test_files.h"

#include "app/pump.h"

namespace nuxkerm::faults {

namespace {

using namespace nuxkerm::interop;
using nuxkerm::testing::NullModem;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char *const kFileName = "FAULT.BIN";

// What prefixing and packet overhead make of a binary file on the line.
constexpr double kLineExpansion = 1.25;

// After the far end is gone for good (the line hung up, our server closed
// by its user): two of the engine's timeouts and a little more, then the
// test presses Abort as the user would.
constexpr double kUserGivesUpSeconds = 12;
// How long a peer program may take to exit after our side is done, when it
// should exit by itself, and when it may well be waiting for a packet that
// is not coming (it has timeouts and retries of its own, far longer).
constexpr double kPeerExitSeconds = 15;
constexpr double kPeerLeftoverSeconds = 3;
// A server whose peer has gone waits for the next one; after this its user
// closes it.
constexpr double kServerCloseSeconds = 3;
constexpr double kListenSeconds = 20;

double Since(SteadyClock::time_point T)
{
    return std::chrono::duration<double>(SteadyClock::now() - T).count();
}

int Ms(double Seconds) { return static_cast<int>(Seconds * 1000); }

// The current directory for the time of a case: our server stores there.
class InDirectory {
public:
    explicit InDirectory(const fs::path &Dir) : FPrevious(fs::current_path()) { fs::current_path(Dir); }
    ~InDirectory()
    {
        std::error_code Ignored;
        fs::current_path(FPrevious, Ignored);
    }
    InDirectory(const InDirectory &) = delete;
    InDirectory &operator=(const InDirectory &) = delete;

private:
    fs::path FPrevious;
};

// The test's own Abort, pressed from the event loop the engine pumps, as the
// Abort button would be: at the deadline, or sooner when the line is gone.
class TestAbort {
public:
    TestAbort(TKermit &Kermit, double Seconds) : FKermit(Kermit)
    {
        FTimer.setSingleShot(true);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Press(); });
        FTimer.start(Ms(Seconds));
    }
    void Within(double Seconds)
    {
        if (!FPressed && FTimer.remainingTime() > Ms(Seconds))
            FTimer.start(Ms(Seconds));
    }
    void Stop() { FTimer.stop(); }
    void Press()
    {
        if (FPressed)
            return;
        FPressed = true;
        FAt = SteadyClock::now();
        FKermit.Abort();
    }
    bool Pressed() const { return FPressed; }
    double SincePressed() const { return FPressed ? Since(FAt) : 0; }

private:
    TKermit &FKermit;
    QTimer FTimer;
    bool FPressed = false;
    SteadyClock::time_point FAt;
};

// What one of our ends wrote and took, and the 'E' packets it was sent.
struct Traffic {
    std::map<char, int> Sent;
    int ErrorsReceived = 0;
    EndTrace Trace;

    std::string Describe(const char *Who) const
    {
        std::string Text = std::string(Who) + " sent";
        for (const auto &[Type, Count] : Sent) {
            Text += ' ';
            Text += Type;
            Text += std::to_string(Count);
        }
        if (ErrorsReceived > 0)
            Text += ", got E" + std::to_string(ErrorsReceived);
        return Text;
    }
};

void Watch(EngineEnd &End, Traffic &T)
{
    End.OnFrame = [&T](const uint8_t *Frame, uint16_t Len) { ++T.Sent[FrameType(Frame, Len)]; };
    End.K.OnPacket = [&T](TKermit *, uint8_t, char Type, const uint8_t *, uint16_t) {
        if (Type == 'E')
            ++T.ErrorsReceived;
    };
    TraceEnd(End, T.Trace);
}

void AddNote(std::string &Notes, const std::string &Note)
{
    if (Note.empty())
        return;
    if (!Notes.empty())
        Notes += "; ";
    Notes += Note;
}

// Damage the block check let through, both ways, as "to X: D6; to Y: Y12".
std::string Undetected(const EndTrace &A, const char *NameA, const EndTrace &B, const char *NameB)
{
    std::string Text;
    if (const std::string AB = NeverSent(B, A); !AB.empty())
        Text += std::string("to ") + NameB + ": " + AB;
    if (const std::string BA = NeverSent(A, B); !BA.empty())
        Text += (Text.empty() ? "" : "; ") + std::string("to ") + NameA + ": " + BA;
    return Text;
}

// The user of our sender presses Abort while the exchange of the case's
// packet type waits for its reply: posted as the button's click would be,
// and handled in the first turn of the wait's pump.
void ArmSenderAbort(EngineEnd &Sender, const FaultCase &Case, uint64_t FileSize)
{
    if (Case.What != Fault::SenderAbort)
        return;
    auto Previous = Sender.OnFrame;
    auto Armed = std::make_shared<bool>(false);
    Sender.OnFrame = [&Sender, Case, FileSize, Previous, Armed](const uint8_t *Frame, uint16_t Len) {
        if (Previous)
            Previous(Frame, Len);
        if (*Armed || FrameType(Frame, Len) != Case.Phase)
            return;
        if (Case.Phase == 'D' && static_cast<uint64_t>(Sender.K.ByteCount) * 2 < FileSize)
            return;
        *Armed = true;
        QTimer::singleShot(0, &Sender.Port, [&Sender] { Sender.K.Abort(); });
    };
}

// The user of our server presses Abort once half the file is in.
std::function<void(int64_t)> ServerAbortAtHalf(EngineEnd &Server, const FaultCase &Case, uint64_t FileSize)
{
    auto Armed = std::make_shared<bool>(Case.What != Fault::ServerAbort);
    return [&Server, FileSize, Armed](int64_t Bytes) {
        if (*Armed || static_cast<uint64_t>(Bytes) * 2 < FileSize)
            return;
        *Armed = true;
        QTimer::singleShot(0, &Server.Port, [&Server] { Server.K.Abort(); });
    };
}

// A file size limit for this process, as a full disk would stop our
// server half-way: writes past it fail (EFBIG) instead of raising SIGXFSZ.
// Only our server writes files while it holds; the peer program, started
// before, keeps its own limit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::optional<uint64_t> Bytes)
    {
        if (!Bytes)
            return;
        ::getrlimit(RLIMIT_FSIZE, &FSaved);
        FSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit Limit = FSaved;
        Limit.rlim_cur = static_cast<rlim_t>(*Bytes);
        FActive = ::setrlimit(RLIMIT_FSIZE, &Limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (!FActive)
            return;
        ::setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FSignal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit FSaved{};
    void (*FSignal)(int) = SIG_DFL;
    bool FActive = false;
};

std::optional<uint64_t> ServerStorage(const FaultCase &Case, uint64_t FileSize)
{
    if (Case.What != Fault::CannotStore)
        return std::nullopt;
    return FileSize / 2;
}

// Our server's own word that the file arrived whole: it took the 'Z' (one
// that does not ask for the file to be discarded).
bool TookTheEnd(const EndTrace &Server)
{
    for (const TracedPacket &P : Server.Taken)
        if (P.Type == 'Z' && P.Data != "D")
            return true;
    return false;
}

// What C-Kermit said in its 'E' packets, from its packet log.
std::string PeerErrors(const fs::path &PacketLog)
{
    std::string Said;
    try {
        for (const LoggedPacket &P : ReadPacketLog(PacketLog))
            if (P.Sent && P.Type == 'E')
                Said += (Said.empty() ? "" : " | ") + P.Data;
    } catch (const std::exception &) {
        return {};
    }
    return Said.empty() ? std::string() : "C-Kermit sent E \"" + Said + "\"";
}

void TakePeerResult(Peer &P, double Seconds, CaseOutcome &Out)
{
    const PeerResult R = WaitPeer(P, DeadlineIn(Seconds));
    Out.PeerSucceeded = R.Succeeded();
    Out.PeerEndedByTest = R.How == PeerResult::Ending::TimedOut;
    if (R.How == PeerResult::Ending::Exited && R.ExitCode != 0)
        AddNote(Out.Notes, "C-Kermit exit " + std::to_string(R.ExitCode));
    if (R.How == PeerResult::Ending::Signalled && !Out.PeerEndedByTest)
        AddNote(Out.Notes, "C-Kermit signal " + std::to_string(R.Signal));
}

struct CaseDirs {
    fs::path Outbox, Inbox, Logs, File;
};

CaseDirs MakeDirs(const fs::path &Work, const std::string &Contents)
{
    CaseDirs D{Work / "outbox", Work / "inbox", Work / "logs", {}};
    for (const fs::path &Dir : {D.Outbox, D.Inbox, D.Logs})
        fs::create_directories(Dir);
    D.File = D.Outbox / kFileName;
    WriteFile(D.File, Contents);
    return D;
}

// --- the three pairs of ends ------------------------------------------------

// C-Kermit as it comes, as far as the check goes: it asks for the CRC.
LineSettings CKermitEnd(const FaultCase &Case, NullModem &Line, const CaseDirs &D)
{
    LineSettings Far(Line.PathB());
    if (Case.Bps != 38400)
        Far.Speed = Case.Bps;
    Far.BlockCheck = 3;
    Far.PacketLog = D.Logs / "ckermit-packets.log";
    return Far;
}

void OursToCKermit(const FaultCase &Case, const CaseSettings &S, NullModem &Line, const CaseDirs &D,
                   CaseOutcome &Out)
{
    const LineSettings Far = CKermitEnd(Case, Line, D);
    Peer Receiver = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Receive}, Far), D.Inbox,
                              D.Logs / "ckermit.log");
    if (!WaitUntilReading(Receiver, Far.Device, DeadlineIn(kListenSeconds)))
        throw std::runtime_error("C-Kermit never listened: " + LogTail(Receiver.LogPath()));

    EngineEnd Sender(1, Line.PathA(), static_cast<uint16_t>(Case.Bps));
    Traffic Ours;
    Watch(Sender, Ours);
    ArmSenderAbort(Sender, Case, S.FileSize);
    LineFaults Faults(Line, Case, S.FileSize);
    Sender.K.OnProgress = [&Faults](TKermit *, int32_t Bytes) { Faults.Progress(Bytes); };
    TestAbort Guard(Sender.K, TransferDeadlineSeconds(Case, S.FileSize));
    Faults.OnHangUp = [&Guard] { Guard.Within(kUserGivesUpSeconds); };

    const auto Start = SteadyClock::now();
    Faults.Start();
    try {
        Out.OursSucceeded = Sender.K.SendFile(D.File.string());
    } catch (const std::exception &E) {
        AddNote(Out.Notes, std::string("SendFile threw: ") + E.what());
    }
    Out.Seconds = Since(Start);
    Out.AbortedByTest = Guard.Pressed();
    Out.AbortToEndSeconds = Guard.SincePressed();
    Guard.Stop();
    Faults.Stop();

    TakePeerResult(Receiver, Out.OursSucceeded ? kPeerExitSeconds : kPeerLeftoverSeconds, Out);
    AddNote(Out.Notes, Ours.Describe("ours"));
    AddNote(Out.Notes, PeerErrors(Far.PacketLog));
    Out.UndetectedDamage = Undetected(Ours.Trace, "ours", TraceFromCKermitLog(Far.PacketLog), "C-Kermit");
}

void CKermitToOurs(const FaultCase &Case, const CaseSettings &S, NullModem &Line, const CaseDirs &D,
                   CaseOutcome &Out)
{
    const InDirectory Receiving(D.Inbox);
    EngineEnd Server(1, Line.PathA(), static_cast<uint16_t>(Case.Bps));
    Traffic Ours;
    Watch(Server, Ours);
    bool Closed = false;
    Server.K.ServerMode = true;
    Server.K.OnClose = [&Closed](TKermit *) { Closed = true; };
    LineFaults Faults(Line, Case, S.FileSize);
    auto AbortAtHalf = ServerAbortAtHalf(Server, Case, S.FileSize);
    Server.K.OnProgress = [&](TKermit *, int32_t Bytes) {
        Faults.Progress(Bytes);
        AbortAtHalf(Bytes);
    };
    TestAbort Guard(Server.K, TransferDeadlineSeconds(Case, S.FileSize));
    Faults.OnHangUp = [&Guard] { Guard.Within(kUserGivesUpSeconds); };

    const LineSettings Far = CKermitEnd(Case, Line, D);
    Peer Sender = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Send, {D.File.string()}, true}, Far),
                            D.Outbox, D.Logs / "ckermit.log");
    const FileSizeLimit Storage(ServerStorage(Case, S.FileSize));
    const auto Start = SteadyClock::now();
    Faults.Start();
    std::optional<SteadyClock::time_point> PeerGone;
    while (!Closed) {
        app::ProcessMessages();
        if (!PeerGone && HasEnded(Sender))
            PeerGone = SteadyClock::now();
        if (PeerGone && !Closed && Since(*PeerGone) > kServerCloseSeconds) {
            Out.ServerClosedByTest = true;
            Server.K.Abort();
        }
    }
    Out.Seconds = Since(Start);
    Out.AbortedByTest = Guard.Pressed();
    Out.AbortToEndSeconds = Guard.SincePressed();
    Out.OursSucceeded = TookTheEnd(Ours.Trace);
    Guard.Stop();
    Faults.Stop();

    TakePeerResult(Sender, PeerGone ? kPeerLeftoverSeconds : kPeerExitSeconds, Out);
    AddNote(Out.Notes, Ours.Describe("ours"));
    AddNote(Out.Notes, PeerErrors(Far.PacketLog));
    Out.UndetectedDamage = Undetected(Ours.Trace, "ours", TraceFromCKermitLog(Far.PacketLog), "C-Kermit");
}

void OursToOurs(const FaultCase &Case, const CaseSettings &S, NullModem &Line, const CaseDirs &D,
                CaseOutcome &Out)
{
    const InDirectory Receiving(D.Inbox);
    EngineEnd Server(2, Line.PathB(), static_cast<uint16_t>(Case.Bps));
    EngineEnd Sender(1, Line.PathA(), static_cast<uint16_t>(Case.Bps));
    Traffic Sent, Served;
    Watch(Sender, Sent);
    Watch(Server, Served);
    ArmSenderAbort(Sender, Case, S.FileSize);
    bool Closed = false;
    Server.K.ServerMode = true;
    LineFaults Faults(Line, Case, S.FileSize);
    auto AbortAtHalf = ServerAbortAtHalf(Server, Case, S.FileSize);
    Server.K.OnProgress = [&](TKermit *, int32_t Bytes) {
        Faults.Progress(Bytes);
        AbortAtHalf(Bytes);
    };
    TestAbort Guard(Sender.K, TransferDeadlineSeconds(Case, S.FileSize));
    Faults.OnHangUp = [&Guard] { Guard.Within(kUserGivesUpSeconds); };
    Server.K.OnClose = [&Closed, &Guard](TKermit *) {
        Closed = true;
        Guard.Within(kUserGivesUpSeconds);
    };

    // The sender's waits pump the server's notifications too.
    const FileSizeLimit Storage(ServerStorage(Case, S.FileSize));
    const auto Start = SteadyClock::now();
    Faults.Start();
    bool Sent1 = false, Finished = false;
    try {
        Sent1 = Sender.K.SendFile(D.File.string());
        if (Sent1 && !Guard.Pressed()) {
            Sender.K.Finish();
            Finished = Sender.K.State == TKermitState::ksAck;
        }
    } catch (const std::exception &E) {
        AddNote(Out.Notes, std::string("SendFile threw: ") + E.what());
    }
    Out.Seconds = Since(Start);
    Out.AbortedByTest = Guard.Pressed();
    Out.AbortToEndSeconds = Guard.SincePressed();
    // KERMSENDFILE hands the host SendFile's result; Finish has none.
    Out.OursSucceeded = Sent1;
    if (Sent1 && !Finished)
        AddNote(Out.Notes, "no FINISH acknowledged");
    Guard.Stop();
    Faults.Stop();

    const auto Waiting = SteadyClock::now();
    while (!Closed && Since(Waiting) < kServerCloseSeconds)
        app::ProcessMessages();
    if (!Closed) {
        Out.ServerClosedByTest = true;
        Server.K.Abort();
    }
    Out.ServerTookTheEnd = TookTheEnd(Served.Trace);
    AddNote(Out.Notes, Sent.Describe("sender"));
    AddNote(Out.Notes, Served.Describe("server"));
    Out.UndetectedDamage = Undetected(Sent.Trace, "sender", Served.Trace, "server");
}

bool SameNameIgnoringCase(const std::string &A, const std::string &B)
{
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
        return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
    });
}

// Everything in the case's directory that is neither the receiving
// directory's, the peer's logs, nor the file sent.
std::vector<std::string> StrayFiles(const fs::path &Work, const CaseDirs &D)
{
    std::vector<std::string> Stray;
    for (auto It = fs::recursive_directory_iterator(Work); It != fs::recursive_directory_iterator(); ++It) {
        const fs::path &P = It->path();
        if (P == D.Inbox || P == D.Logs) {
            It.disable_recursion_pending();
            continue;
        }
        if (P == D.Outbox || P == D.File)
            continue;
        Stray.push_back(fs::relative(P, Work).string());
    }
    return Stray;
}

} // namespace

double TransferDeadlineSeconds(const FaultCase &Case, uint64_t FileSize)
{
    const double Line = static_cast<double>(FileSize) * kLineExpansion / (Case.Bps / 10.0);
    double Factor = 2;
    double Extra = 20;
    switch (Case.What) {
    case Fault::BitErrors:
        // At 1e-4 most long packets are damaged and each costs a NAK pause.
        Factor = Case.Rate >= 1e-4 ? 12 : 3;
        break;
    case Fault::DroppedBytes:
    case Fault::Garbage:
    case Fault::FramedGarbage:
        Factor = 4;
        Extra = 40;
        break;
    case Fault::Silence: Extra += LineFaults::SilenceMs / 1000.0 + 10; break;
    default: break;
    }
    return Line * Factor + Extra;
}

CaseOutcome RunCase(const FaultCase &Case, const CaseSettings &Given)
{
    CaseSettings Settings = Given;
    if (Case.MaxFileSize != 0)
        Settings.FileSize = std::min(Settings.FileSize, Case.MaxFileSize);
    const std::string Contents = BinaryContents(Settings.FileSize);
    const CaseDirs D = MakeDirs(Settings.Work, Contents);
    if (Case.What == Fault::CannotStore && Case.Pair == Ends::OursToCKermit) {
        // Directories under the name as sent and as C-Kermit stores it; with
        // the second alone it writes somewhere and acknowledges it all.
        fs::create_directory(D.Inbox / kFileName);
        fs::create_directory(D.Inbox / "fault.bin");
    }
    CaseOutcome Out;
    {
        NullModem Line(LineFor(Case));
        switch (Case.Pair) {
        case Ends::OursToCKermit: OursToCKermit(Case, Settings, Line, D, Out); break;
        case Ends::CKermitToOurs: CKermitToOurs(Case, Settings, Line, D, Out); break;
        case Ends::OursToOurs: OursToOurs(Case, Settings, Line, D, Out); break;
        }
    }
    // C-Kermit stores a name it receives in lower case; the name it sends
    // without attributes is upper case, and our server keeps it so.
    std::optional<fs::path> Received;
    for (const auto &Entry : fs::directory_iterator(D.Inbox)) {
        const bool Named = SameNameIgnoringCase(Entry.path().filename().string(), kFileName);
        if (Named && Entry.is_directory())
            continue; // what refused the file
        if (Named && !Received)
            Received = Entry.path();
        else
            AddNote(Out.Notes, "also received " + Entry.path().filename().string());
    }
    if (Received) {
        Out.ReceivedSize = fs::file_size(*Received);
        Out.Identical = !FileDifference(D.File, *Received);
    }
    Out.SentFileIntact = ReadFile(D.File) == Contents;
    Out.Stray = StrayFiles(Settings.Work, D);
    return Out;
}

} // namespace nuxkerm::faults
