// The form description TOVERWRITEFORM.
#include <array>

#include "forms/overwrit.h"

namespace nuxkerm::forms {

namespace {

using K = TControlKind;
// The constructor of TOverwriteForm looks the controls up by these names, so a name changed here
// must change there too. Positions of controls with a Parent count from that parent: OverwriteBtn
// at 26 inside GroupBox1 at 16 lies 42 pixels from the form's left edge. OverwriteBtn starts
// checked, so GetOverwrite gives true until the user picks the other button.
constexpr std::array<TControlDescription, 7> kControls{{
    {.Name = "FileLabel", .Kind = K::Label, .Left = 19, .Top = 6, .Width = 48, .Height = 13, .Caption = "FileLabel",
     .AutoSize = true},
    {.Name = "Label1", .Kind = K::Label, .Left = 19, .Top = 29, .Width = 203, .Height = 16,
     .Caption = "already exists, do you want to  ", .AutoSize = true},
    {.Name = "GroupBox1", .Kind = K::GroupBox, .Left = 16, .Top = 51, .Width = 225, .Height = 110,
     .Caption = "Your choices", .TabOrder = 0},
    {.Name = "OverwriteBtn", .Kind = K::RadioButton, .Parent = "GroupBox1", .Left = 26, .Top = 26, .Width = 107,
     .Height = 13, .Caption = "&Overwrite it", .TabOrder = 0, .Checked = true},
    {.Name = "SaveAsBtn", .Kind = K::RadioButton, .Parent = "GroupBox1", .Left = 26, .Top = 48, .Width = 163,
     .Height = 14, .Caption = "&Save as another file", .TabOrder = 1},
    {.Name = "FileNameEdit", .Kind = K::Edit, .Parent = "GroupBox1", .Left = 42, .Top = 74, .Width = 138,
     .Height = 23, .Caption = "FileNameEdit", .TabOrder = 2},
    {.Name = "OK", .Kind = K::Button, .Left = 96, .Top = 166, .Width = 71, .Height = 27, .Caption = "OK",
     .TabOrder = 1, .ModalResult = mrOk, .Default = true, .OnClick = Handler<&TOverwriteForm::OKClick>},
}};

// Sizes are design pixels at 96 per inch: at 120, the width 262 scales to (262 * 120 + 48) / 96 =
// 328. The border style lets the user resize the window but not close it from its frame.
constexpr TFormDescription kForm{
    .Name = "TOverwriteForm",
    .Caption = "File Already Exists!!",
    .ClientWidth = 262,
    .ClientHeight = 198,
    .BorderStyle = TBorderStyle::SizeableNoSystemMenu,
    .ScreenCenter = true,
    .PixelsPerInch = 96,
    .Font = {.Name = "System", .Height = 14, .Bold = false},
    .ActiveControl = "OK",
    .Controls = kControls,
};

} // namespace

// kForm has static storage, so the reference stays valid after the call.
const TFormDescription &OverwriteFormDescription() { return kForm; }

} // namespace nuxkerm::forms
