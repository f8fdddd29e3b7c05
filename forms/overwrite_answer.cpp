/*
 * Creates the dialog only where it can be shown.
 */
#include "forms/overwrite_answer.h"

#include "app/application.h"
#include "forms/overwrit.h"

namespace nuxkerm::forms {

std::unique_ptr<TOverwriteQuestion> MakeOverwriteQuestion()
{
    // HasDisplay is asked only once an application exists.
    if (app::EnsureApplication() != nullptr && app::HasDisplay())
        return std::make_unique<TOverwriteForm>();
    return nullptr;
}

} // namespace nuxkerm::forms
