// The File Already Exists question, as the engine asks it when a received
// file's name is taken. The dialog layer answers it with TOverwriteForm; tests
// answer it without a display.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace nuxkerm {

class TOverwriteQuestion {
public:
    virtual ~TOverwriteQuestion() = default;
    // The name of the existing file, shown to the user.
    virtual void SetFileName(const std::string &Name) = 0;
    // The name proposed for "save as another file", editable by the user.
    virtual void SetNewName(const std::string &Name) = 0;
    // Asks and waits for the answer; received packets keep being dispatched
    // meanwhile (the caller has set InDialog).
    virtual void ShowModal() = 0;
    // True: overwrite the existing file. False: store under GetNewName().
    virtual bool GetOverwrite() const = 0;
    virtual std::string GetNewName() const = 0;
};

// Makes a fresh question for one file header; the engine destroys it after
// the answer.
using TOverwriteQuestionFactory = std::function<std::unique_ptr<TOverwriteQuestion>()>;

} // namespace nuxkerm
