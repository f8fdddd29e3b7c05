#include "forms/setcomm.h"

#include <QPainter>
#include <QPixmap>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "app/application.h"
#include "serial/serivo.h"

namespace nuxkerm::forms {

TSetCommForm *SetCommForm = nullptr;

namespace {

// A radio button and the FComm value it stands for.
struct TRadioValue {
    QRadioButton *TSetCommForm::*Button;
    uint8_t Value;
};

// One group of radio buttons: its buttons in the order they are looked at,
// and the FComm property they show and set.
struct TRadioGroup {
    std::span<const TRadioValue> Buttons;
    uint8_t (TSerivo::*Read)() const;
    void (TSerivo::*Write)(uint8_t);
    void (TSetCommForm::*Changed)(QObject *);
};

constexpr std::array<TRadioValue, 3> kParityButtons{{
    {&TSetCommForm::NoParity, NOPARITY},
    {&TSetCommForm::OddParity, ODDPARITY},
    {&TSetCommForm::EvenParity, EVENPARITY},
}};
constexpr std::array<TRadioValue, 2> kDataBitsButtons{{
    {&TSetCommForm::Databit7, 7},
    {&TSetCommForm::Databit8, 8},
}};
constexpr std::array<TRadioValue, 3> kStopBitsButtons{{
    {&TSetCommForm::Stopbit1, ONESTOPBIT},
    {&TSetCommForm::Stopbit15, ONE5STOPBITS},
    {&TSetCommForm::Stopbit2, TWOSTOPBITS},
}};

constexpr TRadioGroup kParity{kParityButtons, &TSerivo::Parity, &TSerivo::SetParity,
                              &TSetCommForm::OnParityChanged};
constexpr TRadioGroup kDataBits{kDataBitsButtons, &TSerivo::DataBits, &TSerivo::SetDataBits,
                                &TSetCommForm::OnDatabitsChanged};
constexpr TRadioGroup kStopBits{kStopBitsButtons, &TSerivo::StopBits, &TSerivo::SetStopBits,
                                &TSetCommForm::OnStopbitsChanged};

// The ports offered: COM1 to COM4, never the printer ports.
constexpr int kComPorts = 4;

// The first checked button of the group gives the value; none checked
// writes nothing.
void WriteChecked(TSetCommForm &Form, const TRadioGroup &Group)
{
    for (const TRadioValue &B : Group.Buttons) {
        if ((Form.*B.Button)->isChecked()) {
            (Form.FComm->*Group.Write)(B.Value);
            return;
        }
    }
}

// Each button checked exactly when FComm's value is its own. Checking a
// button raises the group's handler, as a click would (the radio buttons
// of the form description behave so); unchecking the last checked button
// of a group leaves the group with none, which exclusive buttons refuse
// unless told otherwise.
void ShowValue(TSetCommForm &Form, const TRadioGroup &Group)
{
    for (const TRadioValue &B : Group.Buttons) {
        QRadioButton *Button = Form.*B.Button;
        const bool Match = (Form.FComm->*Group.Read)() == B.Value;
        if (Match == Button->isChecked())
            continue;
        if (Match) {
            Button->setChecked(true);
            (Form.*Group.Changed)(Button);
        } else {
            Button->setAutoExclusive(false);
            Button->setChecked(false);
            Button->setAutoExclusive(true);
        }
    }
}

// The first item equal to Text, or -1.
int FindItem(const TListBox &List, const QString &Text, Qt::CaseSensitivity Case)
{
    for (int Row = 0; Row < List.count(); ++Row)
        if (List.ItemText(Row).compare(Text, Case) == 0)
            return Row;
    return -1;
}

// The dialog's icon: a nine-pin serial connector.
QIcon ConnectorIcon()
{
    QPixmap Picture(32, 32);
    Picture.fill(Qt::transparent);
    QPainter P(&Picture);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(QPen(Qt::black, 1.5));
    P.setBrush(QColor(0x9a, 0xa4, 0xb0));
    const QPointF Shell[] = {{2, 8}, {30, 8}, {26, 24}, {6, 24}};
    P.drawPolygon(Shell, 4);
    P.setBrush(Qt::black);
    for (int I = 0; I < 5; ++I)
        P.drawEllipse(QPointF(7.0 + 4.5 * I, 13), 1.3, 1.3);
    for (int I = 0; I < 4; ++I)
        P.drawEllipse(QPointF(9.25 + 4.5 * I, 19), 1.3, 1.3);
    return QIcon(Picture);
}

} // namespace

TSetCommForm::TSetCommForm(QWidget *AOwner, DCB &PortSettings, TServerCall Server)
    : TForm(AOwner), FPortSettings(PortSettings), FServer(std::move(Server))
{
    Build(SetCommFormDescription());
    Label1 = findChild<TLabel *>("Label1");
    Label2 = findChild<TLabel *>("Label2");
    ComportList = findChild<TListBox *>("ComportList");
    BaudRateList = findChild<TListBox *>("BaudRateList");
    GroupBox1 = findChild<QGroupBox *>("GroupBox1");
    NoParity = findChild<QRadioButton *>("NoParity");
    OddParity = findChild<QRadioButton *>("OddParity");
    EvenParity = findChild<QRadioButton *>("EvenParity");
    GroupBox2 = findChild<QGroupBox *>("GroupBox2");
    Databit7 = findChild<QRadioButton *>("Databit7");
    Databit8 = findChild<QRadioButton *>("Databit8");
    GroupBox3 = findChild<QGroupBox *>("GroupBox3");
    Stopbit1 = findChild<QRadioButton *>("Stopbit1");
    Stopbit15 = findChild<QRadioButton *>("Stopbit15");
    Stopbit2 = findChild<QRadioButton *>("Stopbit2");
    Receive = findChild<QPushButton *>("Receive");
    OK = findChild<QPushButton *>("OK");
    FComm = dynamic_cast<TSerivo *>(findChild<QObject *>("FComm"));
    setWindowIcon(ConnectorIcon());
    for (const TStoredValue &V : SetCommStoredValues())
        V.Write(*FComm);
    Created();
}

// The port is closed by OK, or by the library when the dialog ends another
// way; the component closes one still open when it goes with the form.
TSetCommForm::~TSetCommForm()
{
    if (SetCommForm == this)
        SetCommForm = nullptr;
}

void TSetCommForm::FormShow(QObject *)
{
    ComportList->clear();
    const std::string Remembered = FComm->ComPortStr();
    for (int N = 1; N <= kComPorts; ++N) {
        std::array<char, 8> Name{};
        std::snprintf(Name.data(), Name.size(), "COM%d", N);
        FComm->SetComPortStr(Name.data());
        if (FComm->ReadState())
            ComportList->addItem(QString::fromLatin1(Name.data()));
    }
    FComm->SetComPortStr(Remembered);
    UpdateControls();
    app::SetScreenCursor(app::crDefault);
}

void TSetCommForm::UpdateControls()
{
    ComportList->SetItemIndex(
        FindItem(*ComportList, QString::fromStdString(FComm->ComPortStr()), Qt::CaseInsensitive));
    BaudRateList->SetItemIndex(FindItem(*BaudRateList, QString::number(FComm->BaudRate()), Qt::CaseSensitive));
    ShowValue(*this, kParity);
    ShowValue(*this, kDataBits);
    ShowValue(*this, kStopBits);
}

void TSetCommForm::ComportListClick(QObject *)
{
    const int Row = ComportList->ItemIndex();
    if (Row < 0)
        return;
    FComm->SetComPortStr(ComportList->ItemText(Row).toStdString());
    if (!FComm->ReadState())
        app::MessageBox("Com port open failed !", "Warning", app::MB_OKCANCEL);
    UpdateControls();
}

void TSetCommForm::BaudRateListClick(QObject *)
{
    const int Row = BaudRateList->ItemIndex();
    if (Row < 0)
        return;
    FComm->SetBaudRate(BaudRateList->ItemText(Row).toInt());
    FComm->ReadState();
    UpdateControls();
}

void TSetCommForm::OnParityChanged(QObject *) { WriteChecked(*this, kParity); }

void TSetCommForm::OnDatabitsChanged(QObject *) { WriteChecked(*this, kDataBits); }

void TSetCommForm::OnStopbitsChanged(QObject *) { WriteChecked(*this, kStopBits); }

void TSetCommForm::ReceiveClick(QObject *)
{
    FComm->GetDCB(FPortSettings);
    FComm->Close();
    if (FServer)
        FServer();
    FComm->SetDCB(FPortSettings);
}

void TSetCommForm::OKClick(QObject *)
{
    FComm->Close();
    SetModalResult(mrOk);
}

} // namespace nuxkerm::forms
