#include "modal_driver.h"

#include <QPointer>
#include <QTimer>

#include <memory>

#include "forms/tform.h"

namespace nuxkerm::test {

namespace {

// Ends the loop that is running now, if it is still running two turns later.
// A flag shared with the caller tells a later loop of the same form apart.
void EndIfStillOpen(QPointer<forms::TForm> Form, std::shared_ptr<bool> ThisLoop)
{
    QTimer::singleShot(0, [Form, ThisLoop] {
        QTimer::singleShot(0, [Form, ThisLoop] {
            if (*ThisLoop && !Form.isNull() && Form->InModalLoop())
                Form->done(kStillOpen);
        });
    });
}

} // namespace

int RunModal(forms::TForm &Form, const std::function<void()> &Script)
{
    auto ThisLoop = std::make_shared<bool>(true);
    QPointer<forms::TForm> Guarded(&Form);
    QTimer::singleShot(0, &Form, [Script, Guarded, ThisLoop] {
        Script();
        EndIfStillOpen(Guarded, ThisLoop);
    });
    const int Result = Form.ShowModal();
    *ThisLoop = false;
    return Result;
}

void WhenModal(const std::function<forms::TForm *()> &Find, const std::function<void(forms::TForm &)> &Script)
{
    QTimer::singleShot(0, [Find, Script] {
        QPointer<forms::TForm> Form(Find());
        if (Form.isNull())
            return;
        Script(*Form);
        // The code under test destroys such a form after its one loop.
        EndIfStillOpen(Form, std::make_shared<bool>(true));
    });
}

} // namespace nuxkerm::test
