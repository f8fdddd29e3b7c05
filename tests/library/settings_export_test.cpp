// COMMSETTINGS as a host calls it, in a host with a QApplication of its own,
// on pseudo-terminals standing in for COM1..COM4: the ports it offers and
// the one it selects, the speeds, the radio buttons, Receive with the real
// KERMSERVER, and what the host record and PortSettings hold afterwards.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "com_ports.h"
#include "comm/comm.h"
#include "forms/setcomm.h"
#include "forms/transdlg.h"
#include "library/transfer_session.h"
#include "library/port_settings.h"
#include "nuxkerm.h"
#include "serial/port_table.h"
#include "serial/serivo.h"

namespace nuxkerm {
namespace {

using forms::SetCommForm;
using test::ComPorts;

DCB Record(uint8_t Id, uint16_t Baud = 9600, uint8_t ByteSize = 8, uint8_t Parity = NOPARITY)
{
    DCB D{};
    D.Id = Id;
    D.BaudRate = Baud;
    D.ByteSize = ByteSize;
    D.Parity = Parity;
    D.XonLim = 256; // a field the library passes through
    return D;
}

bool Same(const DCB &A, const DCB &B) { return std::memcmp(&A, &B, sizeof(DCB)) == 0; }

std::vector<std::string> Items(const forms::TListBox &List)
{
    std::vector<std::string> Texts;
    for (int Row = 0; Row < List.count(); ++Row)
        Texts.push_back(List.ItemText(Row).toStdString());
    return Texts;
}

std::string Selected(const forms::TListBox &List)
{
    const int Row = List.ItemIndex();
    return Row < 0 ? "" : List.ItemText(Row).toStdString();
}

// Steps run one after the other from a timer, each once its condition
// holds: the dialogs under test run modal loops of their own, which the
// timer fires in. A script that stalls fails the test and ends the dialogs.
class Script {
public:
    using Condition = std::function<bool()>;
    Script &When(Condition C, std::function<void()> Action)
    {
        steps_.push_back({std::move(C), std::move(Action)});
        return *this;
    }
    // Once the settings dialog's loop runs.
    Script &InSettings(std::function<void()> Action)
    {
        return When([] { return SetCommForm != nullptr && SetCommForm->InModalLoop(); }, std::move(Action));
    }
    void Start()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(5);
        deadline_.start();
    }
    bool Finished() const { return next_ == steps_.size(); }

private:
    void Tick()
    {
        if (Finished()) {
            timer_.stop();
            return;
        }
        if (deadline_.elapsed() > 20000) {
            ADD_FAILURE() << "step " << next_ << " never came";
            timer_.stop();
            if (library::CurrentDialog() != nullptr)
                library::CurrentDialog()->AbortBtnClick();
            if (SetCommForm != nullptr)
                SetCommForm->SetModalResult(forms::mrCancel);
            return;
        }
        if (!steps_[next_].first())
            return;
        // From a timer of its own: an action may run a nested modal loop,
        // and a timer does not fire again while its own handler runs.
        QTimer::singleShot(0, steps_[next_++].second);
    }

    std::vector<std::pair<Condition, std::function<void()>>> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
    QElapsedTimer deadline_;
};

void ClickOk() { SetCommForm->OK->click(); }

class CommSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(qobject_cast<QApplication *>(QCoreApplication::instance()), nullptr);
        library::PortSettings() = DCB{};
    }
    void Run(DCB &Host)
    {
        S.Start();
        COMMSETTINGS(&Host);
        EXPECT_TRUE(S.Finished());
        EXPECT_EQ(SetCommForm, nullptr);
    }
    Script S;
};

// COM1 and COM3 there, the host's record on COM3: both are offered, COM3 is
// selected and open when the dialog shows, and after OK the record comes
// back with COM3's id, equal to PortSettings, and the port closed.
TEST_F(CommSettings, OffersThePortsThatOpenAndSelectsTheHostsPort)
{
    const ComPorts Ports({1, 3});
    DCB Host = Record(2, CBR_19200);
    struct {
        std::vector<std::string> Ports;
        std::string Port, Speed;
        bool Com3Held = false, Hourglass = true;
    } Shown;
    S.InSettings([&] {
        Shown.Ports = Items(*SetCommForm->ComportList);
        Shown.Port = Selected(*SetCommForm->ComportList);
        Shown.Speed = Selected(*SetCommForm->BaudRateList);
        Shown.Com3Held = SetCommForm->FComm->ComPortStr() == "COM3" && SetCommForm->FComm->IsOpen() &&
                         !ComPorts::Free(3);
        Shown.Hourglass = app::ScreenCursor() == app::crHourGlass;
        ClickOk();
    });
    Run(Host);
    EXPECT_EQ(Shown.Ports, (std::vector<std::string>{"COM1", "COM3"}));
    EXPECT_EQ(Shown.Port, "COM3");
    EXPECT_EQ(Shown.Speed, "19200");
    EXPECT_TRUE(Shown.Com3Held);
    EXPECT_FALSE(Shown.Hourglass);
    // Fields of the packed record are compared as values (+), not bound to
    // references.
    EXPECT_EQ(+Host.Id, 2);
    EXPECT_EQ(+Host.BaudRate, static_cast<int>(CBR_19200));
    EXPECT_EQ(+Host.XonLim, 256);
    EXPECT_TRUE(Same(Host, library::PortSettings()));
    EXPECT_TRUE(ComPorts::Free(3));
}

TEST_F(CommSettings, SpeedIsSelectedOnlyWhenListed)
{
    const ComPorts Ports({1});
    struct Row {
        const char *Name;
        uint16_t Baud;
        const char *Selected;
    };
    const Row Rows[] = {
        {"rate_code_19200", CBR_19200, "19200"}, {"plain_38400", 38400, "38400"},
        {"rate_code_38400", CBR_38400, "38400"}, {"plain_9600", 9600, ""},
        {"rate_code_9600", CBR_9600, ""},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        Script Each;
        std::string Speed = "?";
        Each.InSettings([&] {
            Speed = Selected(*SetCommForm->BaudRateList);
            ClickOk();
        });
        Each.Start();
        DCB Host = Record(0, R.Baud);
        COMMSETTINGS(&Host);
        EXPECT_EQ(Speed, R.Selected);
        EXPECT_EQ(+Host.BaudRate, +R.Baud) << "the dialog wrote no speed of its own";
    }
}

// Mark parity: no parity button, and none written; seven data bits: Databit7,
// and Databit8 clicked writes eight to the driver at once.
TEST_F(CommSettings, RadioButtonsShowTheRecordAndWriteOnlyWhenClicked)
{
    const ComPorts Ports({1});
    DCB Host = Record(0, 38400, 7, MARKPARITY);
    bool NoParityButton = false, Databit7 = false;
    uint8_t DriverBitsAfterClick = 0;
    S.InSettings([&] {
        NoParityButton = !SetCommForm->NoParity->isChecked() && !SetCommForm->OddParity->isChecked() &&
                         !SetCommForm->EvenParity->isChecked();
        Databit7 = SetCommForm->Databit7->isChecked() && !SetCommForm->Databit8->isChecked();
        SetCommForm->Databit8->click();
        DCB State{};
        comm::GetCommState(SetCommForm->FComm->CommId(), &State);
        DriverBitsAfterClick = State.ByteSize;
        ClickOk();
    });
    Run(Host);
    EXPECT_TRUE(NoParityButton);
    EXPECT_TRUE(Databit7);
    EXPECT_EQ(DriverBitsAfterClick, 8);
    EXPECT_EQ(+Host.Parity, MARKPARITY);
    EXPECT_EQ(+Host.ByteSize, 8);
}

// Receive with the real server: PortSettings holds the settings shown before
// it starts, the settings dialog's port is closed while it runs (the server
// holds the line), and open again once it has ended with Abort.
TEST_F(CommSettings, ReceiveRunsTheServerOnTheSettingsShown)
{
    const ComPorts Ports({1});
    DCB Host = Record(0, 19200);
    DCB Shown{};
    struct {
        bool PortSettingsShown = false, SettingsPortClosed = false, ServerOnCom1 = false;
        bool ReopenedAfter = false;
    } Seen;
    S.InSettings([&] {
         SetCommForm->Stopbit2->click();
         SetCommForm->FComm->GetDCB(Shown);
         SetCommForm->Receive->click(); // returns when the server has ended
         Seen.ReopenedAfter = SetCommForm->FComm->IsOpen() && SetCommForm->FComm->ComPortStr() == "COM1";
     })
        .When([] { return library::CurrentDialog() != nullptr && library::CurrentDialog()->InModalLoop(); },
              [&] {
                  Seen.PortSettingsShown = Same(library::PortSettings(), Shown);
                  Seen.SettingsPortClosed = !SetCommForm->FComm->IsOpen();
                  Seen.ServerOnCom1 = library::CurrentDialog()->FComm->IsOpen() &&
                                      library::CurrentDialog()->FComm->ComPortStr() == "COM1";
                  library::CurrentDialog()->AbortBtnClick();
              })
        .InSettings(ClickOk);
    Run(Host);
    EXPECT_TRUE(Seen.PortSettingsShown);
    EXPECT_TRUE(Seen.SettingsPortClosed);
    EXPECT_TRUE(Seen.ServerOnCom1);
    EXPECT_TRUE(Seen.ReopenedAfter);
    EXPECT_EQ(+Host.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(Same(Host, library::PortSettings()));
    EXPECT_TRUE(ComPorts::Free(1));
}

// Ended without OK (the dialog offers no other way; the platform might):
// the host's record stays as it was and is still copied to PortSettings,
// and the port is closed.
TEST_F(CommSettings, EndedWithoutOkKeepsTheHostsRecord)
{
    const ComPorts Ports({1});
    DCB Host = Record(0, 19200);
    const DCB Before = Host;
    S.InSettings([] {
        SetCommForm->Databit7->click();
        SetCommForm->SetModalResult(forms::mrCancel);
    });
    Run(Host);
    EXPECT_TRUE(Same(Host, Before));
    EXPECT_TRUE(Same(library::PortSettings(), Before));
    EXPECT_TRUE(ComPorts::Free(1));
}

// No COM port opens: nothing to pick, and OK returns an Id that selects no
// port.
TEST_F(CommSettings, NoPortAtAllOffersNothing)
{
    const ComPorts Ports({});
    DCB Host = Record(0, 19200);
    int Offered = -1;
    S.InSettings([&] {
        Offered = SetCommForm->ComportList->count();
        ClickOk();
    });
    Run(Host);
    EXPECT_EQ(Offered, 0);
    EXPECT_FALSE(PortForId(Host.Id).has_value()) << int(Host.Id);
    EXPECT_TRUE(Same(Host, library::PortSettings()));
}

TEST_F(CommSettings, NullRecordIsIgnored)
{
    const DCB Before = library::PortSettings();
    COMMSETTINGS(nullptr);
    EXPECT_EQ(SetCommForm, nullptr);
    EXPECT_TRUE(Same(library::PortSettings(), Before));
}

} // namespace
} // namespace nuxkerm
