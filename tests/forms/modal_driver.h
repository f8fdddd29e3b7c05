// Drives a modal form from inside its modal loop: the script runs from a
// timer once the loop has started; should the form still be open after the
// script and two more turns of the loop, it is ended with kStillOpen, so a
// failing test reports instead of hanging.
#pragma once

#include <functional>

namespace nuxkerm::forms {
class TForm;
}

namespace nuxkerm::test {

inline constexpr int kStillOpen = 99;

// Shows Form modally, runs Script inside the loop and returns the result.
int RunModal(forms::TForm &Form, const std::function<void()> &Script);

// For a form whose modal loop the code under test starts: runs Script on
// the form that Find yields once a loop is running, then ends that loop
// with kStillOpen if the script left it open.
void WhenModal(const std::function<forms::TForm *()> &Find, const std::function<void(forms::TForm &)> &Script);

} // namespace nuxkerm::test
