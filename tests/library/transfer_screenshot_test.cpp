// A send in a real window: run under an X server of its own (xvfb-run), the
// File Transferring dialog appears on the screen while KERMSENDFILE sends a
// file over a slowed virtual line, and the screen is photographed in the
// middle of the transfer. Real time: a few seconds.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "forms/transdlg.h"
#include "forms/transdlg_window.h"
#include "library/transfer_session.h"
#include "nullmodem.h"
#include "nuxkerm.h"
#include "peer.h"
#include "scratch_cwd.h"
#include "scoped_env.h"

namespace nuxkerm {
namespace {

// The File Transferring dialog of the session running, or null.
forms::TFileTransfer *FileTransfer() { return library::CurrentDialog(); }
// Its window on the screen, or null.
forms::TFileTransferWindow *Window()
{
    return FileTransfer() != nullptr ? dynamic_cast<forms::TFileTransferWindow *>(FileTransfer()->View()) : nullptr;
}
using testing::Bytes;

// Slow enough that the transfer lasts a few seconds, so that the middle of
// it can be seen.
constexpr uint32_t kLineBps = 19200;
constexpr std::size_t kFileBytes = 6000;

bool Uniform(const QImage &Image)
{
    const QRgb First = Image.pixel(0, 0);
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if (Image.pixel(X, Y) != First)
                return false;
    return true;
}

TEST(TransferOnScreen, DialogIsShownAndPhotographedMidTransfer)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    test::ScratchCwd Cwd;
    nuxkerm::testing::LineOptions Slow;
    Slow.BaudRate = kLineBps;
    nuxkerm::testing::NullModem Line(Slow);
    testing::ReceiverPeer Peer;
    Bytes Received;
    Peer.Hook = [&](const testing::PeerFrame &F, std::vector<Bytes> &) {
        if (F.Type == 'Z')
            Received = Peer.File;
    };
    testing::LinePeer Runner(Line.PathB(), Peer);
    const testing::ScopedEnv Com1("NUXKERM_COM1", Line.PathA());
    DCB Settings{};
    Settings.Id = 0;
    Settings.BaudRate = CBR_19200;
    Settings.ByteSize = 8;
    KERMSETCOMM(&Settings);

    Bytes Content(kFileBytes);
    for (std::size_t I = 0; I < Content.size(); ++I)
        Content[I] = static_cast<uint8_t>(I * 7 + I / 256);
    std::ofstream(Cwd.Path("on-screen.bin"), std::ios::binary)
        .write(reinterpret_cast<const char *>(Content.data()), static_cast<std::streamsize>(Content.size()));

    ASSERT_NE(app::EnsureApplication(), nullptr);
    ASSERT_TRUE(app::HasDisplay()) << QGuiApplication::platformName().toStdString();

    struct {
        bool Taken = false;
        bool Visible = false;
        int BytesShown = 0;
        QImage Shot;
    } Mid;
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (Mid.Taken || Window() == nullptr)
            return;
        const int Shown = Window()->BytesLabel->text().toInt();
        if (Shown < static_cast<int>(kFileBytes) / 4)
            return;
        Mid.Taken = true;
        Mid.Visible = Window()->isVisible();
        Mid.BytesShown = Shown;
        // The screen's pixels where the dialog stands, as the X server has
        // them (no window manager frames it).
        const QRect Area = Window()->frameGeometry().adjusted(-8, -8, 8, 8);
        Mid.Shot = Window()->screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height()).toImage();
    });
    Watch.start(20);

    EXPECT_EQ(KERMSENDFILE(Cwd.Path("on-screen.bin").c_str()), 1);
    Watch.stop();
    KERMSENDDONE();

    ASSERT_TRUE(Mid.Taken) << "the transfer ended before a quarter of it was shown";
    EXPECT_TRUE(Mid.Visible);
    EXPECT_LT(Mid.BytesShown, static_cast<int>(kFileBytes));
    ASSERT_FALSE(Mid.Shot.isNull());
    EXPECT_FALSE(Uniform(Mid.Shot)) << "the screen shows nothing where the dialog is";
    ASSERT_TRUE(QDir().mkpath(NUXKERM_SCREENSHOT_DIR));
    const QString File = QStringLiteral(NUXKERM_SCREENSHOT_DIR "/transfer-mid.png");
    EXPECT_TRUE(Mid.Shot.save(File)) << File.toStdString();
    Runner.Settle();
    EXPECT_EQ(Runner.With([&](testing::ReceiverPeer &) { return Received; }), Content);
}

} // namespace
} // namespace nuxkerm
