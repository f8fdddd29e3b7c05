#include "library/terminal_question.h"

#include <string>

#include "files/name_text.h"
#include "library/terminal_keys.h"
#include "library/transfer_watch.h"

namespace nuxkerm::library {

namespace {

class TTerminalQuestion final : public TOverwriteQuestion {
public:
    explicit TTerminalQuestion(TTransferWatch &Watch) : Watch_(Watch) {}

    void SetFileName(const std::string &Name) override { FileName_ = Name; }
    void SetNewName(const std::string &Name) override { NewName_ = Name; }
    bool GetOverwrite() const override { return Overwrite_; }
    std::string GetNewName() const override { return NewName_; }
    std::optional<TCollision> GetChoice() const override { return Choice_; }

    // No key within the stand-in's time is taken as nobody there: the file
    // goes under a free name, as it would with nobody to ask. After Abort
    // (a, Esc, a signal) the engine stores nothing.
    void ShowModal() override
    {
        const char Key = Watch_.AskKey(files::EscapeForTerminal(FileName_) +
                                           " exists: o overwrite it, s save the new file as another, k skip it, a "
                                           "abort [o/s/k/a] ",
                                       "oOsSkK");
        Overwrite_ = Key == 'o' || Key == 'O';
        if (Key == 'k' || Key == 'K')
            Choice_ = TCollision::Skip;
        if (Key == 0) {
            Choice_ = TCollision::Rename;
            Watch_.Line("no answer: the new file goes under a free name beside it");
        }
        if (Key != 's' && Key != 'S')
            return;
        NewName_.clear();
        Watch_.AskLine("save as (Enter: a free name beside it): ", NewName_);
    }

private:
    TTransferWatch &Watch_;
    std::string FileName_;
    std::string NewName_;
    bool Overwrite_ = true;
    std::optional<TCollision> Choice_;
};

} // namespace

std::unique_ptr<TOverwriteQuestion> MakeTerminalQuestion(TTransferWatch &Watch)
{
    return std::make_unique<TTerminalQuestion>(Watch);
}

} // namespace nuxkerm::library
