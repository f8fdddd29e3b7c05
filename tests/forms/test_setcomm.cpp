// The Communication Settings dialog on its own: the form as described, the
// values it stores for its port, and its handlers on pseudo-terminals that
// stand in for COM1..COM4.
#include <QTest>

#include <gtest/gtest.h>

#include <termios.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/application.h"
#include "com_ports.h"
#include "comm/comm.h"
#include "forms/form_scale.h"
#include "forms/setcomm.h"
#include "modal_driver.h"
#include "serial/serivo.h"
#include "stderr_capture.h"

namespace nuxkerm::forms {
namespace {

using test::ComPorts;

int Scaled(int Value) { return static_cast<int>(std::lround(Value * ScreenPixelsPerInch() / 96.0)); }

DCB Record(uint8_t Id, uint16_t Baud = 9600, uint8_t ByteSize = 8, uint8_t Parity = NOPARITY,
           uint8_t StopBits = ONESTOPBIT)
{
    DCB D{};
    D.Id = Id;
    D.BaudRate = Baud;
    D.ByteSize = ByteSize;
    D.Parity = Parity;
    D.StopBits = StopBits;
    return D;
}

// The form with a PortSettings of its own and a server that only counts.
struct Dialog {
    DCB PortSettings{};
    int ServerCalls = 0;
    std::function<void()> Server = [] {};
    TSetCommForm Form{nullptr, PortSettings, [this] {
                          ++ServerCalls;
                          Server();
                      }};
};

std::vector<std::string> Items(const TListBox &List)
{
    std::vector<std::string> Texts;
    for (int Row = 0; Row < List.count(); ++Row)
        Texts.push_back(List.ItemText(Row).toStdString());
    return Texts;
}

std::string Selected(const TListBox &List)
{
    const int Row = List.ItemIndex();
    return Row < 0 ? "" : List.ItemText(Row).toStdString();
}

// The checked button of a group, or "" when none is.
std::string Checked(std::initializer_list<const QRadioButton *> Group)
{
    std::string Name;
    for (const QRadioButton *B : Group)
        if (B->isChecked()) {
            if (!Name.empty())
                Name += '+';
            Name += B->objectName().toStdString();
        }
    return Name;
}

void ClickItem(TListBox &List, const QString &Text)
{
    const QList<QListWidgetItem *> Found = List.findItems(Text, Qt::MatchExactly);
    ASSERT_EQ(Found.size(), 1) << Text.toStdString();
    QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, List.visualItemRect(Found.front()).center());
}

TEST(SetCommForm, BuiltAsDescribed)
{
    const ComPorts Ports({});
    Dialog D;
    TSetCommForm &F = D.Form;
    EXPECT_EQ(F.windowTitle(), "Communication Settings");
    EXPECT_EQ(F.size(), QSize(Scaled(277), Scaled(288)));
    EXPECT_EQ(F.minimumSize(), F.maximumSize());
    EXPECT_FALSE(F.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(F.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    EXPECT_EQ(F.font().pixelSize(), Scaled(13));
    EXPECT_FALSE(F.windowIcon().isNull());
    EXPECT_TRUE(F.Description()->ScreenCenter);

    struct Row {
        const char *Name;
        const char *Class;
        QWidget *Parent;
        int Left, Top, Width, Height;
        const char *Caption;
    };
    const Row Rows[] = {
        {"Label1", "nuxkerm::forms::TLabel", &F, 13, 7, 63, 13, "Com &Ports : "},
        {"Label2", "nuxkerm::forms::TLabel", &F, 142, 7, 79, 13, "&Baud Rates :  "},
        {"ComportList", "nuxkerm::forms::TListBox", &F, 13, 26, 111, 108, nullptr},
        {"BaudRateList", "nuxkerm::forms::TListBox", &F, 143, 26, 115, 108, nullptr},
        {"GroupBox1", "QGroupBox", &F, 13, 146, 245, 40, "Parity"},
        {"NoParity", "QRadioButton", F.GroupBox1, 26, 16, 53, 14, "&None"},
        {"OddParity", "QRadioButton", F.GroupBox1, 101, 16, 53, 14, "&Odd"},
        {"EvenParity", "QRadioButton", F.GroupBox1, 179, 16, 53, 14, "&Even"},
        {"GroupBox2", "QGroupBox", &F, 12, 202, 95, 43, "Data bits"},
        {"Databit7", "QRadioButton", F.GroupBox2, 13, 16, 27, 21, "&7"},
        {"Databit8", "QRadioButton", F.GroupBox2, 55, 16, 27, 21, "&8"},
        {"GroupBox3", "QGroupBox", &F, 120, 202, 138, 43, "Stop bits"},
        {"Stopbit1", "QRadioButton", F.GroupBox3, 13, 18, 33, 20, "&1"},
        {"Stopbit15", "QRadioButton", F.GroupBox3, 52, 18, 37, 20, "1.&5"},
        {"Stopbit2", "QRadioButton", F.GroupBox3, 98, 20, 33, 17, "&2"},
        {"Receive", "QPushButton", &F, 16, 254, 75, 27, "&Receive"},
        {"OK", "QPushButton", &F, 185, 254, 76, 27, "O&K"},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        const auto *C = F.findChild<QWidget *>(R.Name);
        ASSERT_NE(C, nullptr);
        EXPECT_STREQ(C->metaObject()->className(), R.Class);
        EXPECT_EQ(C->parentWidget(), R.Parent);
        if (qstrcmp(R.Name, "Label1") == 0) { // sizes itself to its caption
            EXPECT_EQ(C->pos(), QPoint(Scaled(R.Left), Scaled(R.Top)));
        } else {
            EXPECT_EQ(C->geometry(), QRect(Scaled(R.Left), Scaled(R.Top), Scaled(R.Width), Scaled(R.Height)));
        }
        if (R.Caption != nullptr) {
            const auto *Group = qobject_cast<const QGroupBox *>(C);
            EXPECT_EQ(Group ? Group->title() : C->property("text").toString(), R.Caption);
        }
        if (const auto *Radio = qobject_cast<const QRadioButton *>(C)) {
            EXPECT_FALSE(Radio->isChecked()) << "UpdateControls checks them, the description does not";
        }
    }
    EXPECT_TRUE(F.Label1->AutoSize());
    EXPECT_FALSE(F.Label2->AutoSize());
    EXPECT_EQ(F.Label1->buddy(), F.ComportList);
    EXPECT_EQ(F.Label2->buddy(), F.BaudRateList);
    EXPECT_EQ(Items(*F.BaudRateList), (std::vector<std::string>{"19200", "38400"}));
    EXPECT_EQ(F.ComportList->count(), 0);
    EXPECT_EQ(F.ComportList->ItemHeight(), Scaled(16));
    EXPECT_EQ(F.BaudRateList->ItemHeight(), Scaled(16));
    EXPECT_EQ(F.BaudRateList->visualItemRect(F.BaudRateList->item(0)).height(), Scaled(16));
    EXPECT_TRUE(F.OK->isDefault());
    EXPECT_FALSE(F.Receive->isDefault());
    EXPECT_EQ(F.ButtonModalResult(F.OK), mrOk);
    EXPECT_EQ(F.ButtonModalResult(F.Receive), mrNone);
    EXPECT_EQ(F.CancelButton(), nullptr);
    ASSERT_NE(F.FComm, nullptr);
    EXPECT_EQ(F.FComm->parent(), &F);
    EXPECT_EQ(F.FComm->property("controlGeometry").toRect(),
              QRect(Scaled(132), Scaled(260), Scaled(21), Scaled(17)));

    // Tab order among the form's controls, a group box's buttons in its place.
    const char *Chain[] = {"Stopbit1",    "Stopbit15", "Stopbit2",  "Databit7", "Databit8", "ComportList",
                           "BaudRateList", "NoParity",  "OddParity", "EvenParity", "OK",     "Receive"};
    for (std::size_t I = 1; I < std::size(Chain); ++I) {
        QWidget *From = F.findChild<QWidget *>(Chain[I - 1]);
        ASSERT_NE(From, nullptr);
        QWidget *Next = From->nextInFocusChain();
        while (Next != From && !(Next->focusPolicy() & Qt::TabFocus))
            Next = Next->nextInFocusChain();
        EXPECT_EQ(Next->objectName(), Chain[I]) << "after " << Chain[I - 1];
    }
}

// Creating the form writes its stored values to FComm in order: COM2, then
// 38400 bit/s, then COM2 again, opened at that speed where it is there.
TEST(SetCommForm, StoredValuesOpenCom2At38400)
{
    {
        const ComPorts Ports({2});
        Dialog D;
        EXPECT_TRUE(D.Form.FComm->IsOpen());
        EXPECT_EQ(D.Form.FComm->ComPortStr(), "COM2");
        EXPECT_EQ(D.Form.FComm->BaudRate(), 38400);
        EXPECT_EQ(Ports.Speed(2), B38400);
        EXPECT_FALSE(ComPorts::Free(2));
    }
    {
        const ComPorts Ports({1});
        Dialog D; // silently without a port
        EXPECT_FALSE(D.Form.FComm->IsOpen());
        EXPECT_EQ(D.Form.FComm->ComPort(), TComPort::cpCom2);
    }
    const std::span<const TStoredValue> Stored = SetCommStoredValues();
    ASSERT_EQ(Stored.size(), 3u);
    EXPECT_STREQ(Stored[0].Property, "ComPort");
    EXPECT_STREQ(Stored[1].Property, "BaudRate");
    EXPECT_STREQ(Stored[2].Property, "ComPortStr");
}

// UpdateControls on one form, row after row, so that a button left checked
// by the row before shows too.
TEST(SetCommForm, UpdateControlsShowsFCommByTheMappingTables)
{
    const ComPorts Ports({1});
    Dialog D;
    TSetCommForm &F = D.Form;
    struct Row {
        const char *Name;
        DCB Settings;
        const char *Speed, *Parity, *DataBits, *StopBits;
    };
    const Row Rows[] = {
        {"plain_19200_even_7_2", Record(0, 19200, 7, EVENPARITY, TWOSTOPBITS), "19200", "EvenParity", "Databit7",
         "Stopbit2"},
        {"rate_code_19200_reads_as_19200", Record(0, CBR_19200, 8, NOPARITY, ONESTOPBIT), "19200", "NoParity",
         "Databit8", "Stopbit1"},
        {"rate_code_38400_reads_as_38400", Record(0, CBR_38400, 8, ODDPARITY), "38400", "OddParity", "Databit8",
         "Stopbit1"},
        {"mark_parity_checks_none", Record(0, 38400, 8, MARKPARITY), "38400", "", "Databit8", "Stopbit1"},
        {"space_parity_checks_none", Record(0, 38400, 8, SPACEPARITY), "38400", "", "Databit8", "Stopbit1"},
        {"speed_9600_selects_none", Record(0, 9600, 8, NOPARITY), "", "NoParity", "Databit8", "Stopbit1"},
        {"rate_code_9600_selects_none", Record(0, CBR_9600, 8, NOPARITY), "", "NoParity", "Databit8", "Stopbit1"},
        {"five_bits_one_and_a_half", Record(0, 19200, 5, NOPARITY, ONE5STOPBITS), "19200", "NoParity", "",
         "Stopbit15"},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        F.FComm->SetDCB(R.Settings);
        F.UpdateControls();
        EXPECT_EQ(Selected(*F.BaudRateList), R.Speed);
        EXPECT_EQ(Checked({F.NoParity, F.OddParity, F.EvenParity}), R.Parity);
        EXPECT_EQ(Checked({F.Databit7, F.Databit8}), R.DataBits);
        EXPECT_EQ(Checked({F.Stopbit1, F.Stopbit15, F.Stopbit2}), R.StopBits);
        // Nothing outside the tables is written back.
        EXPECT_EQ(F.FComm->Parity(), R.Settings.Parity);
        EXPECT_EQ(F.FComm->DataBits(), R.Settings.ByteSize);
    }
}

// The settings the driver holds for the port FComm has open.
DCB DriverState(const TSerivo &Comm)
{
    DCB State{};
    EXPECT_EQ(comm::GetCommState(Comm.CommId(), &State), 0);
    return State;
}

// A click on a radio button writes its value to the open port at once. (A
// pseudo-terminal keeps eight data bits and no parity whatever it is told;
// the driver holds what it was given and frames the bytes by it.)
TEST(SetCommForm, RadioButtonClickReachesTheDriverAtOnce)
{
    const ComPorts Ports({1});
    Dialog D;
    TSetCommForm &F = D.Form;
    F.FComm->SetDCB(Record(0, 9600, 7, NOPARITY, ONESTOPBIT));
    F.UpdateControls();
    ASSERT_TRUE(F.Databit7->isChecked());
    struct Row {
        const char *Name;
        QRadioButton *Button;
        uint8_t DCB::*Field;
        uint8_t Expected;
    };
    const Row Rows[] = {
        {"databit8", F.Databit8, &DCB::ByteSize, 8},   {"databit7", F.Databit7, &DCB::ByteSize, 7},
        {"odd_parity", F.OddParity, &DCB::Parity, 1},  {"even_parity", F.EvenParity, &DCB::Parity, 2},
        {"no_parity", F.NoParity, &DCB::Parity, 0},    {"two_stop_bits", F.Stopbit2, &DCB::StopBits, 2},
        {"one_stop_bit", F.Stopbit1, &DCB::StopBits, 0},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        QTest::mouseClick(R.Button, Qt::LeftButton);
        EXPECT_TRUE(R.Button->isChecked());
        EXPECT_EQ(DriverState(*F.FComm).*R.Field, R.Expected);
    }
    EXPECT_EQ(Ports.Terminal(1).c_cflag & CSTOPB, 0u);
    QTest::mouseClick(F.Stopbit2, Qt::LeftButton);
    EXPECT_EQ(Ports.Terminal(1).c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
}

TEST(SetCommForm, ClickOnASpeedStoresThePlainNumber)
{
    const ComPorts Ports({1});
    Dialog D;
    TSetCommForm &F = D.Form;
    F.FComm->SetDCB(Record(0, CBR_9600));
    F.UpdateControls();
    ClickItem(*F.BaudRateList, "38400");
    DCB Held{};
    F.FComm->GetDCB(Held);
    EXPECT_EQ(+Held.BaudRate, 38400); // 0x9600, not CBR_38400 (+: no reference into the packed record)
    EXPECT_EQ(Ports.Speed(1), B38400);
    EXPECT_EQ(Selected(*F.BaudRateList), "38400");
    // A selection the program sets runs no handler.
    F.BaudRateList->SetItemIndex(0);
    F.FComm->GetDCB(Held);
    EXPECT_EQ(+Held.BaudRate, 38400);
}

// Clicking a listed port switches to it; one that no longer opens warns,
// and the clicked item stays selected without an open port.
TEST(SetCommForm, ClickOnAPortOpensItOrWarns)
{
    const ComPorts Ports({1, 3});
    Dialog D;
    TSetCommForm &F = D.Form;
    F.FComm->SetDCB(Record(0, 19200));
    std::string Warned;
    int16_t Holder = -1;
    const int Result = test::RunModal(F, [&] {
        EXPECT_EQ(Items(*F.ComportList), (std::vector<std::string>{"COM1", "COM3"}));
        ClickItem(*F.ComportList, "COM3");
        EXPECT_EQ(F.FComm->ComPortStr(), "COM3");
        EXPECT_TRUE(F.FComm->IsOpen());
        EXPECT_TRUE(ComPorts::Free(1));
        // Another program takes COM1 meanwhile.
        Holder = comm::OpenComm("COM1", 1024, 1024);
        test::StderrCapture Err;
        ClickItem(*F.ComportList, "COM1");
        Warned = Err.Take();
        EXPECT_FALSE(F.FComm->IsOpen());
        EXPECT_EQ(Selected(*F.ComportList), "COM1");
        F.OK->click();
    });
    comm::CloseComm(Holder);
    EXPECT_EQ(Result, mrOk);
    EXPECT_EQ(Warned, "Warning: Com port open failed !\n");
}

// Receive: the settings shown become PortSettings, the port is free while
// the server runs, and opens again with PortSettings as they are after it.
TEST(SetCommForm, ReceiveLendsThePortToTheServer)
{
    const ComPorts Ports({1});
    Dialog D;
    TSetCommForm &F = D.Form;
    F.FComm->SetDCB(Record(0, 19200, 7, EVENPARITY));
    DCB Shown{};
    DCB AtServer{};
    bool OpenDuring = true;
    bool FreeDuring = false;
    D.Server = [&] {
        AtServer = D.PortSettings;
        OpenDuring = F.FComm->IsOpen();
        FreeDuring = ComPorts::Free(1);
        D.PortSettings.BaudRate = 38400; // as KERMSETCOMM from the host could
    };
    test::RunModal(F, [&] {
        F.FComm->GetDCB(Shown);
        F.Receive->click();
        F.OK->click();
    });
    EXPECT_EQ(D.ServerCalls, 1);
    EXPECT_EQ(std::memcmp(&AtServer, &Shown, sizeof(DCB)), 0);
    EXPECT_FALSE(OpenDuring);
    EXPECT_TRUE(FreeDuring);
    EXPECT_EQ(Ports.Speed(1), B38400) << "reopened with PortSettings read after the server";
}

// Only OK (click or Enter) ends the dialog; it closes the port first. Esc
// and the frame's close request change nothing.
TEST(SetCommForm, OnlyOkEndsTheDialog)
{
    const ComPorts Ports({1});
    struct Row {
        const char *Name;
        std::function<void(TSetCommForm &)> Act;
    };
    const Row Rows[] = {
        {"ok_click", [](TSetCommForm &F) { QTest::mouseClick(F.OK, Qt::LeftButton); }},
        {"enter", [](TSetCommForm &F) { QTest::keyClick(F.BaudRateList, Qt::Key_Return); }},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        Dialog D;
        TSetCommForm &F = D.Form;
        F.FComm->SetDCB(Record(0, 19200));
        bool StillOpenAfterEscAndClose = false;
        const int Result = test::RunModal(F, [&] {
            QTest::keyClick(&F, Qt::Key_Escape);
            F.close();
            StillOpenAfterEscAndClose = F.InModalLoop() && F.FComm->IsOpen();
            R.Act(F);
        });
        EXPECT_TRUE(StillOpenAfterEscAndClose);
        EXPECT_EQ(Result, mrOk);
        EXPECT_FALSE(F.FComm->IsOpen());
        EXPECT_TRUE(ComPorts::Free(1));
    }
}

} // namespace
} // namespace nuxkerm::forms
