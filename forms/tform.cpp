#include "forms/tform.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

#include "app/application.h"
#include "app/report.h"
#include "forms/form_builder.h"
#include "forms/form_frame.h"

namespace nuxkerm::forms {

TForm::TForm(QWidget *Owner) : QDialog(Owner) {}

TForm::~TForm() = default;

void TForm::Build(const TFormDescription &Description) { BuildForm(*this, Description); }

void TForm::Created()
{
    if (description_ != nullptr && description_->OnCreate != nullptr)
        app::RunGuarded([this] { description_->OnCreate(this, this); });
}

void TForm::SetDescription(const TFormDescription &Description, TScale Scale)
{
    description_ = &Description;
    scale_ = Scale;
}

int TForm::ShowModal()
{
    modalResult_ = mrNone;
    struct TLoopFlag {
        bool &Flag;
        explicit TLoopFlag(bool &F) : Flag(F) { Flag = true; }
        ~TLoopFlag() { Flag = false; }
    } InLoop(inModalLoop_);
    return exec();
}

void TForm::Close()
{
    if (inModalLoop_)
        SetModalResult(mrCancel);
    else
        hide();
}

void TForm::SetModalResult(TModalResult Result)
{
    modalResult_ = Result;
    if (inModalLoop_ && Result != mrNone)
        done(Result);
}

TModalResult TForm::ButtonModalResult(const QAbstractButton *Button) const
{
    for (const TButtonResult &B : buttonResults_)
        if (B.Button == Button)
            return B.Result;
    return mrNone;
}

void TForm::BindButton(QAbstractButton *Button, TEventHandler OnClick, TModalResult Result)
{
    if (Result != mrNone)
        buttonResults_.push_back({Button, Result});
    if (OnClick == nullptr && Result == mrNone)
        return;
    connect(Button, &QAbstractButton::clicked, this,
            [this, Button, OnClick, Result] { Click(Button, OnClick, Result); });
}

// The handler runs first, then the button's modal result applies, even when
// the handler failed: the user asked to leave the form.
void TForm::Click(QAbstractButton *Button, TEventHandler OnClick, TModalResult Result)
{
    const QPointer<TForm> Self(this);
    if (OnClick != nullptr)
        app::RunGuarded([&] { OnClick(this, Button); });
    if (!Self.isNull() && Result != mrNone)
        SetModalResult(Result);
}

void TForm::closeEvent(QCloseEvent *Event)
{
    // Close requests from the frame or the window manager; Close itself
    // hides the form or ends its modal loop without one.
    Event->ignore();
    if (description_ == nullptr || IsClosableFromFrame(description_->BorderStyle))
        Close();
}

// Esc (QDialog's cancel key) means the cancel button and nothing else: a
// form without one stays open.
void TForm::reject()
{
    if (cancelButton_ != nullptr && cancelButton_->isEnabled())
        cancelButton_->click();
}

void TForm::showEvent(QShowEvent *Event)
{
    if (parentWidget() == nullptr)
        app::ApplyOwner(this); // the owner may have changed since the last show
    // A modeless form shown again keeps the place the user moved it to.
    if (!shownBefore_) {
        shownBefore_ = true;
        if (description_ != nullptr && description_->ScreenCenter)
            CenterOnScreen();
        if (activeControl_ != nullptr)
            activeControl_->setFocus(Qt::ActiveWindowFocusReason);
    }
    // The window system's own show events (a window restored from an icon)
    // are not the form being shown.
    if (!Event->spontaneous() && description_ != nullptr && description_->OnShow != nullptr)
        app::RunGuarded([this] { description_->OnShow(this, this); });
    QDialog::showEvent(Event);
}

void TForm::CenterOnScreen()
{
    const QScreen *Screen = screen();
    if (Screen == nullptr)
        return;
    // The frame is known only once the window manager has framed a window;
    // before that frameGeometry is the client area alone.
    const QRect Area = Screen->availableGeometry();
    const QSize Outer = frameGeometry().size();
    move(Area.center() - QPoint(Outer.width() / 2, Outer.height() / 2));
}

} // namespace nuxkerm::forms
