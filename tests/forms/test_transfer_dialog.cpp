// The File Transferring dialog without a window, as a run without a display
// has it: its captions, the events of the engine bound to it, Abort and
// Retry with and without a server running, its modal loop and Change Dir.
// This program links Qt Core alone: the dialog needs no widget.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "app/clock.h"
#include "files/files.h"
#include "forms/form_description.h"
#include "forms/transdlg.h"
#include "scratch_cwd.h"
#include "serial/serivo.h"
#include "stderr_capture.h"
#include "transfer_engine.h"

namespace nuxkerm::forms {
namespace {

using test::TransferEngine;
using C = TTransferCaption;

QString Q(const std::string &S) { return QString::fromStdString(S); }

// Runs Script from inside the dialog's modal loop; ends the loop (Close)
// if the script left it running, so a failing test reports.
// The timers go with the call, so none outlives it into the next.
int RunModal(TFileTransfer &Form, const std::function<void()> &Script)
{
    QObject ThisCall;
    QTimer::singleShot(0, &ThisCall, [&Form, &ThisCall, Script] {
        Script();
        QTimer::singleShot(0, &ThisCall, [&Form] {
            if (Form.InModalLoop())
                Form.Close();
        });
    });
    return Form.ShowModal();
}

class TransferDialogTest : public ::testing::Test {
protected:
    test::ScratchCwd Cwd;
};

TEST_F(TransferDialogTest, CreatedWithEmptyNameAndCountTheCurrentDirectoryAndItsPort)
{
    TFileTransfer Form;
    EXPECT_EQ(Form.Caption(C::FileName), "");
    EXPECT_EQ(Form.Caption(C::Bytes), "");
    EXPECT_EQ(Form.Caption(C::Path), Q(Cwd.Root()));
    EXPECT_EQ(Form.Caption(C::PacketInfo), "PacketInfo");
    EXPECT_TRUE(Form.ChangeDirEnabled());
    EXPECT_FALSE(Form.Visible());
    ASSERT_NE(Form.FComm, nullptr);
    EXPECT_EQ(Form.FComm->objectName(), "FComm");
    EXPECT_EQ(Form.FComm->ComPort(), TComPort::cpNone);
    EXPECT_FALSE(Form.FComm->IsOpen());
}

TEST_F(TransferDialogTest, ResetLabelsEmptiesAndRereadsTheDirectory)
{
    TFileTransfer Form;
    Form.KermitFileName(nullptr, "DATA.BIN");
    Form.KermitProgress(nullptr, 4096);
    Cwd.MakeDir("next");
    ASSERT_TRUE(files::SetCurrentDirectory(Cwd.Path("next")));
    Form.ResetLabels();
    EXPECT_EQ(Form.Caption(C::FileName), "");
    EXPECT_EQ(Form.Caption(C::Bytes), "");
    EXPECT_EQ(Form.Caption(C::Path), Q(Cwd.Path("next")));
}

TEST_F(TransferDialogTest, ByteCountIsPlainDecimal)
{
    struct Row {
        const char *Name;
        int32_t Count;
        const char *Shown;
    };
    const Row Rows[] = {
        {"zero", 0, "0"},
        {"one_mebibyte_without_grouping", 1048576, "1048576"},
        {"negative_with_minus", -42, "-42"},
        {"most_negative", INT32_MIN, "-2147483648"},
        {"largest", INT32_MAX, "2147483647"},
    };
    // A locale that groups digits must not change the count.
    const QLocale Saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TFileTransfer Form;
    for (const Row &R : Rows) {
        Form.KermitProgress(nullptr, R.Count);
        EXPECT_EQ(Form.Caption(C::Bytes), R.Shown) << R.Name;
    }
    QLocale::setDefault(Saved);
}

TEST_F(TransferDialogTest, PacketLineIsSeqTypeAndLength)
{
    struct Row {
        const char *Name;
        uint8_t Seq;
        char Type;
        uint16_t Len;
        const char *Shown;
    };
    const Row Rows[] = {
        {"data_packet", 5, 'D', 90, "5 D 90"},
        {"empty_send_init", 0, 'S', 0, "0 S 0"},
        {"widest_values", 255, 'Y', 65535, "255 Y 65535"},
        {"percent_type_is_not_a_format", 1, '%', 2, "1 % 2"},
    };
    TFileTransfer Form;
    const uint8_t Data[] = {'x'};
    for (const Row &R : Rows) {
        Form.KermitPacket(nullptr, R.Seq, R.Type, Data, R.Len);
        EXPECT_EQ(Form.Caption(C::PacketInfo), R.Shown) << R.Name;
    }
}

// An engine's counters are redrawn a few times a second, not with every
// packet: what comes sooner waits for its turn, and the newest waiting
// value is what is shown then. The count that reaches the file's length is
// shown at once, and so is a packet that ends the file, with the count.
TEST_F(TransferDialogTest, AnEnginesCountersArePacedAndTheLastValuesAreExact)
{
    app::SimulatedClock Clock{10, 1};
    app::ScopedClock Use{Clock};
    TFileTransfer Form;
    TransferEngine E;
    Form.AttachKermit(&E.Kermit);
    E.Kermit.OnFileName(&E.Kermit, "DATA.BIN");
    E.Kermit.FileLength = 5000;
    E.Kermit.OnProgress(&E.Kermit, 1000);
    E.Kermit.OnPacket(&E.Kermit, 1, 'Y', nullptr, 0);
    EXPECT_EQ(Form.Caption(C::Bytes), "1000") << "the first of a file at once";
    EXPECT_EQ(Form.Caption(C::PacketInfo), "1 Y 0");
    for (int32_t Count = 1100; Count <= 2000; Count += 100) {
        E.Kermit.OnProgress(&E.Kermit, Count);
        E.Kermit.OnPacket(&E.Kermit, 2, 'Y', nullptr, static_cast<uint16_t>(Count / 100));
    }
    EXPECT_EQ(Form.Caption(C::Bytes), "1000") << "the rest of the same moment waits";
    EXPECT_EQ(Form.Caption(C::PacketInfo), "1 Y 0");
    Clock.Advance(TCaptionPacer::kEveryMs);
    // Each pacer's timer looks at the application's clock from Qt's own;
    // the two need not come in the same turn of the loop.
    QElapsedTimer Waited;
    Waited.start();
    while ((Form.Caption(C::Bytes) != "2000" || Form.Caption(C::PacketInfo) != "2 Y 20") && Waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(Form.Caption(C::Bytes), "2000");
    EXPECT_EQ(Form.Caption(C::PacketInfo), "2 Y 20") << "the newest one, once its time came";

    E.Kermit.OnProgress(&E.Kermit, 4000);
    EXPECT_EQ(Form.Caption(C::Bytes), "2000");
    E.Kermit.OnPacket(&E.Kermit, 3, 'Z', nullptr, 0);
    EXPECT_EQ(Form.Caption(C::Bytes), "4000") << "a file's end shows the count";
    EXPECT_EQ(Form.Caption(C::PacketInfo), "3 Z 0");
    E.Kermit.OnProgress(&E.Kermit, 5000);
    EXPECT_EQ(Form.Caption(C::Bytes), "5000") << "the whole file at once";
}

// What a view was told to show: how often each caption changed.
struct ShownCounts {
    int Bytes = 0;
    int PacketInfo = 0;
};

class CountingView final : public TFileTransferView {
public:
    explicit CountingView(ShownCounts &Counts) : counts_(Counts) {}
    void ShowCaption(TTransferCaption Which, const QString &) override
    {
        counts_.Bytes += Which == C::Bytes ? 1 : 0;
        counts_.PacketInfo += Which == C::PacketInfo ? 1 : 0;
    }
    void ShowChangeDirEnabled(bool) override {}
    void ShowModeless() override {}
    void HideView() override {}
    int RunModal() override { return mrNone; }
    void EndModal(int) override {}
    void RunChangeDir() override {}

private:
    ShownCounts &counts_;
};

// A long file at 38400 bps: a data packet and its ACK every 280 ms. Each
// caption changes with every packet, but is shown (and put into words) at
// most once in 400 ms, by the change that finds its time come, and the
// end of the file shows the exact last values at once.
TEST_F(TransferDialogTest, ASteadyRunOfPacketsIsShownOncePerPaceAndEndsExact)
{
    app::SimulatedClock Clock{10, 1};
    app::ScopedClock Use{Clock};
    TFileTransfer Form;
    ShownCounts Shown;
    Form.SetView(std::make_unique<CountingView>(Shown));
    TransferEngine E;
    Form.AttachKermit(&E.Kermit);
    E.Kermit.OnFileName(&E.Kermit, "DATA.BIN");
    constexpr int kPackets = 40;
    constexpr uint32_t kPacketMs = 280;
    E.Kermit.FileLength = kPackets * 1000 + 500;
    Shown = {};
    for (int N = 1; N <= kPackets; ++N) {
        Clock.Advance(kPacketMs);
        E.Kermit.OnPacket(&E.Kermit, static_cast<uint8_t>(N % 64), 'D', nullptr, 990);
        E.Kermit.OnProgress(&E.Kermit, N * 1000);
        E.Kermit.OnPacket(&E.Kermit, static_cast<uint8_t>(N % 64), 'Y', nullptr, 0);
    }
    // At most one showing in 400 ms, and one to start with.
    const int Most = static_cast<int>(kPackets * kPacketMs / 400) + 1;
    EXPECT_LE(Shown.Bytes, Most);
    EXPECT_LE(Shown.PacketInfo, Most);
    EXPECT_GE(Shown.Bytes, Most / 2) << "still a few times a second";

    E.Kermit.OnProgress(&E.Kermit, kPackets * 1000 + 500);
    EXPECT_EQ(Form.Caption(C::Bytes), "40500") << "the whole file at once";
    E.Kermit.OnPacket(&E.Kermit, 41, 'Z', nullptr, 0);
    EXPECT_EQ(Form.Caption(C::PacketInfo), "41 Z 0") << "the end of the file at once";
}

TEST_F(TransferDialogTest, FileNameIsKeptAsItIsAndCutAt255)
{
    TFileTransfer Form;
    Form.KermitFileName(nullptr, "R&D <b>NOTES</b>.TXT");
    EXPECT_EQ(Form.Caption(C::FileName), "R&D <b>NOTES</b>.TXT");
    Form.KermitFileName(nullptr, std::string(300, 'N'));
    EXPECT_EQ(Form.Caption(C::FileName).size(), 255);
}

TEST_F(TransferDialogTest, AttachedEngineEventsReachTheCaptions)
{
    TFileTransfer Form;
    TransferEngine E;
    Form.AttachKermit(&E.Kermit);
    EXPECT_EQ(Form.FKermit, &E.Kermit);
    ASSERT_TRUE(E.Kermit.OnFileName && E.Kermit.OnProgress && E.Kermit.OnClose && E.Kermit.OnPacket);
    E.Kermit.OnFileName(&E.Kermit, "REPORT.TXT");
    E.Kermit.OnProgress(&E.Kermit, 1000);
    E.Kermit.OnPacket(&E.Kermit, 7, 'Z', nullptr, 0);
    EXPECT_EQ(Form.Caption(C::FileName), "REPORT.TXT");
    EXPECT_EQ(Form.Caption(C::Bytes), "1000");
    EXPECT_EQ(Form.Caption(C::PacketInfo), "7 Z 0");
    Form.Show();
    EXPECT_TRUE(Form.Visible());
    E.Kermit.OnClose(&E.Kermit);
    EXPECT_FALSE(Form.Visible());
    ASSERT_TRUE(E.Kermit.OnNotice);
    test::StderrCapture Errors;
    E.Kermit.OnNotice(&E.Kermit, "a\x1b[2J.txt existed: kept the old file as a\x1b[2J.txt.~1~");
    EXPECT_EQ(Errors.Take(), "nuxkerm: a\\x1b[2J.txt existed: kept the old file as a\\x1b[2J.txt.~1~\n")
        << "what became of a file, on standard error, its names escaped";
}

TEST_F(TransferDialogTest, AbortWhileSendingStopsAndHides)
{
    TFileTransfer Form;
    TransferEngine E;
    Form.AttachKermit(&E.Kermit);
    Form.Show();
    Form.AbortBtnClick();
    EXPECT_TRUE(E.Kermit.Aborted);
    EXPECT_EQ(E.Kermit.State, TKermitState::ksStopped);
    EXPECT_TRUE(E.Frames.empty());
    EXPECT_FALSE(Form.Visible());
    Form.Show(); // the next file of the series
    EXPECT_TRUE(Form.Visible());
}

TEST_F(TransferDialogTest, RetryWhileSendingAsksForTheNextTry)
{
    TFileTransfer Form;
    TransferEngine E;
    Form.AttachKermit(&E.Kermit);
    const uint8_t Partial[] = {1, '#', ' '};
    E.Kermit.QueueChunk(Partial, sizeof Partial); // no carriage return: stays queued
    ASSERT_FALSE(E.Kermit.RxQueue.empty());
    Form.Show();
    Form.RetryBtnClick();
    EXPECT_EQ(E.Kermit.State, TKermitState::ksNak);
    EXPECT_TRUE(E.Kermit.RxQueue.empty());
    EXPECT_TRUE(E.Frames.empty());
    EXPECT_TRUE(Form.Visible());
}

// A server answers the button at once: Abort with a Break and the end of
// the modal loop, Retry with a NAK, serving on.
TEST_F(TransferDialogTest, AbortAndRetryWhileServingAnswerThePeer)
{
    struct Row {
        const char *Name;
        void (TFileTransfer::*Click)();
        uint8_t Seq;
        char Sent;
        bool EndsServing;
    };
    const Row Rows[] = {
        {"abort_sends_break_and_ends_the_modal_loop", &TFileTransfer::AbortBtnClick, 7, 'B', true},
        {"retry_sends_nak_and_keeps_serving", &TFileTransfer::RetryBtnClick, 12, 'N', false},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        TFileTransfer Form;
        TransferEngine E;
        E.Kermit.ServerMode = true;
        E.Kermit.ExpectSeq = R.Seq;
        Form.AttachKermit(&E.Kermit);
        bool ShownWhileServing = false;
        bool StillShown = false;
        RunModal(Form, [&] {
            ShownWhileServing = Form.InModalLoop() && Form.Visible();
            (Form.*R.Click)();
            StillShown = Form.Visible();
        });
        EXPECT_TRUE(ShownWhileServing);
        EXPECT_EQ(StillShown, !R.EndsServing);
        ASSERT_EQ(E.Frames.size(), 1u);
        EXPECT_EQ(E.Type(0), R.Sent);
        EXPECT_EQ(E.Seq(0), R.Seq);
        EXPECT_FALSE(Form.Visible()) << "hidden once the loop has ended";
        EXPECT_FALSE(Form.InModalLoop());
    }
}

// With no window there is no Change Directory dialog: the button rereads
// the directory, which the process may have changed meanwhile.
TEST_F(TransferDialogTest, ChangeDirWithoutAWindowRereadsTheDirectory)
{
    TFileTransfer Form;
    Form.EnableChangeDir(false);
    EXPECT_FALSE(Form.ChangeDirEnabled());
    Form.EnableChangeDir(true);
    Cwd.MakeDir("incoming");
    ASSERT_TRUE(files::SetCurrentDirectory(Cwd.Path("incoming")));
    Form.ChangeDirBtnClick();
    EXPECT_EQ(Form.Caption(C::Path), Q(Cwd.Path("incoming")));
}

} // namespace
} // namespace nuxkerm::forms

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication App(argc, argv);
    return RUN_ALL_TESTS();
}
