// The File Already Exists question, as the engine asks it when a received
// file's name is taken. The dialog layer answers it with TOverwriteForm; tests
// answer it without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nuxkerm {

// What is done when a received file's name is taken.
enum class TCollision : uint8_t {
    Ask,       // the File Already Exists question, where someone can answer it; Rename where nobody can
    Rename,    // the received file goes under the first free NAME.~N~; the old one stays as it is
    Backup,    // the old file is renamed to the first free NAME.~N~; the received one takes the name
    Overwrite, // the received file replaces the old one
    Skip,      // the received file is refused; the old one stays as it is
};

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
    // An answer beyond the dialog's two (Skip, or Rename where the question
    // went unanswered); when set, GetOverwrite and GetNewName are not asked.
    // A question may also press Abort itself, which the engine sees after.
    virtual std::optional<TCollision> GetChoice() const { return std::nullopt; }
};

// Makes a fresh question for one file header; the engine destroys it after
// the answer.
using TOverwriteQuestionFactory = std::function<std::unique_ptr<TOverwriteQuestion>()>;

} // namespace nuxkerm
