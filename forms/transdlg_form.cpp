// The form description TFILETRANSFER.
#include <array>

#include "forms/transdlg_window.h"

namespace nuxkerm::forms {

namespace {

// Lays out the file transfer dialog as constant data: one table of controls, and a form record
// that points to it. TFileTransferWindow's constructor passes the record to Build, then fetches
// the labels and buttons by name and replaces the sample captions with the dialog's own.
constexpr TFontDescription kPathFont{.Name = "MS Sans Serif", .Height = 11, .Bold = false};

using K = TControlKind;
// Each label's and button's Name must match the string the window's constructor gives findChild; a
// mismatch leaves that pointer null, and ShowCaption would then dereference it. The array size
// must grow with the list, since surplus entries do not compile.
constexpr std::array<TControlDescription, 11> kControls{{
    {.Name = "Label1", .Kind = K::Label, .Left = 10, .Top = 10, .Width = 64, .Height = 13, .Caption = "Directory : "},
    {.Name = "PathLabel", .Kind = K::Label, .Left = 85, .Top = 10, .Width = 195, .Height = 13, .Caption = "C:\\PATH",
     .Font = &kPathFont},
    {.Name = "Label3", .Kind = K::Label, .Left = 10, .Top = 39, .Width = 65, .Height = 13, .Caption = "FileName : "},
    {.Name = "FileNameLabel", .Kind = K::Label, .Left = 85, .Top = 39, .Width = 124, .Height = 13,
     .Caption = "FILENAME.EXT"},
    {.Name = "Label2", .Kind = K::Label, .Left = 10, .Top = 72, .Width = 109, .Height = 13,
     .Caption = "Bytes Transfered : "},
    {.Name = "BytesLabel", .Kind = K::Label, .Left = 140, .Top = 72, .Width = 101, .Height = 13, .Caption = "Bytes"},
    {.Name = "PacketInfo", .Kind = K::Label, .Left = 13, .Top = 148, .Width = 280, .Height = 14,
     .Caption = "PacketInfo"},
    {.Name = "AbortBtn", .Kind = K::Button, .Left = 10, .Top = 104, .Width = 82, .Height = 27, .Caption = "&Abort",
     .TabOrder = 0, .OnClick = Handler<&TFileTransferWindow::AbortBtnClick>},
    {.Name = "RetryBtn", .Kind = K::Button, .Left = 109, .Top = 104, .Width = 82, .Height = 27, .Caption = "&Retry",
     .TabOrder = 1, .OnClick = Handler<&TFileTransferWindow::RetryBtnClick>},
    {.Name = "ChangeDirBtn", .Kind = K::Button, .Left = 208, .Top = 104, .Width = 89, .Height = 27,
     .Caption = "Change &Dir", .TabOrder = 2, .OnClick = Handler<&TFileTransferWindow::ChangeDirBtnClick>},
    {.Name = "FComm", .Kind = K::SerialPort, .Left = 258, .Top = 32, .Width = 22, .Height = 25},
}};

// The buttons end at 104 + 27 = 131, inside the height of 139, while PacketInfo starts at 148 and
// so falls outside it.
constexpr TFormDescription kForm{
    .Name = "TFileTransfer",
    .Caption = "File Transferring",
    .ClientWidth = 317,
    .ClientHeight = 139,
    .BorderStyle = TBorderStyle::DialogNoSystemMenu,
    .ScreenCenter = true,
    .PixelsPerInch = 96,
    .Font = {.Name = "MS Sans Serif", .Height = 11, .Bold = true},
    .Controls = kControls,
};

} // namespace

// The referenced record has static storage, so callers may keep the reference.
const TFormDescription &FileTransferForm() { return kForm; }

} // namespace nuxkerm::forms
