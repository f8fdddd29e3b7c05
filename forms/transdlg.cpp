#include "forms/transdlg.h"

#include <QEventLoop>

#include <array>
#include <charconv>

#include "app/standard_error.h"
#include "files/files.h"
#include "forms/caption_text.h"
#include "forms/form_description.h"
#include "kermit/kermit.h"
#include "serial/serivo.h"

namespace nuxkerm::forms {

TFileTransfer::TFileTransfer() : FComm(new TSerivo)
{
    FComm->setObjectName(QStringLiteral("FComm"));
    // The form's design caption, until the first packet.
    captions_[Index(TTransferCaption::PacketInfo)] = QStringLiteral("PacketInfo");
    ResetLabels();
}

TFileTransfer::~TFileTransfer()
{
    view_.reset();
    delete FComm;
}

void TFileTransfer::SetView(std::unique_ptr<TFileTransferView> View) { view_ = std::move(View); }

void TFileTransfer::SetCaption(TTransferCaption Which, const QString &Caption)
{
    captions_[Index(Which)] = Caption;
    if (view_ != nullptr)
        view_->ShowCaption(Which, Caption);
}

void TFileTransfer::AttachKermit(TKermit *Kermit)
{
    // Kermit must not be null, and the form must stay alive as long as the engine can raise
    // events, because the callbacks hold a plain pointer to it.
    FKermit = Kermit;
    Kermit->OnFileName = [this](TKermit *Sender, const std::string &Name) { KermitFileName(Sender, Name); };
    Kermit->OnProgress = [this](TKermit *Sender, int32_t Count) { KermitProgress(Sender, Count); };
    Kermit->OnClose = [this](TKermit *Sender) { KermitClose(Sender); };
    Kermit->OnPacket = [this](TKermit *Sender, uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len) {
        KermitPacket(Sender, Seq, Type, Data, Len);
    };
    Kermit->OnNotice = [this](TKermit *Sender, const std::string &Text) { KermitNotice(Sender, Text); };
}

void TFileTransfer::EnableChangeDir(bool Enabled)
{
    changeDirEnabled_ = Enabled;
    if (view_ != nullptr)
        view_->ShowChangeDirEnabled(Enabled);
}

void TFileTransfer::ResetLabels()
{
    BytesPacer.Restart();
    PacketPacer.Restart();
    SetCaption(TTransferCaption::FileName, QString());
    SetCaption(TTransferCaption::Bytes, QString());
    SetCaption(TTransferCaption::Path, Caption255(files::CurrentDirectory()));
}

void TFileTransfer::Show()
{
    visible_ = true;
    if (view_ != nullptr)
        view_->ShowModeless();
}

int TFileTransfer::ShowModal()
{
    visible_ = true;
    int Result = mrNone;
    if (view_ != nullptr) {
        inViewModal_ = true;
        Result = view_->RunModal();
        inViewModal_ = false;
    } else {
        QEventLoop Loop;
        modalLoop_ = &Loop;
        Result = Loop.exec();
        modalLoop_ = nullptr;
    }
    visible_ = false;
    return Result;
}

// Hidden at once, as a window is; a modal loop returns when control next
// comes back to it.
void TFileTransfer::Close()
{
    visible_ = false;
    if (inViewModal_)
        view_->EndModal(mrCancel);
    else if (modalLoop_ != nullptr)
        modalLoop_->exit(mrCancel);
    else if (view_ != nullptr)
        view_->HideView();
}

// The buttons exist only once AttachKermit has bound an engine; a click
// before that has nothing to act on.
void TFileTransfer::AbortBtnClick()
{
    if (FKermit != nullptr)
        FKermit->Abort();
    Close();
}

void TFileTransfer::RetryBtnClick()
{
    if (FKermit != nullptr)
        FKermit->SendNak();
}

// Without a screen there is no Change Directory dialog to show.
void TFileTransfer::ChangeDirBtnClick()
{
    if (view_ != nullptr)
        view_->RunChangeDir();
    // After Cancel too: moving through the list has changed it already.
    SetCaption(TTransferCaption::Path, Caption255(files::CurrentDirectory()));
}

void TFileTransfer::KermitFileName(TKermit *, const std::string &FileName)
{
    BytesPacer.Restart();
    PacketPacer.Restart();
    SetCaption(TTransferCaption::FileName, Caption255(FileName));
}

// Events that come from no engine (a caller of its own) are shown at once.
void TFileTransfer::KermitProgress(TKermit *Sender, int32_t Count)
{
    const bool Whole = Sender == nullptr || (Sender->FileLength && Count >= 0 && static_cast<uint64_t>(Count) >= *Sender->FileLength);
    bytes_ = Count;
    BytesPacer.Changed(Whole);
}

void TFileTransfer::ShowBytes() { SetCaption(TTransferCaption::Bytes, QString::number(bytes_)); }

void TFileTransfer::KermitClose(TKermit *)
{
    BytesPacer.Flush();
    PacketPacer.Flush();
    Close();
}

void TFileTransfer::KermitPacket(TKermit *Sender, uint8_t Seq, char Type, const uint8_t *, uint16_t Len)
{
    // A packet other than data and its answers begins or ends a file: the
    // count so far is shown with it.
    const bool Bulk = Type == 'D' || Type == 'Y' || Type == 'N';
    if (!Bulk)
        BytesPacer.Flush();
    packet_ = {Seq, Type, Len};
    PacketPacer.Changed(Sender == nullptr || !Bulk);
}

void TFileTransfer::ShowPacket()
{
    // "255 x 65535" is the longest line.
    std::array<char, 16> Line{};
    char *At = std::to_chars(Line.data(), Line.data() + Line.size(), packet_.Seq).ptr;
    *At++ = ' ';
    *At++ = packet_.Type;
    *At++ = ' ';
    At = std::to_chars(At, Line.data() + Line.size(), packet_.Len).ptr;
    SetCaption(TTransferCaption::PacketInfo, QString::fromLatin1(Line.data(), At - Line.data()));
}

void TFileTransfer::KermitNotice(TKermit *, const std::string &Text)
{
    app::ErrorLine("nuxkerm: " + Text);
}

} // namespace nuxkerm::forms
