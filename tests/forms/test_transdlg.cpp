// The File Transferring dialog: its labels, the events of the engine bound
// to it, Abort and Retry with and without a server running, and Change Dir.
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/clock.h"
#include "files/files.h"
#include "forms/changdir.h"
#include "forms/transdlg.h"
#include "kermit/chars.h"
#include "kermit/kermit.h"
#include "modal_driver.h"
#include "scratch_cwd.h"
#include "stderr_capture.h"

namespace nuxkerm::forms {
namespace {

using test::kStillOpen;
using test::RunModal;

QString Q(const std::string &S) { return QString::fromStdString(S); }

// An engine whose frames are kept instead of written to a port.
struct Engine {
    TKermit Kermit;
    std::vector<std::string> Frames;
    Engine()
    {
        Kermit.SetFrameWriter([this](const uint8_t *F, uint16_t Len) { Frames.emplace_back(F, F + Len); });
    }
    // Type and sequence number of frame I: MARK LEN SEQ TYPE ...
    char Type(std::size_t I) const { return Frames.at(I).at(3); }
    uint8_t Seq(std::size_t I) const { return unchar(static_cast<uint8_t>(Frames.at(I).at(2))); }
};

class FileTransferTest : public ::testing::Test {
protected:
    test::ScratchCwd Cwd;
};

TEST_F(FileTransferTest, CreatedWithEmptyNameAndCountAndTheCurrentDirectory)
{
    TFileTransfer Form;
    EXPECT_EQ(Form.FileNameLabel->text(), "");
    EXPECT_EQ(Form.BytesLabel->text(), "");
    EXPECT_EQ(Form.PathLabel->text(), Q(Cwd.Root()));
}

TEST_F(FileTransferTest, ResetLabelsEmptiesAndRereadsTheDirectory)
{
    TFileTransfer Form;
    Form.KermitFileName(nullptr, "DATA.BIN");
    Form.KermitProgress(nullptr, 4096);
    Cwd.MakeDir("next");
    ASSERT_TRUE(files::SetCurrentDirectory(Cwd.Path("next")));
    Form.ResetLabels();
    EXPECT_EQ(Form.FileNameLabel->text(), "");
    EXPECT_EQ(Form.BytesLabel->text(), "");
    EXPECT_EQ(Form.PathLabel->text(), Q(Cwd.Path("next")));
}

TEST_F(FileTransferTest, ByteCountIsPlainDecimal)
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
        EXPECT_EQ(Form.BytesLabel->text(), R.Shown) << R.Name;
    }
    QLocale::setDefault(Saved);
}

TEST_F(FileTransferTest, PacketLineIsSeqTypeAndLength)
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
        EXPECT_EQ(Form.PacketInfo->text(), R.Shown) << R.Name;
    }
}

// An engine's counters are redrawn a few times a second, not with every
// packet: what comes sooner waits for its turn, and the newest waiting
// value is what is shown then. The count that reaches the file's length is
// shown at once, and so is a packet that ends the file, with the count.
TEST_F(FileTransferTest, AnEnginesCountersArePacedAndTheLastValuesAreExact)
{
    app::SimulatedClock Clock{10, 1};
    app::ScopedClock Use{Clock};
    TFileTransfer Form;
    Engine E;
    Form.AttachKermit(&E.Kermit);
    E.Kermit.OnFileName(&E.Kermit, "DATA.BIN");
    E.Kermit.FileLength = 5000;
    E.Kermit.OnProgress(&E.Kermit, 1000);
    E.Kermit.OnPacket(&E.Kermit, 1, 'Y', nullptr, 0);
    EXPECT_EQ(Form.BytesLabel->text(), "1000") << "the first of a file at once";
    EXPECT_EQ(Form.PacketInfo->text(), "1 Y 0");
    for (int32_t Count = 1100; Count <= 2000; Count += 100) {
        E.Kermit.OnProgress(&E.Kermit, Count);
        E.Kermit.OnPacket(&E.Kermit, 2, 'Y', nullptr, static_cast<uint16_t>(Count / 100));
    }
    EXPECT_EQ(Form.BytesLabel->text(), "1000") << "the rest of the same moment waits";
    EXPECT_EQ(Form.PacketInfo->text(), "1 Y 0");
    Clock.Advance(TCaptionPacer::kEveryMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.BytesLabel->text() == "2000"; }, 2000));
    EXPECT_EQ(Form.PacketInfo->text(), "2 Y 20") << "the newest one, once its time came";

    E.Kermit.OnProgress(&E.Kermit, 4000);
    EXPECT_EQ(Form.BytesLabel->text(), "2000");
    E.Kermit.OnPacket(&E.Kermit, 3, 'Z', nullptr, 0);
    EXPECT_EQ(Form.BytesLabel->text(), "4000") << "a file's end shows the count";
    EXPECT_EQ(Form.PacketInfo->text(), "3 Z 0");
    E.Kermit.OnProgress(&E.Kermit, 5000);
    EXPECT_EQ(Form.BytesLabel->text(), "5000") << "the whole file at once";
}

TEST_F(FileTransferTest, FileNameIsShownAsItIsAndCutAt255)
{
    TFileTransfer Form;
    Form.KermitFileName(nullptr, "R&D <b>NOTES</b>.TXT");
    EXPECT_EQ(Form.FileNameLabel->text(), "R&D <b>NOTES</b>.TXT");
    EXPECT_EQ(Form.FileNameLabel->textFormat(), Qt::PlainText);
    Form.KermitFileName(nullptr, std::string(300, 'N'));
    EXPECT_EQ(Form.FileNameLabel->text().size(), 255);
}

TEST_F(FileTransferTest, AttachedEngineEventsReachTheLabels)
{
    TFileTransfer Form;
    Engine E;
    Form.AttachKermit(&E.Kermit);
    EXPECT_EQ(Form.FKermit, &E.Kermit);
    ASSERT_TRUE(E.Kermit.OnFileName && E.Kermit.OnProgress && E.Kermit.OnClose && E.Kermit.OnPacket);
    E.Kermit.OnFileName(&E.Kermit, "REPORT.TXT");
    E.Kermit.OnProgress(&E.Kermit, 1000);
    E.Kermit.OnPacket(&E.Kermit, 7, 'Z', nullptr, 0);
    EXPECT_EQ(Form.FileNameLabel->text(), "REPORT.TXT");
    EXPECT_EQ(Form.BytesLabel->text(), "1000");
    EXPECT_EQ(Form.PacketInfo->text(), "7 Z 0");
    Form.show();
    E.Kermit.OnClose(&E.Kermit);
    EXPECT_FALSE(Form.isVisible());
    ASSERT_TRUE(E.Kermit.OnNotice);
    test::StderrCapture Errors;
    E.Kermit.OnNotice(&E.Kermit, "a\x1b[2J.txt existed: kept the old file as a\x1b[2J.txt.~1~");
    EXPECT_EQ(Errors.Take(), "nuxkerm: a\\x1b[2J.txt existed: kept the old file as a\\x1b[2J.txt.~1~\n")
        << "what became of a file, on standard error, its names escaped";
}

TEST_F(FileTransferTest, ChangeDirButtonFollowsEnableChangeDir)
{
    TFileTransfer Form;
    Form.EnableChangeDir(false);
    EXPECT_FALSE(Form.ChangeDirBtn->isEnabled());
    Form.EnableChangeDir(true);
    EXPECT_TRUE(Form.ChangeDirBtn->isEnabled());
    EXPECT_TRUE(Form.AbortBtn->isEnabled() && Form.RetryBtn->isEnabled());
}

TEST_F(FileTransferTest, AbortWhileSendingStopsAndHides)
{
    TFileTransfer Form;
    Engine E;
    Form.AttachKermit(&E.Kermit);
    Form.show();
    QTest::mouseClick(Form.AbortBtn, Qt::LeftButton);
    EXPECT_TRUE(E.Kermit.Aborted);
    EXPECT_EQ(E.Kermit.State, TKermitState::ksStopped);
    EXPECT_TRUE(E.Frames.empty());
    EXPECT_FALSE(Form.isVisible());
    Form.show(); // the next file of the series
    EXPECT_TRUE(Form.isVisible());
}

TEST_F(FileTransferTest, RetryWhileSendingAsksForTheNextTry)
{
    TFileTransfer Form;
    Engine E;
    Form.AttachKermit(&E.Kermit);
    const uint8_t Partial[] = {1, '#', ' '};
    E.Kermit.QueueChunk(Partial, sizeof Partial); // no carriage return: stays queued
    ASSERT_FALSE(E.Kermit.RxQueue.empty());
    Form.show();
    QTest::mouseClick(Form.RetryBtn, Qt::LeftButton);
    EXPECT_EQ(E.Kermit.State, TKermitState::ksNak);
    EXPECT_TRUE(E.Kermit.RxQueue.empty());
    EXPECT_TRUE(E.Frames.empty());
    EXPECT_TRUE(Form.isVisible());
}

TEST_F(FileTransferTest, AbortWhileServingSendsBreakAndEndsTheModalLoop)
{
    TFileTransfer Form;
    Engine E;
    E.Kermit.ServerMode = true;
    E.Kermit.ExpectSeq = 7;
    Form.AttachKermit(&E.Kermit);
    EXPECT_EQ(RunModal(Form, [&] { QTest::mouseClick(Form.AbortBtn, Qt::LeftButton); }), mrCancel);
    ASSERT_EQ(E.Frames.size(), 1u);
    EXPECT_EQ(E.Type(0), 'B');
    EXPECT_EQ(E.Seq(0), 7);
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(FileTransferTest, RetryWhileServingSendsNakAndKeepsServing)
{
    TFileTransfer Form;
    Engine E;
    E.Kermit.ServerMode = true;
    E.Kermit.ExpectSeq = 12;
    Form.AttachKermit(&E.Kermit);
    bool StillServing = false;
    EXPECT_EQ(RunModal(Form,
                       [&] {
                           QTest::mouseClick(Form.RetryBtn, Qt::LeftButton);
                           StillServing = Form.InModalLoop() && Form.isVisible();
                       }),
              kStillOpen);
    EXPECT_TRUE(StillServing);
    ASSERT_EQ(E.Frames.size(), 1u);
    EXPECT_EQ(E.Type(0), 'N');
    EXPECT_EQ(E.Seq(0), 12);
}

TEST_F(FileTransferTest, UserCannotCloseItFromTheFrameOrWithEsc)
{
    TFileTransfer Form;
    EXPECT_EQ(RunModal(Form, [&] { Form.close(); }), kStillOpen);
    EXPECT_EQ(RunModal(Form, [&] { QTest::keyClick(&Form, Qt::Key_Escape); }), kStillOpen);
}

// Change Dir runs the Change Directory dialog modally; Script acts on it
// from inside that loop.
void ClickChangeDir(TFileTransfer &Form, const std::function<void(TChangeDirDlg &)> &Script)
{
    test::WhenModal([] { return ChangeDirDlg; }, [Script](TForm &D) { Script(static_cast<TChangeDirDlg &>(D)); });
    QTest::mouseClick(Form.ChangeDirBtn, Qt::LeftButton);
}

TEST_F(FileTransferTest, ChangeDirCancelledKeepsWhereTheUserWent)
{
    Cwd.MakeDir("incoming");
    TFileTransfer Form;
    Form.EnableChangeDir(true);
    Form.show();
    bool Shown = false;
    TChangeDirDlg *Dialog = nullptr;
    ClickChangeDir(Form, [&](TChangeDirDlg &D) {
        Shown = D.InModalLoop();
        Dialog = &D;
        EXPECT_EQ(D.parentWidget(), &Form);
        D.DirectoryListBox->SetDirectory(Cwd.Path("incoming"));
        QTest::mouseClick(D.Cancel, Qt::LeftButton);
    });
    EXPECT_TRUE(Shown);
    EXPECT_NE(Dialog, nullptr);
    EXPECT_EQ(ChangeDirDlg, nullptr);
    EXPECT_EQ(Form.findChild<TChangeDirDlg *>(), nullptr) << "destroyed, not kept";
    EXPECT_EQ(files::CurrentDirectory(), Cwd.Path("incoming"));
    EXPECT_EQ(Form.PathLabel->text(), Q(Cwd.Path("incoming")));
}

TEST_F(FileTransferTest, PathWiderThanItsLabelIsClipped)
{
    TFileTransfer Form;
    const std::string Deep = "a-rather-long-directory-name/and-another-long-one/and-a-third";
    Cwd.MakeDir(Deep);
    ASSERT_TRUE(files::SetCurrentDirectory(Cwd.Path(Deep)));
    Form.ResetLabels();
    EXPECT_GT(Form.PathLabel->fontMetrics().horizontalAdvance(Form.PathLabel->text()), Form.PathLabel->width());
    EXPECT_EQ(Form.PathLabel->width(), 195) << "the label keeps its size";
    EXPECT_FALSE(Form.PathLabel->wordWrap());
}

TEST_F(FileTransferTest, GlobalReferenceNeverOutlivesTheDialog)
{
    {
        TFileTransfer Form;
        FileTransfer = &Form;
    }
    EXPECT_EQ(FileTransfer, nullptr);
}

} // namespace
} // namespace nuxkerm::forms
