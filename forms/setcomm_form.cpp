// The form description TSETCOMMFORM, and the values it stores for FComm.
#include <array>
#include <string_view>

#include "forms/setcomm.h"
#include "serial/serivo.h"

namespace nuxkerm::forms {

namespace {

// The rows of BaudRateList, which takes them through its Items entry below. Each is a bit rate in
// plain decimal digits, in ascending order, so 19200 comes first and 38400 second.
constexpr std::array<std::string_view, 2> kSpeeds{"19200", "38400"};

using K = TControlKind;
using F = TSetCommForm;
// Names tie the entries together: Parent puts a control inside a group box, and FocusControl gives
// the target of a label's access key. Positions count from the parent, so NoParity at 26,16 in
// GroupBox1 at 13,146 lies at 39,162 on the form. TabOrder also counts per parent: on the form
// itself it runs GroupBox3, GroupBox2, ComportList, BaudRateList, GroupBox1, OK, Receive, which is
// not the order of the array. OK has both a handler and a modal result, so OKClick runs first and
// mrOk then ends a modal loop; Receive has only its handler. The array size must follow the number
// of entries, since a larger one would add blank descriptions.
constexpr std::array<TControlDescription, 18> kControls{{
    {.Name = "Label1", .Kind = K::Label, .Left = 13, .Top = 7, .Width = 63, .Height = 13, .Caption = "Com &Ports : ",
     .AutoSize = true, .FocusControl = "ComportList"},
    {.Name = "Label2", .Kind = K::Label, .Left = 142, .Top = 7, .Width = 79, .Height = 13,
     .Caption = "&Baud Rates :  ", .FocusControl = "BaudRateList"},
    {.Name = "ComportList", .Kind = K::ListBox, .Left = 13, .Top = 26, .Width = 111, .Height = 108, .TabOrder = 2,
     .ItemHeight = 16, .OnClick = Handler<&F::ComportListClick>},
    {.Name = "BaudRateList", .Kind = K::ListBox, .Left = 143, .Top = 26, .Width = 115, .Height = 108, .TabOrder = 3,
     .ItemHeight = 16, .OnClick = Handler<&F::BaudRateListClick>, .Items = kSpeeds},
    {.Name = "GroupBox1", .Kind = K::GroupBox, .Left = 13, .Top = 146, .Width = 245, .Height = 40,
     .Caption = "Parity", .TabOrder = 4},
    {.Name = "NoParity", .Kind = K::RadioButton, .Parent = "GroupBox1", .Left = 26, .Top = 16, .Width = 53,
     .Height = 14, .Caption = "&None", .TabOrder = 0, .OnClick = Handler<&F::OnParityChanged>},
    {.Name = "OddParity", .Kind = K::RadioButton, .Parent = "GroupBox1", .Left = 101, .Top = 16, .Width = 53,
     .Height = 14, .Caption = "&Odd", .TabOrder = 1, .OnClick = Handler<&F::OnParityChanged>},
    {.Name = "EvenParity", .Kind = K::RadioButton, .Parent = "GroupBox1", .Left = 179, .Top = 16, .Width = 53,
     .Height = 14, .Caption = "&Even", .TabOrder = 2, .OnClick = Handler<&F::OnParityChanged>},
    {.Name = "GroupBox2", .Kind = K::GroupBox, .Left = 12, .Top = 202, .Width = 95, .Height = 43,
     .Caption = "Data bits", .TabOrder = 1},
    {.Name = "Databit7", .Kind = K::RadioButton, .Parent = "GroupBox2", .Left = 13, .Top = 16, .Width = 27,
     .Height = 21, .Caption = "&7", .TabOrder = 0, .OnClick = Handler<&F::OnDatabitsChanged>},
    {.Name = "Databit8", .Kind = K::RadioButton, .Parent = "GroupBox2", .Left = 55, .Top = 16, .Width = 27,
     .Height = 21, .Caption = "&8", .TabOrder = 1, .OnClick = Handler<&F::OnDatabitsChanged>},
    {.Name = "GroupBox3", .Kind = K::GroupBox, .Left = 120, .Top = 202, .Width = 138, .Height = 43,
     .Caption = "Stop bits", .TabOrder = 0},
    {.Name = "Stopbit1", .Kind = K::RadioButton, .Parent = "GroupBox3", .Left = 13, .Top = 18, .Width = 33,
     .Height = 20, .Caption = "&1", .TabOrder = 0, .OnClick = Handler<&F::OnStopbitsChanged>},
    {.Name = "Stopbit15", .Kind = K::RadioButton, .Parent = "GroupBox3", .Left = 52, .Top = 18, .Width = 37,
     .Height = 20, .Caption = "1.&5", .TabOrder = 1, .OnClick = Handler<&F::OnStopbitsChanged>},
    {.Name = "Stopbit2", .Kind = K::RadioButton, .Parent = "GroupBox3", .Left = 98, .Top = 20, .Width = 33,
     .Height = 17, .Caption = "&2", .TabOrder = 2, .OnClick = Handler<&F::OnStopbitsChanged>},
    {.Name = "Receive", .Kind = K::Button, .Left = 16, .Top = 254, .Width = 75, .Height = 27, .Caption = "&Receive",
     .TabOrder = 6, .OnClick = Handler<&F::ReceiveClick>},
    {.Name = "OK", .Kind = K::Button, .Left = 185, .Top = 254, .Width = 76, .Height = 27, .Caption = "O&K",
     .TabOrder = 5, .ModalResult = mrOk, .Default = true, .OnClick = Handler<&F::OKClick>},
    {.Name = "FComm", .Kind = K::SerialPort, .Left = 132, .Top = 260, .Width = 21, .Height = 17},
}};

// The client area has to hold the outermost controls: OK ends at 185 + 76 = 261 of 277 across and
// at 254 + 27 = 281 of 288 down. FormShow is bound to OnShow, so it runs again each time the
// program shows the form, while ScreenCenter takes effect on the first show only.
constexpr TFormDescription kForm{
    .Name = "TSetCommForm",
    .Caption = "Communication Settings",
    .ClientWidth = 277,
    .ClientHeight = 288,
    .BorderStyle = TBorderStyle::DialogNoSystemMenu,
    .ScreenCenter = true,
    .PixelsPerInch = 96,
    .Font = {.Name = "System", .Height = 13, .Bold = false},
    .Controls = kControls,
    .OnShow = Handler<&F::FormShow>,
};

// Each write opens or reconfigures the port as the property does: COM2 with
// the component's construction settings, then 38400 bit/s on it, then COM2
// closed and opened again at that speed.
constexpr std::array<TStoredValue, 3> kFCommStored{{
    {"ComPort", [](TSerivo &Comm) { Comm.SetComPort(TComPort::cpCom2); }},
    {"BaudRate", [](TSerivo &Comm) { Comm.SetBaudRate(38400); }},
    {"ComPortStr", [](TSerivo &Comm) { Comm.SetComPortStr("COM2"); }},
}};

} // namespace

// TForm keeps the address of its description and reads it again on show and close events, so this
// has to be an object that outlives the form, as the static kForm does.
const TFormDescription &SetCommFormDescription() { return kForm; }

// The span views a static array and stays valid after the call. Its entries depend on their order
// and are meant to be applied from first to last.
std::span<const TStoredValue> SetCommStoredValues() { return kFCommStored; }

} // namespace nuxkerm::forms
