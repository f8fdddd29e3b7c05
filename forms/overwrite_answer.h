// The File Already Exists question as the library hands it to the engine:
// the dialog where someone can answer it, an answer of its own where nobody
// can.
#pragma once

#include <memory>
#include <string>

#include "kermit/overwrite_question.h"

namespace nuxkerm::forms {

// With a display: a question backed by the File Already Exists dialog.
// Without one (the offscreen platform, or a host without a QApplication):
// a THeadlessOverwriteQuestion.
std::unique_ptr<TOverwriteQuestion> MakeOverwriteQuestion();

// Nobody can answer, so the question answers itself: "Save as another file"
// under NAME.~N~ with the smallest N >= 1 not taken yet
// (FreeAlternativeName), so that nothing is overwritten and the transfer
// goes on, and says so on standard error.
class THeadlessOverwriteQuestion final : public TOverwriteQuestion {
public:
    void SetFileName(const std::string &Name) override { fileName_ = Name; }
    void SetNewName(const std::string &Name) override { newName_ = Name; }
    void ShowModal() override;
    bool GetOverwrite() const override { return false; }
    std::string GetNewName() const override { return newName_; }

private:
    std::string fileName_;
    std::string newName_;
};

} // namespace nuxkerm::forms
