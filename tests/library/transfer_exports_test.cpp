// KERMSENDFILE, KERMSENDDONE and KERMSERVER as a host calls them, on the
// virtual null-modem with a scripted Kermit peer on the far end. This
// program makes no application object of its own, as a host without Qt: the
// exports make theirs, on the offscreen platform.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/clock.h"
#include "client.h"
#include "comm/comm.h"
#include "forms/transdlg.h"
#include "kermit/kermit.h"
#include "library/port_settings.h"
#include "library/transfer_session.h"
#include "nullmodem.h"
#include "nuxkerm.h"
#include "peer.h"
#include "scratch_cwd.h"
#include "serial/serivo.h"
#include "stderr_capture.h"
#include "scoped_env.h"

namespace nuxkerm {
namespace {

// The File Transferring dialog of the session running, or null.
forms::TFileTransfer *FileTransfer() { return library::CurrentDialog(); }
using testing::Bytes;
using testing::PeerFrame;

Bytes Pattern(std::size_t N, unsigned Seed)
{
    Bytes B(N);
    for (std::size_t I = 0; I < N; ++I)
        B[I] = static_cast<uint8_t>((I * 131 + Seed * 17 + I / 256) & 0xFF);
    return B;
}

void WriteBytes(const std::string &Path, const Bytes &Content)
{
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(Content.data()),
                                               static_cast<std::streamsize>(Content.size()));
}

// Runs Fn once the File Transferring dialog is in its modal loop (polled on
// a real-time timer: the loop waits for real events).
void WhenServing(std::function<void()> Fn)
{
    auto *Poll = new QTimer;
    QObject::connect(Poll, &QTimer::timeout, [Poll, Fn = std::move(Fn)] {
        if (FileTransfer() == nullptr || !FileTransfer()->InModalLoop())
            return;
        Poll->stop();
        Poll->deleteLater();
        Fn();
    });
    Poll->start(5);
}

void Abort() { FileTransfer()->AbortBtnClick(); }

bool AnyWindowVisible()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        return false;
    for (const QWidget *W : QApplication::topLevelWidgets())
        if (W->isVisible())
            return true;
    return false;
}

// True when this process could open COM1 itself: no transfer holds it.
bool PortFree(const char *Name)
{
    const int16_t Id = comm::OpenComm(Name, 1024, 1024);
    if (Id < 0)
        return false;
    comm::CloseComm(Id);
    return true;
}

DCB Settings(uint8_t Id, uint16_t Baud)
{
    DCB D{};
    D.Id = Id;
    D.BaudRate = Baud;
    D.ByteSize = 8;
    return D;
}

// A file received by the peer, as it stood at the peer's 'Z'.
struct Received {
    std::string Name;
    Bytes Content;
    bool operator==(const Received &) const = default;
};

class TransferExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        Com1.emplace("NUXKERM_COM1", Line.PathA());
        const DCB D = Settings(0, 38400);
        KERMSETCOMM(&D);
        Peer.Hook = [this](const PeerFrame &F, std::vector<Bytes> &Replies) {
            if (F.Type == 'Z')
                Files.push_back({Peer.FileName, Peer.File});
            if (Script)
                Script(F, Replies);
        };
        Runner = std::make_unique<testing::LinePeer>(Line.PathB(), Peer);
    }

    void TearDown() override
    {
        // A series a test left open goes without a Finish.
        library::EndSession();
        Runner.reset();
        Com1.reset();
    }

    // The application object exists once an export has made it; timers and
    // posted calls of the tests need it before that. A transfer the test
    // fails to end is aborted after a while, so that it fails instead of
    // hanging.
    void NeedApplication()
    {
        // The one the library makes without a display.
        ASSERT_NE(app::EnsureCoreApplication(), nullptr);
        Watchdog = std::make_unique<QTimer>();
        Watchdog->setSingleShot(true);
        QObject::connect(Watchdog.get(), &QTimer::timeout, [] {
            ADD_FAILURE() << "the transfer did not end";
            if (FileTransfer() != nullptr)
                Abort();
        });
        Watchdog->start(30000);
    }

    // Lets simulated time run at StepMs every 5 ms of real time, also where
    // nothing idles through the clock (a server's modal loop).
    void RunClockFast(uint32_t StepMs)
    {
        FastClock = std::make_unique<QTimer>();
        QObject::connect(FastClock.get(), &QTimer::timeout, [this, StepMs] { Clock.Advance(StepMs); });
        FastClock->start(5);
    }

    // A script captures the test's locals by reference, and the peer's thread
    // may still be answering the line's last frames (a repeat, the sender's
    // 'E') once they have gone: the script ends when the scope SetScript
    // returns ends, before anything the script could capture.
    class ScriptScope {
    public:
        explicit ScriptScope(TransferExports &Test) : Test_(Test) {}
        ~ScriptScope() { Test_.ClearScript(); }
        ScriptScope(const ScriptScope &) = delete;
        ScriptScope &operator=(const ScriptScope &) = delete;

    private:
        TransferExports &Test_;
    };

    // Replaces the script under the peer's lock: its thread may be in it.
    [[nodiscard]] ScriptScope SetScript(std::function<void(const PeerFrame &, std::vector<Bytes> &)> Fn)
    {
        Runner->With([&](testing::ReceiverPeer &) { Script = std::move(Fn); });
        return ScriptScope(*this);
    }
    void ClearScript()
    {
        Runner->With([&](testing::ReceiverPeer &) { Script = nullptr; });
    }

    std::string File(const std::string &Name, const Bytes &Content) const
    {
        WriteBytes(Cwd.Path(Name), Content);
        return Cwd.Path(Name);
    }

    // What the peer saw, once the line has gone quiet.
    std::string Types()
    {
        Runner->Settle();
        return Runner->With([](testing::ReceiverPeer &P) { return P.Types(); });
    }
    std::vector<Received> ReceivedFiles()
    {
        Runner->Settle();
        return Runner->With([this](testing::ReceiverPeer &) { return Files; });
    }

    // The peer's answers are changed here; called on the peer's thread
    // after its own answer to F is in Replies.
    std::function<void(const PeerFrame &F, std::vector<Bytes> &Replies)> Script;

    app::SimulatedClock Clock{20, 5};
    app::ScopedClock Use{Clock};
    test::ScratchCwd Cwd;
    nuxkerm::testing::NullModem Line;
    std::optional<testing::ScopedEnv> Com1;
    testing::ReceiverPeer Peer;
    std::unique_ptr<testing::LinePeer> Runner;
    std::vector<Received> Files;
    std::unique_ptr<QTimer> Watchdog;
    std::unique_ptr<QTimer> FastClock;
};

// Must run before anything makes the application object (each test runs in
// a process of its own under ctest).
TEST_F(TransferExports, NoApplicationIsMadeForAMissingFileAndAPlainOneForASend)
{
    if (QCoreApplication::instance() != nullptr)
        GTEST_SKIP() << "an earlier test of this process made the application object";
    EXPECT_EQ(KERMSENDFILE(Cwd.Path("missing.txt").c_str()), 1);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    const std::string Path = File("one.txt", Pattern(100, 1));
    EXPECT_EQ(KERMSENDFILE(Path.c_str()), 1);
    // Without a display it is a plain one: no widget can live in it.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(qobject_cast<QApplication *>(QCoreApplication::instance()), nullptr);
    EXPECT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));
    KERMSENDDONE();
    EXPECT_EQ(ReceivedFiles(), (std::vector<Received>{{"one.txt", Pattern(100, 1)}}));
}

TEST_F(TransferExports, NoRegularFileSendsNothingAndReturnsOne)
{
    Cwd.MakeDir("folder");
    ::mkfifo(Cwd.Path("pipe").c_str(), 0600);
    struct Row {
        const char *Name;
        std::string Path;
    };
    const Row Rows[] = {
        {"missing_file", Cwd.Path("missing.txt")},
        {"directory", Cwd.Path("folder")},
        {"named_pipe", Cwd.Path("pipe")},
        {"empty_path", ""},
    };
    for (const Row &R : Rows) {
        EXPECT_EQ(KERMSENDFILE(R.Path.c_str()), 1) << R.Name;
        EXPECT_EQ(FileTransfer(), nullptr) << R.Name;
        EXPECT_FALSE(AnyWindowVisible()) << R.Name;
    }
    EXPECT_EQ(KERMSENDFILE(nullptr), 1);
    KERMSENDDONE(); // nothing to end
    EXPECT_EQ(FileTransfer(), nullptr);
    EXPECT_EQ(Types(), "");
    EXPECT_TRUE(PortFree("COM1"));
}

// One dialog, one port opening and one TKermit for the whole series; before
// each file the dialog shows no name and no count but the current directory;
// Change Dir stays disabled.
TEST_F(TransferExports, SeriesOfThreeFilesSharesOneDialogPortAndObject)
{
    NeedApplication();
    const std::vector<Received> Sent{
        {"first.txt", Pattern(3000, 1)}, {"second.bin", Pattern(20000, 2)}, {"third.txt", {}}};
    struct Labels {
        QString Name, Bytes, Path;
        bool ChangeDir;
    };
    std::vector<Labels> AtSendInit;
    // Posted before the peer's answer to 'S' goes out, so it runs while the
    // send waits for that answer.
    const ScriptScope Scripted = SetScript([&](const PeerFrame &F, std::vector<Bytes> &) {
        if (F.Type == 'S')
            testing::PostToMain([&] {
                AtSendInit.push_back({FileTransfer()->Caption(forms::TTransferCaption::FileName), FileTransfer()->Caption(forms::TTransferCaption::Bytes),
                                      FileTransfer()->Caption(forms::TTransferCaption::Path), FileTransfer()->ChangeDirEnabled()});
            });
    });

    forms::TFileTransfer *Dialog = nullptr;
    TKermit *Kermit = nullptr;
    int16_t CommId = -1;
    for (const Received &R : Sent) {
        SCOPED_TRACE(R.Name);
        EXPECT_EQ(KERMSENDFILE(File(R.Name, R.Content).c_str()), 1);
        ASSERT_NE(FileTransfer(), nullptr);
        if (Dialog == nullptr) {
            Dialog = FileTransfer();
            Kermit = FileTransfer()->FKermit;
            CommId = FileTransfer()->FComm->CommId();
        }
        EXPECT_EQ(FileTransfer(), Dialog);
        EXPECT_EQ(FileTransfer()->FKermit, Kermit);
        EXPECT_TRUE(FileTransfer()->FComm->IsOpen());
        EXPECT_EQ(FileTransfer()->FComm->CommId(), CommId);
        EXPECT_TRUE(FileTransfer()->Visible());
        EXPECT_FALSE(FileTransfer()->InModalLoop());
        EXPECT_EQ(FileTransfer()->Caption(forms::TTransferCaption::FileName), QString::fromStdString(R.Name));
        EXPECT_EQ(FileTransfer()->Caption(forms::TTransferCaption::Bytes), R.Content.empty() ? "" : QString::number(R.Content.size()));
    }
    ASSERT_EQ(AtSendInit.size(), 3u);
    for (const Labels &L : AtSendInit) {
        EXPECT_EQ(L.Name, "");
        EXPECT_EQ(L.Bytes, "");
        EXPECT_EQ(L.Path, QString::fromStdString(Cwd.Root()));
        EXPECT_FALSE(L.ChangeDir);
    }
    KERMSENDDONE();
    EXPECT_EQ(FileTransfer(), nullptr);
    EXPECT_TRUE(PortFree("COM1"));
    EXPECT_EQ(ReceivedFiles(), Sent);
    const std::string T = Types();
    ASSERT_FALSE(T.empty());
    EXPECT_EQ(T.back(), 'G');
    EXPECT_EQ(std::count(T.begin(), T.end(), 'S'), 3);
}

// Abort in the middle of the first file, the second file whole, Abort in
// the last: KERMSENDFILE returns 0 and hides the dialog, the next file
// starts from the beginning in the dialog shown again, and no Finish
// follows an aborted last file.
TEST_F(TransferExports, AbortedFilesInASeries)
{
    NeedApplication();
    int DataPackets = 0;
    const ScriptScope Scripted = SetScript([&](const PeerFrame &F, std::vector<Bytes> &) {
        if (F.Type == 'D' && ++DataPackets == 3)
            testing::PostToMain(Abort);
    });
    const std::string Big = File("big.bin", Pattern(50000, 3));
    EXPECT_EQ(KERMSENDFILE(Big.c_str()), 0);
    ASSERT_NE(FileTransfer(), nullptr);
    EXPECT_FALSE(FileTransfer()->Visible());
    EXPECT_TRUE(FileTransfer()->FComm->IsOpen());

    ClearScript();
    EXPECT_EQ(KERMSENDFILE(File("small.txt", Pattern(500, 4)).c_str()), 1);
    EXPECT_TRUE(FileTransfer()->Visible());
    EXPECT_EQ(ReceivedFiles(), (std::vector<Received>{{"small.txt", Pattern(500, 4)}}));

    int LastFileData = 0;
    const ScriptScope ScriptedAgain = SetScript([&](const PeerFrame &F, std::vector<Bytes> &) {
        if (F.Type == 'D' && ++LastFileData == 2)
            testing::PostToMain(Abort);
    });
    EXPECT_EQ(KERMSENDFILE(Big.c_str()), 0);
    KERMSENDDONE();
    EXPECT_EQ(FileTransfer(), nullptr);
    EXPECT_TRUE(PortFree("COM1"));
    const std::string T = Types();
    EXPECT_EQ(T.find('G'), std::string::npos) << T;
    EXPECT_EQ(Runner->With([](testing::ReceiverPeer &P) { return P.Error; }), "Aborted");
}

TEST_F(TransferExports, SendDoneTwiceFinishesOnce)
{
    EXPECT_EQ(KERMSENDFILE(File("a.txt", Pattern(10, 5)).c_str()), 1);
    KERMSENDDONE();
    KERMSENDDONE();
    EXPECT_EQ(FileTransfer(), nullptr);
    const std::string T = Types();
    EXPECT_EQ(std::count(T.begin(), T.end(), 'G'), 1) << T;
}

// The peer stops answering after the file: Finish goes out again after each
// time-out, with the dialog on screen, until the user presses Abort.
TEST_F(TransferExports, SendDoneRepeatsFinishToASilentPeerUntilAbort)
{
    NeedApplication();
    // A peer that says it is a server; one that says nothing is not waited for.
    Runner->With([](testing::ReceiverPeer &P) { P.SendInit = testing::SendInitSaying('C'); });
    int Finishes = 0;
    bool VisibleAtAbort = false;
    const ScriptScope Scripted = SetScript([&](const PeerFrame &F, std::vector<Bytes> &Replies) {
        if (F.Type != 'G')
            return;
        Replies.clear();
        if (++Finishes == 3)
            testing::PostToMain([&] {
                VisibleAtAbort = FileTransfer()->Visible();
                Abort();
            });
    });
    EXPECT_EQ(KERMSENDFILE(File("a.txt", Pattern(10, 6)).c_str()), 1);
    KERMSENDDONE();
    EXPECT_TRUE(VisibleAtAbort);
    EXPECT_EQ(FileTransfer(), nullptr);
    EXPECT_TRUE(PortFree("COM1"));
    EXPECT_EQ(Runner->With([&](testing::ReceiverPeer &) { return Finishes; }), 3);
}

// Only the first 255 characters of a path count, for the existence test as
// for the transfer.
TEST_F(TransferExports, PathIsCutAt255Characters)
{
    const std::size_t Room = 255 - Cwd.Root().size() - 1; // the name's part of 255
    ASSERT_GT(Room, 20u);
    const std::string Name(Room, 'n');
    const std::string Cut = File(Name, Pattern(700, 7));
    ASSERT_EQ(Cut.size(), 255u);
    // A 300-character path whose whole exists, but whose first 255
    // characters name nothing.
    Cwd.MakeDir(std::string(Room, 'd'));
    const std::string WholeExists = File(std::string(Room, 'd') + "/" + std::string(300 - 256, 'f'), Pattern(5, 8));
    ASSERT_EQ(WholeExists.size(), 300u);

    EXPECT_EQ(KERMSENDFILE(WholeExists.c_str()), 1);
    EXPECT_EQ(FileTransfer(), nullptr);
    EXPECT_EQ(KERMSENDFILE((Cut + "/more-than-255-characters-from-here-on/x/y/z").c_str()), 1);
    KERMSENDDONE();
    EXPECT_EQ(ReceivedFiles(), (std::vector<Received>{{Name, Pattern(700, 7)}}));
}

// A regular file that exists but cannot be opened (a write-only sysfs
// attribute refuses even root): the error is reported, KERMSENDFILE returns
// 0, and the series stays for KERMSENDDONE to end.
std::string UnopenableRegularFile(const test::ScratchCwd &Cwd)
{
    if (::geteuid() != 0) {
        WriteBytes(Cwd.Path("locked.txt"), Pattern(10, 9));
        ::chmod(Cwd.Path("locked.txt").c_str(), 0);
        return Cwd.Path("locked.txt");
    }
    for (const char *Path : {"/sys/bus/pci/rescan", "/sys/kernel/mm/ksm/run", "/sys/power/wakeup_count"}) {
        struct stat St {};
        if (::stat(Path, &St) == 0 && S_ISREG(St.st_mode) && ::access(Path, F_OK) == 0) {
            std::ifstream Try(Path);
            if (!Try.is_open())
                return Path;
        }
    }
    return {};
}

TEST_F(TransferExports, FileThatCannotBeOpenedIsReportedAndTheSeriesStays)
{
    const std::string Locked = UnopenableRegularFile(Cwd);
    if (Locked.empty())
        GTEST_SKIP() << "no regular file here that cannot be opened";
    test::StderrCapture Err;
    EXPECT_EQ(KERMSENDFILE(Locked.c_str()), 0);
    const std::string Reported = Err.Take();
    EXPECT_NE(Reported.find(Locked.substr(Locked.rfind('/') + 1)), std::string::npos) << Reported;
    ASSERT_NE(FileTransfer(), nullptr);
    EXPECT_TRUE(FileTransfer()->FComm->IsOpen());
    EXPECT_EQ(KERMSENDFILE(File("next.txt", Pattern(50, 10)).c_str()), 1);
    KERMSENDDONE();
    EXPECT_EQ(FileTransfer(), nullptr);
    EXPECT_EQ(ReceivedFiles(), (std::vector<Received>{{"next.txt", Pattern(50, 10)}}));
}

// No port behind the settings: the dialog is shown all the same and the
// Send-Init goes out again after each time-out until Abort.
TEST_F(TransferExports, PortThatCannotOpenWaitsForAbort)
{
    NeedApplication();
    const testing::ScopedEnv Com3("NUXKERM_COM3", Cwd.Path("no-such-device"));
    const DCB D = Settings(2, 9600);
    KERMSETCOMM(&D);
    bool Shown = false;
    bool PortOpen = true;
    QTimer::singleShot(300, [&] {
        Shown = FileTransfer() != nullptr && FileTransfer()->Visible();
        PortOpen = FileTransfer() != nullptr && FileTransfer()->FComm->IsOpen();
        if (FileTransfer() != nullptr)
            Abort();
    });
    EXPECT_EQ(KERMSENDFILE(File("a.txt", Pattern(10, 11)).c_str()), 0);
    EXPECT_TRUE(Shown);
    EXPECT_FALSE(PortOpen);
    KERMSENDDONE();
    EXPECT_EQ(FileTransfer(), nullptr);
}

// Each KERMSERVER makes its own dialog and object, opens the port from the
// settings of the moment and closes it before it returns; Abort sends a
// Break and ends the call.
TEST_F(TransferExports, EachServerCallOpensItsOwnPortFromTheCurrentSettings)
{
    NeedApplication();
    nuxkerm::testing::NullModem Line2;
    testing::ReceiverPeer Peer2;
    testing::LinePeer Runner2(Line2.PathB(), Peer2);
    const testing::ScopedEnv Com2("NUXKERM_COM2", Line2.PathA());

    struct Seen {
        bool Dialog = false, ServerMode = false, ChangeDir = false, Modal = false;
        TComPort Port = TComPort::cpNone;
        uint16_t DriverBaud = 0;
    };
    const auto ServeUntilAbort = [](Seen &S) {
        WhenServing([&S] {
            S.Dialog = true;
            S.ServerMode = FileTransfer()->FKermit != nullptr && FileTransfer()->FKermit->ServerMode;
            S.ChangeDir = FileTransfer()->ChangeDirEnabled();
            S.Modal = FileTransfer()->InModalLoop();
            S.Port = FileTransfer()->FComm->ComPort();
            DCB State{};
            if (comm::GetCommState(FileTransfer()->FComm->CommId(), &State) == 0)
                S.DriverBaud = State.BaudRate;
            Abort();
        });
        KERMSERVER();
    };

    Seen First, Second;
    ServeUntilAbort(First);
    EXPECT_EQ(FileTransfer(), nullptr);
    EXPECT_TRUE(PortFree("COM1"));
    const DCB D = Settings(1, 9600);
    KERMSETCOMM(&D);
    ServeUntilAbort(Second);
    EXPECT_EQ(FileTransfer(), nullptr);
    EXPECT_TRUE(PortFree("COM2"));

    for (const Seen *S : {&First, &Second}) {
        EXPECT_TRUE(S->Dialog);
        EXPECT_TRUE(S->ServerMode);
        EXPECT_TRUE(S->ChangeDir);
        EXPECT_TRUE(S->Modal);
    }
    EXPECT_EQ(First.Port, TComPort::cpCom1);
    EXPECT_EQ(First.DriverBaud, 38400);
    EXPECT_EQ(Second.Port, TComPort::cpCom2);
    EXPECT_EQ(Second.DriverBaud, 9600);
    EXPECT_EQ(Types(), "B");
    Runner2.Settle();
    EXPECT_EQ(Runner2.With([](testing::ReceiverPeer &P) { return P.Types(); }), "B");
}

// A client sends a file and FINISH: the file lands in the current
// directory and the peer's Finish closes the dialog and ends the call.
TEST_F(TransferExports, ServerReceivesUntilThePeerFinishes)
{
    NeedApplication();
    const Bytes Content = Pattern(12000, 12);
    testing::ClientScript Client;
    Client.AddSend("incoming.bin", Content);
    Client.AddFinish();
    const Bytes First = Runner->With([&](testing::ReceiverPeer &P) { return Client.Attach(P); });
    // The client starts once the server's loop runs.
    WhenServing([&] { Line.Inject(1, testing::ToString(First)); });
    KERMSERVER();
    EXPECT_EQ(FileTransfer(), nullptr);
    EXPECT_TRUE(PortFree("COM1"));
    Runner->Settle(); // the client may still be reading the server's last replies
    EXPECT_TRUE(Runner->With([&](testing::ReceiverPeer &) { return Client.Done(); }));
    std::ifstream In(Cwd.Path("incoming.bin"), std::ios::binary);
    const Bytes Got{std::istreambuf_iterator<char>(In), {}};
    EXPECT_EQ(Got, Content);
    // As in the stand-in's test: the peer's thread ends before Client does.
    Runner.reset();
}

// KERMSERVER in the middle of a series ends the series first, as
// KERMSENDDONE does (Finish, port, object, dialog), then serves with a
// dialog and port of its own.
TEST_F(TransferExports, ServerDuringASeriesEndsTheSeriesFirst)
{
    NeedApplication();
    EXPECT_EQ(KERMSENDFILE(File("a.txt", Pattern(10, 13)).c_str()), 1);
    forms::TFileTransfer *SeriesDialog = FileTransfer();
    bool Fresh = false;
    WhenServing([&] {
        Fresh = library::SeriesKermit() == nullptr && FileTransfer()->FKermit != nullptr &&
                FileTransfer()->FKermit->ServerMode;
        Abort();
    });
    KERMSERVER();
    EXPECT_NE(SeriesDialog, nullptr);
    EXPECT_TRUE(Fresh);
    EXPECT_EQ(FileTransfer(), nullptr);
    const std::string T = Types();
    ASSERT_GE(T.size(), 2u);
    EXPECT_EQ(T.substr(T.size() - 2), "GB") << T;
}

// A host window procedure that runs during a send (the send pumps the
// host's events) and calls the exports: each is refused and leaves the
// running send alone.
TEST_F(TransferExports, ExportsCalledDuringASendAreRefused)
{
    NeedApplication();
    const std::string Other = File("other.txt", Pattern(10, 14));
    struct Nested {
        bool Ran = false;
        uint8_t Send = 99;
        bool DialogKept = false;
        bool SettingsUntouched = false;
    } N;
    const ScriptScope Scripted = SetScript([&](const PeerFrame &F, std::vector<Bytes> &) {
        if (F.Type != 'D' || N.Ran)
            return;
        N.Ran = true;
        testing::PostToMain([&] {
            forms::TFileTransfer *Dialog = FileTransfer();
            N.Send = KERMSENDFILE(Other.c_str());
            KERMSENDDONE();
            KERMSERVER();
            DCB Host = Settings(3, 1200);
            const DCB Before = library::PortSettings();
            COMMSETTINGS(&Host);
            N.SettingsUntouched = Host.Id == 3 && std::memcmp(&library::PortSettings(), &Before, sizeof(DCB)) == 0;
            N.DialogKept = FileTransfer() == Dialog && FileTransfer()->FKermit != nullptr;
        });
    });
    EXPECT_EQ(KERMSENDFILE(File("main.bin", Pattern(30000, 15)).c_str()), 1);
    EXPECT_TRUE(N.Ran);
    EXPECT_EQ(N.Send, 0);
    EXPECT_TRUE(N.DialogKept);
    EXPECT_TRUE(N.SettingsUntouched);
    KERMSENDDONE();
    EXPECT_EQ(ReceivedFiles(), (std::vector<Received>{{"main.bin", Pattern(30000, 15)}}));
}

} // namespace
} // namespace nuxkerm

namespace nuxkerm {
namespace {

std::string Result()
{
    nuxkerm_result R{};
    switch (nuxkerm_last_result(&R, sizeof R)) {
    case NUXKERM_RESULT_DONE: return "done";
    case NUXKERM_RESULT_FAILED: return "failed";
    case NUXKERM_RESULT_STOPPED: return "stopped";
    default: return "";
    }
}

// Without a display nobody can press Abort: the stand-in presses it once
// the peer has sent nothing for the give-up time, whether the send waits
// for a peer that is not there, or KERMSENDDONE's FINISH for a peer that
// has ended after its 'E'. The reason is said.
TEST_F(TransferExports, StandInAbortsASendOrFinishThatNobodyAnswers)
{
    NeedApplication();
    const testing::ScopedEnv GiveUp("NUXKERM_GIVE_UP", "60");
    const testing::ScopedEnv Face("NUXKERM_FACE", "plain");
    struct Row {
        const char *Name;
        char SilentFrom; // the first of the sender's packets the peer does not answer
        bool RefuseFile; // the peer answers the file header with its 'E' first
        uint8_t SendResult;
        const char *Said;
        const char *Why = "no answer from the peer for 60 s";
        char NakAll = 0; // the peer NAKs every packet of this type
    };
    const Row Rows[] = {
        {"nobody_at_the_send_init", 'S', false, 0,
         "a.txt: stopped after 0 bytes in 6"},
        {"finish_after_the_peers_error", 'G', true, 0, "FINISH: no answer from the peer for 60 s"},
        // A NAK is an answer but no step forward: it keeps nothing going.
        {"a_receiver_that_naks_every_data_packet", 0, false, 0, "a.txt: stopped after 0 bytes in 6",
         "no progress with the peer for 60 s", 'D'},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        Runner->With([](testing::ReceiverPeer &P) { P.SendInit = testing::SendInitSaying('C'); });
        const ScriptScope Scripted = SetScript([&R](const PeerFrame &F, std::vector<Bytes> &Replies) {
            if (R.RefuseFile && F.Type == 'F')
                Replies = {testing::MakeFrame(F.Seq, 'E', testing::ToBytes("refused"))};
            else if (F.Type == R.NakAll)
                Replies = {testing::MakeFrame(F.Seq, 'N', {})};
            else if (F.Type == R.SilentFrom)
                Replies.clear();
        });
        test::StderrCapture Err;
        RunClockFast(100);
        const uint32_t Start = Clock.TickCount();
        EXPECT_EQ(KERMSENDFILE(File("a.txt", Pattern(10, 6)).c_str()), R.SendResult);
        KERMSENDDONE();
        const uint32_t Took = Clock.TickCount() - Start;
        const std::string Said = Err.Take();
        EXPECT_NE(Said.find(R.Said), std::string::npos) << Said;
        EXPECT_NE(Said.find(R.Why), std::string::npos) << Said;
        EXPECT_GE(Took, 60000u);
        EXPECT_LT(Took, 80000u);
        EXPECT_EQ(FileTransfer(), nullptr);
        EXPECT_TRUE(PortFree("COM1"));
    }
}

// A server waiting for its first packet is not in a transfer: it waits on.
// A file the peer leaves half-way fails, and the server waits for what
// comes next; its FINISH then ends the call, which says the file failed.
TEST_F(TransferExports, StandInFailsAFileLeftHalfWayAndTheServerWaitsOn)
{
    NeedApplication();
    const testing::ScopedEnv GiveUp("NUXKERM_GIVE_UP", "60");
    const testing::ScopedEnv Face("NUXKERM_FACE", "plain");
    const testing::ScopedEnv LogFile("NUXKERM_LOG", Cwd.Path("transfers.log"));
    testing::ClientScript Client;
    Client.AddSend("half.bin", Pattern(2000, 3));
    // S, F and two 'D' packets; then the client falls silent.
    Client.Steps.resize(4);
    test::StderrCapture Err;
    bool WaitedIdle = false;
    bool WaitedAfterFile = false;
    WhenServing([&] {
        RunClockFast(1000);
        QTimer::singleShot(300, [&] {
            WaitedIdle = FileTransfer() != nullptr; // some 60 s of simulated silence
            const Bytes First = Runner->With([&](testing::ReceiverPeer &P) { return Client.Attach(P); });
            Line.Inject(1, testing::ToString(First));
            QTimer::singleShot(700, [&] {
                WaitedAfterFile = FileTransfer() != nullptr;
                Line.Inject(1, testing::ToString(testing::MakeFrame(0, 'G', testing::ToBytes("F"))));
            });
        });
    });
    KERMSERVER();
    const std::string Said = Err.Take();
    EXPECT_TRUE(WaitedIdle);
    EXPECT_TRUE(WaitedAfterFile);
    EXPECT_TRUE(Runner->With([&](testing::ReceiverPeer &) { return Client.Done(); }));
    EXPECT_NE(Said.find("half.bin: stopped after "), std::string::npos) << Said;
    EXPECT_NE(Said.find("no answer from the peer for 60 s"), std::string::npos) << Said;
    EXPECT_NE(Said.find("Server: 0 received, 0 sent, 1 failed"), std::string::npos) << Said;
    EXPECT_EQ(Result(), "failed");
    std::ifstream Log(Cwd.Path("transfers.log"));
    std::string Entry;
    std::getline(Log, Entry);
    // Stored under the name that says it is incomplete, as the face said.
    EXPECT_NE(Entry.find("\treceive\thalf.bin\thalf.bin.part\t"), std::string::npos) << Entry;
    EXPECT_NE(Entry.find("\tfailed\tno answer from the peer for 60 s"), std::string::npos) << Entry;
    // The peer's thread may still be reading the server's last frames, which
    // it hands to Client: it ends before Client does.
    Runner.reset();
}

// Without a display nobody can press OK: COMMSETTINGS returns at once,
// says why, and takes the host's record, unchanged, as the port settings.
TEST_F(TransferExports, SettingsWithoutADisplayReturnAtOnceAndSaySo)
{
    NeedApplication();
    DCB Host = Settings(1, 2400);
    const DCB Before = Host;
    test::StderrCapture Err;
    COMMSETTINGS(&Host);
    EXPECT_NE(Err.Take().find("needs a display; the settings stay as they are"), std::string::npos);
    EXPECT_EQ(std::memcmp(&Host, &Before, sizeof Host), 0);
    EXPECT_EQ(std::memcmp(&library::PortSettings(), &Before, sizeof Host), 0);
    EXPECT_FALSE(AnyWindowVisible());
}

// Without a display nobody sees the dialog: it keeps its captions, its
// handlers and its shown state, with no window and no widget at all.
TEST_F(TransferExports, DialogWithoutADisplayKeepsItsStateAndMakesNoWidget)
{
    NeedApplication();
    bool Windowless = false;
    const ScriptScope Scripted = SetScript([&](const PeerFrame &F, std::vector<Bytes> &) {
        if (F.Type == 'S')
            testing::PostToMain([&] {
                Windowless = FileTransfer()->View() == nullptr && FileTransfer()->Visible() &&
                             (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr ||
                              QApplication::allWidgets().isEmpty());
            });
    });
    EXPECT_EQ(KERMSENDFILE(File("seen.bin", Pattern(3000, 4)).c_str()), 1);
    ASSERT_NE(FileTransfer(), nullptr);
    EXPECT_TRUE(Windowless);
    EXPECT_TRUE(FileTransfer()->Visible());
    EXPECT_EQ(FileTransfer()->Caption(forms::TTransferCaption::FileName), "seen.bin");
    EXPECT_EQ(FileTransfer()->Caption(forms::TTransferCaption::Bytes), "3000");
    KERMSENDDONE();
}

} // namespace
} // namespace nuxkerm
