/*
 * Turns a description table into live widgets in two passes. The first makes the window and then
 * the controls row by row, entering them in a map by name; the second resolves the names that rows
 * use to refer to one another. Tab order and the active control come last, since they too need
 * finished widgets. A name that cannot be resolved, or resolves to the wrong kind, ends the build
 * with an exception that gives the form and the row.
 */
#include "forms/form_builder.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/dir_list_box.h"
#include "forms/drive_combo_box.h"
#include "forms/form_font.h"
#include "forms/form_frame.h"
#include "forms/list_box.h"
#include "forms/tform.h"
#include "forms/tlabel.h"
#include "app/report.h"
#include "serial/serivo.h"

namespace nuxkerm::forms {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString ToQString(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

[[noreturn]] void Malformed(const TFormDescription &Form, std::string_view Control, const char *What)
{
    throw std::logic_error(std::string(Form.Name) + "." + std::string(Control) + ": " + What);
}

// Holds the state of a single build. It keeps references to the form and the description, so both
// must outlive Run.
class TBuilder {
public:
    TBuilder(TForm &Form, const TFormDescription &Description)
        : form_(Form), desc_(Description), scale_(ScreenPixelsPerInch(), Description.PixelsPerInch)
    {
    }

    void Run()
    {
        form_.SetDescription(desc_, scale_);
        form_.setObjectName(ToQString(desc_.Name));
        BuildWindow();
        // The map grows as rows are made, which is why a parent has to stand before its children.
        // If two rows share a name, later lookups find the second one.
        for (const TControlDescription &C : desc_.Controls)
            made_[C.Name] = MakeControl(C);
        for (const TControlDescription &C : desc_.Controls)
            Link(C);
        SetTabOrder();
        if (!desc_.ActiveControl.empty())
            form_.SetActiveControl(WidgetNamed(desc_.ActiveControl, desc_.ActiveControl));
    }

private:
    void BuildWindow()
    {
        form_.setWindowTitle(ToQString(desc_.Caption));
        form_.setWindowFlags(FrameFlags(desc_.BorderStyle));
        // Set before any control is made: controls without a font of their own inherit this one,
        // and a label that sizes itself measures with it.
        form_.setFont(MapFont(desc_.Font, scale_));
        const QSize Client(scale_(desc_.ClientWidth), scale_(desc_.ClientHeight));
        if (IsSizeable(desc_.BorderStyle))
            form_.resize(Client);
        else
            form_.setFixedSize(Client);
    }

    QWidget *ParentOf(const TControlDescription &C)
    {
        if (C.Parent.empty())
            return &form_;
        const auto Found = made_.find(C.Parent);
        // The cast also yields null for an entry that is not a widget, so such a parent is refused
        // just like a missing one.
        auto *Parent = Found == made_.end() ? nullptr : qobject_cast<QWidget *>(Found->second);
        if (Parent == nullptr)
            Malformed(desc_, C.Name, "the parent is not a control made before it");
        return Parent;
    }

    QObject *MakeControl(const TControlDescription &C)
    {
        QWidget *Parent = ParentOf(C);
        const QRect Bounds(scale_(C.Left), scale_(C.Top), scale_(C.Width), scale_(C.Height));
        QObject *Made = nullptr;
        if (C.Kind == TControlKind::SerialPort) {
            // A component without a window: the form owns it, and its
            // place is kept for whoever asks.
            auto *Component = new TSerivo(&form_);
            Component->setProperty("controlGeometry", Bounds);
            Made = Component;
        } else {
            QWidget *W = MakeWidget(C, Parent);
            W->setGeometry(Bounds);
            if (C.Font != nullptr)
                W->setFont(MapFont(*C.Font, scale_));
            if (auto *Label = qobject_cast<TLabel *>(W); Label != nullptr && C.AutoSize)
                Label->SetAutoSize(true); // after the geometry and the font it measures with
            Made = W;
        }
        // This name is how a form class finds its control with findChild once the build is done.
        Made->setObjectName(ToQString(C.Name));
        return Made;
    }

    QWidget *MakeWidget(const TControlDescription &C, QWidget *Parent)
    {
        const QString Caption = ToQString(C.Caption);
        switch (C.Kind) {
        case TControlKind::Label: {
            auto *Label = new TLabel(Parent);
            Label->SetCaption(Caption);
            return Label;
        }
        case TControlKind::Button: {
            auto *Button = new QPushButton(Caption, Parent);
            Button->setDefault(C.Default);
            // The handler and the modal result are handed over together, so a row may set either
            // or both.
            form_.BindButton(Button, C.OnClick, C.ModalResult);
            if (C.Cancel)
                form_.SetCancelButton(Button);
            return Button;
        }
        case TControlKind::RadioButton: {
            auto *Radio = new QRadioButton(Caption, Parent);
            Radio->setChecked(C.Checked);
            form_.BindButton(Radio, C.OnClick, C.ModalResult);
            return Radio;
        }
        case TControlKind::GroupBox: return new QGroupBox(Caption, Parent);
        case TControlKind::Edit: return new QLineEdit(Caption, Parent);
        case TControlKind::DirectoryListBox: {
            auto *List = new TDirectoryListBox(Parent);
            // With 0 the list keeps its default and takes the row height from its font.
            if (C.ItemHeight > 0)
                List->SetItemHeight(scale_(C.ItemHeight));
            return List;
        }
        case TControlKind::DriveComboBox: return new TDriveComboBox(Parent);
        case TControlKind::ListBox: return MakeListBox(C, Parent);
        // MakeControl handles this kind before it gets here. The case leaves the switch so that it
        // ends in the exception below, as a value outside the enumeration would.
        case TControlKind::SerialPort: break;
        }
        Malformed(desc_, C.Name, "no widget for this kind");
    }

    QWidget *MakeListBox(const TControlDescription &C, QWidget *Parent)
    {
        auto *List = new TListBox(Parent);
        if (C.ItemHeight > 0)
            List->SetItemHeight(scale_(C.ItemHeight));
        for (const std::string_view Item : C.Items)
            List->addItem(ToQString(Item));
        if (C.OnClick != nullptr) {
            // The builder is gone by the time of a click, so the lambda takes copies of the form
            // pointer and the handler rather than reaching through this. Having Form as the
            // context object ends the connection when the form is destroyed.
            TForm *Form = &form_;
            QObject::connect(List, &TListBox::Click, Form, [Form, List, OnClick = C.OnClick] {
                app::RunGuarded([&] { OnClick(Form, List); });
            });
        }
        return List;
    }

    // Finds the control called Name as a T. Row is the row being processed and serves the error
    // message: a misspelt FocusControl in Label1 is reported under Label1, not under the misspelt
    // name.
    template <class T> T *Named(std::string_view Name, std::string_view Row)
    {
        const auto Found = made_.find(Name);
        T *Control = Found == made_.end() ? nullptr : qobject_cast<T *>(Found->second);
        if (Control == nullptr)
            Malformed(desc_, Row, "links to a control that is not there or of another kind");
        return Control;
    }
    QWidget *WidgetNamed(std::string_view Name, std::string_view Row) { return Named<QWidget>(Name, Row); }

    void Link(const TControlDescription &C)
    {
        // Looking up the row's own name as a TLabel checks that the row can carry this link at
        // all: a FocusControl on a button throws. The two links below work the same way.
        if (!C.FocusControl.empty())
            Named<TLabel>(C.Name, C.Name)->setBuddy(WidgetNamed(C.FocusControl, C.Name));
        if (!C.DirLabel.empty())
            Named<TDirectoryListBox>(C.Name, C.Name)->SetDirLabel(Named<TLabel>(C.DirLabel, C.Name));
        if (!C.DirList.empty())
            Named<TDriveComboBox>(C.Name, C.Name)->SetDirList(Named<TDirectoryListBox>(C.DirList, C.Name));
    }

    // Tab order numbers count among the controls of one parent; a container
    // takes its children's places in the chain where its own number puts it.
    void AppendTabStops(std::string_view Parent, std::vector<QWidget *> &Chain)
    {
        // Take an edit box numbered 0, a group box 1 holding two radio buttons 0 and 1, and a
        // button 2. The chain becomes edit box, first radio, second radio, button; the group box
        // itself is not in it. A group box numbered -1 is left out together with its children.
        std::vector<const TControlDescription *> Children;
        for (const TControlDescription &C : desc_.Controls)
            if (C.Parent == Parent && C.TabOrder >= 0)
                Children.push_back(&C);
        // A stable sort keeps controls with equal numbers in the order of their rows.
        std::stable_sort(Children.begin(), Children.end(),
                         [](const auto *A, const auto *B) { return A->TabOrder < B->TabOrder; });
        for (const TControlDescription *C : Children) {
            if (C->Kind == TControlKind::GroupBox)
                AppendTabStops(C->Name, Chain);
            else
                Chain.push_back(WidgetNamed(C->Name, C->Name));
        }
    }

    void SetTabOrder()
    {
        std::vector<QWidget *> Chain;
        // The empty name stands for the form, matching rows without a parent.
        AppendTabStops({}, Chain);
        // Qt links pairs, so a chain A, B, C takes the calls (A, B) and (B, C), in that order. A
        // chain of one control or none makes no call.
        for (std::size_t I = 1; I < Chain.size(); ++I)
            QWidget::setTabOrder(Chain[I - 1], Chain[I]);
    }

    TForm &form_;
    const TFormDescription &desc_;
    TScale scale_;
    // The keys are views of the names in the description, not copies.
    std::map<std::string_view, QObject *> made_;
};

} // namespace

// If the build throws, the controls made so far remain children of Form and are destroyed with it.
void BuildForm(TForm &Form, const TFormDescription &Description) { TBuilder(Form, Description).Run(); }

} // namespace nuxkerm::forms
