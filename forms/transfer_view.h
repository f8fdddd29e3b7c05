// What the File Transferring dialog shows of itself on a screen. The dialog
// (TFileTransfer) keeps the state, the captions and the handlers and runs
// without a screen; a view, when there is one, shows each change and hands
// the user's clicks back to the dialog's handlers. Qt Core only: the window
// that implements it lives with the other widgets.
#pragma once

#include <QString>

#include <cstdint>

namespace nuxkerm::forms {

// The labels whose captions change.
enum class TTransferCaption : uint8_t { Path, FileName, Bytes, PacketInfo };

// What a view reaches of the dialog: its state as it stands and its
// buttons' handlers. Virtual, so that a view in another shared object runs
// the dialog's own code.
class TFileTransferHandlers {
public:
    virtual const QString &Caption(TTransferCaption Which) const = 0;
    virtual bool ChangeDirEnabled() const = 0;
    virtual void AbortBtnClick() = 0;
    virtual void RetryBtnClick() = 0;
    virtual void ChangeDirBtnClick() = 0;

protected:
    ~TFileTransferHandlers() = default;
};

class TFileTransferView {
public:
    virtual ~TFileTransferView() = default;

    virtual void ShowCaption(TTransferCaption Which, const QString &Caption) = 0;
    virtual void ShowChangeDirEnabled(bool Enabled) = 0;
    // Shown modelessly, brought to the front.
    virtual void ShowModeless() = 0;
    virtual void HideView() = 0;
    // Shown modally until EndModal; returns EndModal's result.
    virtual int RunModal() = 0;
    virtual void EndModal(int Result) = 0;
    // The Change Directory dialog, modal, over this one.
    virtual void RunChangeDir() = 0;
};

} // namespace nuxkerm::forms
