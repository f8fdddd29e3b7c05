// The form description TCHANGEDIRDLG, laid out at 120 pixels per inch.
#include <array>

#include "forms/changdir.h"

namespace nuxkerm::forms {

namespace {

using K = TControlKind;
// The names are what the constructor of TChangeDirDlg looks up, so a row renamed here alone leaves
// a null pointer there. A label may name a control further down, because links are made after all
// rows exist. The array size has to match the rows: a spare element would become an unnamed, empty
// label.
constexpr std::array<TControlDescription, 7> kControls{{
    {.Name = "Label2", .Kind = K::Label, .Left = 9, .Top = 8, .Width = 100, .Height = 20, .Caption = "&Directories : ",
     .FocusControl = "DirectoryListBox"},
    {.Name = "DirLabel", .Kind = K::Label, .Left = 9, .Top = 31, .Width = 342, .Height = 20},
    {.Name = "DirectoryListBox", .Kind = K::DirectoryListBox, .Left = 9, .Top = 59, .Width = 229, .Height = 165,
     .TabOrder = 0, .ItemHeight = 20, .DirLabel = "DirLabel"},
    {.Name = "Label1", .Kind = K::Label, .Left = 9, .Top = 231, .Width = 64, .Height = 20, .Caption = "Dri&ves : ",
     .FocusControl = "DriveComboBox"},
    {.Name = "DriveComboBox", .Kind = K::DriveComboBox, .Left = 9, .Top = 259, .Width = 229, .Height = 26,
     .TabOrder = 1, .DirList = "DirectoryListBox"},
    {.Name = "OK", .Kind = K::Button, .Left = 253, .Top = 69, .Width = 103, .Height = 37, .Caption = "&OK",
     .TabOrder = 2, .ModalResult = mrOk, .OnClick = Handler<&TChangeDirDlg::OKClick>},
    {.Name = "Cancel", .Kind = K::Button, .Left = 253, .Top = 118, .Width = 103, .Height = 36, .Caption = "&Cancel",
     .TabOrder = 3, .ModalResult = mrCancel, .Cancel = true, .OnClick = Handler<&TChangeDirDlg::CancelClick>},
}};

// Sizes count at 120 pixels per inch, so on a 96 pixel screen the client width of 369 comes to
// about 295. OK has the focus at first although the directory list is first in the tab order.
constexpr TFormDescription kForm{
    .Name = "TChangeDirDlg",
    .Caption = "Change Directory",
    .ClientWidth = 369,
    .ClientHeight = 296,
    .BorderStyle = TBorderStyle::SizeableWithSystemMenu,
    .ScreenCenter = true,
    .PixelsPerInch = 120,
    .Font = {.Name = "System", .Height = 18, .Bold = false},
    .ActiveControl = "OK",
    .Controls = kControls,
};

} // namespace

// kForm has static storage, so the reference stays valid after the call.
const TFormDescription &ChangeDirForm() { return kForm; }

} // namespace nuxkerm::forms
