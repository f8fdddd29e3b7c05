#include "measure.h"

#include "line_monitor.h"
#include "transfer_span.h"

#include "kermit_command.h"
#include "scratch_dir.h"
#include "test_files.h"

#include "nullmodem.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace nuxkerm::bench {

namespace {

using namespace nuxkerm::interop;

// Longer than any pause inside a transfer on a sound line (a 990-byte packet
// takes 0.26 s at 38400 bps), shorter than this side's 1000 ms pause after
// the Break.
constexpr double IdleSeconds = 0.5;

// A sender that is done has FINISHed the server; give it this long to leave.
constexpr double ServerLeaves = 3;

[[noreturn]] void Fail(const std::string &What, const PeerResult &Result)
{
    throw std::runtime_error(What + ": " + Result.Describe());
}

// C-Kermit sends a name in upper case; its receiver turns it back to lower
// case, a server of ours keeps it as it comes.
std::string ArrivedName(const std::filesystem::path &Inbox, const std::string &Name)
{
    std::string Upper = Name;
    for (char &C : Upper)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return !std::filesystem::exists(Inbox / Name) && std::filesystem::exists(Inbox / Upper) ? Upper : Name;
}

// The figures of a run whose file arrived intact: the line's from the
// samples, the process's from Measured (the sender or the receiver).
RunFigures Figures(const std::string &Name, const std::vector<LineSample> &Samples, const RunSetup &Setup,
                   const PeerResult &Measured)
{
    auto Span = FindTransferSpan(Samples, Setup.Contents.size(), IdleSeconds);
    if (!Span || Span->Seconds() <= 0)
        throw std::runtime_error(Name + ": no transfer seen on the line");

    RunFigures Result;
    const double Megabytes = static_cast<double>(Setup.Contents.size()) / (1024.0 * 1024.0);
    Result.LineSeconds = Span->Seconds();
    Result.Throughput = static_cast<double>(Setup.Contents.size()) / Result.LineSeconds;
    Result.WallSeconds = Measured.WallSeconds;
    Result.CpuSecondsPerMB = Megabytes > 0 ? (Measured.UserSeconds + Measured.SystemSeconds) / Megabytes : 0;
    Result.MaxRssKb = Measured.MaxRssKb;
    return Result;
}

} // namespace

RunFigures MeasureRun(const SenderProgram &Sender, const RunSetup &Setup)
{
    ScratchDir Scratch("nuxkerm-bench");
    const auto Outbox = Scratch.Sub("outbox");
    const auto Inbox = Scratch.Sub("inbox");
    WriteFile(Outbox / Setup.FileName, Setup.Contents);

    nuxkerm::testing::LineOptions Options;
    Options.BaudRate = Setup.BaudRate;
    nuxkerm::testing::NullModem Line(Options);

    const LineSettings ServerEnd(Line.PathB());
    Peer Server = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Server}, ServerEnd), Inbox);
    if (!WaitUntilReading(Server, ServerEnd.Device, DeadlineIn(20)))
        Fail("the C-Kermit server never listened", WaitPeer(Server, DeadlineIn(0)));

    // Generous: prefixing can add a third to the bytes on a held line.
    const double Expected = Setup.BaudRate ? static_cast<double>(Setup.Contents.size()) * 1.4 * 10 / Setup.BaudRate : 0;
    LineMonitor Monitor(Line);
    Peer Sending = StartPeer(Sender.Command(Line.PathA(), Outbox / Setup.FileName), Outbox);
    PeerResult Sent = WaitPeer(Sending, DeadlineIn(60 + 3 * Expected));
    std::vector<LineSample> Samples = Monitor.Stop();
    if (!Sent.Succeeded())
        Fail(Sender.Name + " did not send", Sent);

    PeerResult Served;
    if (Sender.Finishes) {
        Served = WaitPeer(Server, DeadlineIn(ServerLeaves));
    } else {
        // Only once the server is back at its command wait, input flushed.
        WaitUntilReading(Server, ServerEnd.Device, DeadlineIn(ServerLeaves));
        Peer Finisher = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Finish}, LineSettings(Line.PathA())),
                                  Outbox);
        PeerResult Finished = WaitPeer(Finisher, DeadlineIn(20));
        Served = WaitPeer(Server, DeadlineIn(ServerLeaves));
        if (!Finished.Succeeded())
            Fail("FINISH after " + Sender.Name, Finished);
    }
    if (!Served.Succeeded())
        Fail("the C-Kermit server", Served);
    if (auto Difference = FileDifference(Outbox / Setup.FileName, Inbox / Setup.FileName))
        throw std::runtime_error(Sender.Name + ": " + *Difference);

    return Figures(Sender.Name, Samples, Setup, Sent);
}

RunFigures MeasureReceive(const ReceiverProgram &Receiver, const RunSetup &Setup)
{
    ScratchDir Scratch("nuxkerm-bench");
    const auto Outbox = Scratch.Sub("outbox");
    const auto Inbox = Scratch.Sub("inbox");
    WriteFile(Outbox / Setup.FileName, Setup.Contents);

    nuxkerm::testing::LineOptions Options;
    Options.BaudRate = Setup.BaudRate;
    nuxkerm::testing::NullModem Line(Options);

    // The receiver first, and only once it reads the line does C-Kermit start
    // sending: a Send-Init before that would be flushed and cost a timeout.
    const std::string ReceiverEnd = Line.PathB();
    Peer Receiving = StartPeer(Receiver.Command(ReceiverEnd), Inbox);
    if (!WaitUntilReading(Receiving, ReceiverEnd, DeadlineIn(20)))
        Fail(Receiver.Name + " never listened", WaitPeer(Receiving, DeadlineIn(0)));

    const double Expected = Setup.BaudRate ? static_cast<double>(Setup.Contents.size()) * 1.4 * 10 / Setup.BaudRate : 0;
    LineMonitor Monitor(Line);
    Peer Sending = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Send, {(Outbox / Setup.FileName).string()}, true},
                                           LineSettings(Line.PathA())),
                             Outbox);
    PeerResult Sent = WaitPeer(Sending, DeadlineIn(60 + 3 * Expected));
    // The FINISH is C-Kermit's last packet: the receiver leaves right after.
    PeerResult Received = WaitPeer(Receiving, DeadlineIn(Sent.Succeeded() ? ServerLeaves : 0));
    std::vector<LineSample> Samples = Monitor.Stop();
    if (!Sent.Succeeded())
        throw std::runtime_error("C-Kermit did not send to " + Receiver.Name + ": " + Sent.Describe() + "\n" +
                                 Receiver.Name + ": " + Received.Describe());
    if (!Received.Succeeded())
        Fail(Receiver.Name + " did not receive", Received);
    if (auto Difference = FileDifference(Outbox / Setup.FileName, Inbox / ArrivedName(Inbox, Setup.FileName)))
        throw std::runtime_error(Receiver.Name + " received the file wrong: " + *Difference);

    return Figures(Receiver.Name, Samples, Setup, Received);
}

} // namespace nuxkerm::bench
