#include "measure.h"

#include "line_monitor.h"
#include "transfer_span.h"

#include "kermit_command.h"
#include "scratch_dir.h"
#include "test_files.h"

#include "nullmodem.h"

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

    auto Span = FindTransferSpan(Samples, Setup.Contents.size(), IdleSeconds);
    if (!Span || Span->Seconds() <= 0)
        throw std::runtime_error(Sender.Name + ": no transfer seen on the line");

    RunFigures Figures;
    const double Megabytes = static_cast<double>(Setup.Contents.size()) / (1024.0 * 1024.0);
    Figures.LineSeconds = Span->Seconds();
    Figures.Throughput = static_cast<double>(Setup.Contents.size()) / Figures.LineSeconds;
    Figures.WallSeconds = Sent.WallSeconds;
    Figures.CpuSecondsPerMB = Megabytes > 0 ? (Sent.UserSeconds + Sent.SystemSeconds) / Megabytes : 0;
    Figures.MaxRssKb = Sent.MaxRssKb;
    return Figures;
}

} // namespace nuxkerm::bench
