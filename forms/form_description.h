// Form descriptions: a dialog's window, font and controls as constant data.
// Every dialog is built from its table by one builder (form_builder.h); no
// dialog lays out its widgets by hand.
#pragma once

#include <span>
#include <string_view>

class QObject;
class QWidget;

namespace nuxkerm::forms {

// The results a modal form ends with. ShowModal returns one of them.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// A handler of a form event (OnCreate, OnClick): the form and the sender.
using TEventHandler = void (*)(QWidget *Form, QObject *Sender);

namespace detail {
template <class> struct HandlerClass;
template <class C> struct HandlerClass<void (C::*)(QObject *)> {
    using Type = C;
};
template <auto Method> void Invoke(QWidget *Form, QObject *Sender)
{
    using Form_t = typename HandlerClass<decltype(Method)>::Type;
    (static_cast<Form_t *>(Form)->*Method)(Sender);
}
} // namespace detail

// A member handler of a form class as a table entry:
//   .OnClick = Handler<&TFileTransfer::AbortBtnClick>
template <auto Method> inline constexpr TEventHandler Handler = &detail::Invoke<Method>;

// How the window frame looks and what it offers.
enum class TBorderStyle {
    DialogNoSystemMenu,     // fixed dialog frame; no system menu, no border icons
    SizeableWithSystemMenu, // resizable; system menu with its close command
    SizeableNoSystemMenu,   // resizable; no system menu, no border icons
};

// A font as the designer named it: face, character height in design pixels
// (without internal leading), weight.
struct TFontDescription {
    std::string_view Name{};
    int Height = 0;
    bool Bold = false;
};

enum class TControlKind {
    Label,
    Button,
    RadioButton,
    GroupBox,
    Edit,
    DirectoryListBox,
    DriveComboBox,
    ListBox,    // single selection; its click handler runs when the user selects an item
    SerialPort, // a component with stored geometry but no window
};

struct TControlDescription {
    std::string_view Name{};
    TControlKind Kind = TControlKind::Label;
    std::string_view Parent{}; // empty: the form itself
    // Relative to the parent, in design pixels.
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    // Caption of labels, buttons and group boxes, text of edit boxes; '&'
    // marks the access key ("&&" is a literal ampersand).
    std::string_view Caption{};
    int TabOrder = -1; // among the controls of the same parent; -1: no tab stop
    TModalResult ModalResult = mrNone;
    bool Default = false; // Enter presses it
    bool Cancel = false;  // Esc presses it
    bool AutoSize = false; // a label that sizes itself to its caption
    bool Checked = false;  // radio buttons
    int ItemHeight = 0;    // list boxes, in design pixels; 0: the font's
    std::string_view FocusControl{}; // a label's access key focuses this control
    std::string_view DirLabel{};     // a directory list box keeps this label showing its directory
    std::string_view DirList{};      // a drive combo box switches this directory list box
    const TFontDescription *Font = nullptr; // null: the form's font
    TEventHandler OnClick = nullptr;
    std::span<const std::string_view> Items{}; // list boxes: the items it starts with
};

struct TFormDescription {
    std::string_view Name{}; // the class of the form
    std::string_view Caption{};
    int ClientWidth = 0; // design pixels
    int ClientHeight = 0;
    TBorderStyle BorderStyle = TBorderStyle::DialogNoSystemMenu;
    bool ScreenCenter = true;
    int PixelsPerInch = 96; // the resolution the form was laid out at
    TFontDescription Font;
    std::string_view ActiveControl{}; // has the focus when the form opens; empty: the first tab stop
    TEventHandler OnCreate = nullptr;
    std::span<const TControlDescription> Controls; // parents before their children
    TEventHandler OnShow = nullptr; // each time the form is shown, before it appears
};

} // namespace nuxkerm::forms
