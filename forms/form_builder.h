// The form builder: turns a form description into the form's window and
// controls. The one place where descriptions become widgets.
#pragma once

#include "forms/form_description.h"

namespace nuxkerm::forms {

class TForm;

// Gives Form its caption, frame, client size and font from Description and
// creates its controls as children, named after their rows, at their places
// scaled from the design resolution to the screen's. Links the controls
// (label focus controls, the directory list's label, the drive box's list),
// sets the tab order, the default, cancel and active controls, and binds the
// buttons' handlers and modal results. Throws std::logic_error for a
// description that names a parent or a link that is not there.
void BuildForm(TForm &Form, const TFormDescription &Description);

} // namespace nuxkerm::forms
