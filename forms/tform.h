// TForm: the form class that every dialog derives from. It is built from a
// form description and behaves as the dialogs expect of a form: shown
// modelessly or modally, closed by Close (which never destroys it), ended by
// modal results, Esc pressing the cancel button, and buttons whose clicks run
// the form's handlers.
#pragma once

#include <QDialog>

#include <string_view>
#include <vector>

#include "forms/form_description.h"
#include "forms/form_scale.h"

class QAbstractButton;

namespace nuxkerm::forms {

class TForm : public QDialog {
    Q_OBJECT

public:
    // Owner: the owning form, or null for a form owned by the application
    // (it is then a transient child of the host's window, when one is set).
    explicit TForm(QWidget *Owner = nullptr);
    ~TForm() override;

    // Shows the form modally; received packets and other events go on being
    // dispatched meanwhile. Returns the modal result that ended it.
    int ShowModal();
    // Modal: ends the modal loop with mrCancel. Otherwise: hides the form.
    void Close();
    // Ends the modal loop with Result when the form is shown modally
    // (mrNone does not end it); otherwise only stores it.
    void SetModalResult(TModalResult Result);
    TModalResult ModalResult() const { return modalResult_; }
    bool InModalLoop() const { return inModalLoop_; }

    const TFormDescription *Description() const { return description_; }
    TScale Scale() const { return scale_; }
    // The modal result a button gives its form (mrNone when none).
    TModalResult ButtonModalResult(const QAbstractButton *Button) const;
    QAbstractButton *CancelButton() const { return cancelButton_; }
    QWidget *ActiveControl() const { return activeControl_; }

    // --- for the form builder ---
    void SetDescription(const TFormDescription &Description, TScale Scale);
    void BindButton(QAbstractButton *Button, TEventHandler OnClick, TModalResult Result);
    void SetCancelButton(QAbstractButton *Button) { cancelButton_ = Button; }
    void SetActiveControl(QWidget *Control) { activeControl_ = Control; }

protected:
    // Builds the form from its description; derived forms call it first in
    // their constructor, bind their fields, then call Created.
    void Build(const TFormDescription &Description);
    // Runs the description's OnCreate handler.
    void Created();

    void closeEvent(QCloseEvent *Event) override;
    void reject() override;
    void showEvent(QShowEvent *Event) override;

private:
    void Click(QAbstractButton *Button, TEventHandler OnClick, TModalResult Result);
    void CenterOnScreen();

    struct TButtonResult {
        const QAbstractButton *Button;
        TModalResult Result;
    };
    const TFormDescription *description_ = nullptr;
    TScale scale_{96, 96};
    std::vector<TButtonResult> buttonResults_;
    QAbstractButton *cancelButton_ = nullptr;
    QWidget *activeControl_ = nullptr;
    TModalResult modalResult_ = mrNone;
    bool inModalLoop_ = false;
    bool shownBefore_ = false;
};

} // namespace nuxkerm::forms
