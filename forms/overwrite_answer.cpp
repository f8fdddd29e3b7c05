#include "forms/overwrite_answer.h"

#include <cstdio>

#include "app/application.h"
#include "forms/overwrit.h"
#include "kermit/names.h"

namespace nuxkerm::forms {

std::unique_ptr<TOverwriteQuestion> MakeOverwriteQuestion()
{
    if (app::EnsureApplication() != nullptr && app::HasDisplay())
        return std::make_unique<TOverwriteForm>();
    return std::make_unique<THeadlessOverwriteQuestion>();
}

void THeadlessOverwriteQuestion::ShowModal()
{
    newName_ = FreeAlternativeName(fileName_);
    std::fprintf(stderr, "nuxkerm: %s exists; saving the received file as %s\n", fileName_.c_str(),
                 newName_.c_str());
}

} // namespace nuxkerm::forms
