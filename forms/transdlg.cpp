#include "forms/transdlg.h"

#include <array>
#include <cstdio>

#include "app/standard_error.h"
#include "files/files.h"
#include "forms/caption_text.h"
#include "forms/changdir.h"
#include "kermit/kermit.h"
#include "serial/serivo.h"

namespace nuxkerm::forms {

TFileTransfer *FileTransfer = nullptr;

TFileTransfer::TFileTransfer(QWidget *AOwner) : TForm(AOwner)
{
    Build(FileTransferForm());
    Label1 = findChild<TLabel *>("Label1");
    PathLabel = findChild<TLabel *>("PathLabel");
    Label3 = findChild<TLabel *>("Label3");
    FileNameLabel = findChild<TLabel *>("FileNameLabel");
    Label2 = findChild<TLabel *>("Label2");
    BytesLabel = findChild<TLabel *>("BytesLabel");
    AbortBtn = findChild<QPushButton *>("AbortBtn");
    RetryBtn = findChild<QPushButton *>("RetryBtn");
    ChangeDirBtn = findChild<QPushButton *>("ChangeDirBtn");
    PacketInfo = findChild<TLabel *>("PacketInfo");
    FComm = dynamic_cast<TSerivo *>(findChild<QObject *>("FComm"));
    Created();
}

TFileTransfer::~TFileTransfer()
{
    if (FileTransfer == this)
        FileTransfer = nullptr;
}

void TFileTransfer::AttachKermit(TKermit *Kermit)
{
    FKermit = Kermit;
    Kermit->OnFileName = [this](TKermit *Sender, const std::string &Name) { KermitFileName(Sender, Name); };
    Kermit->OnProgress = [this](TKermit *Sender, int32_t Count) { KermitProgress(Sender, Count); };
    Kermit->OnClose = [this](TKermit *Sender) { KermitClose(Sender); };
    Kermit->OnPacket = [this](TKermit *Sender, uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len) {
        KermitPacket(Sender, Seq, Type, Data, Len);
    };
    Kermit->OnNotice = [this](TKermit *Sender, const std::string &Text) { KermitNotice(Sender, Text); };
}

void TFileTransfer::EnableChangeDir(bool Enabled) { ChangeDirBtn->setEnabled(Enabled); }

void TFileTransfer::ResetLabels()
{
    BytesPacer.Restart();
    PacketPacer.Restart();
    FileNameLabel->SetCaption(QString());
    BytesLabel->SetCaption(QString());
    PathLabel->SetCaption(Caption255(files::CurrentDirectory()));
}

void TFileTransfer::FormCreate(QObject *) { ResetLabels(); }

// The buttons exist only once AttachKermit has bound an engine; a click
// before that has nothing to act on.
void TFileTransfer::AbortBtnClick(QObject *)
{
    if (FKermit != nullptr)
        FKermit->Abort();
    Close();
}

void TFileTransfer::RetryBtnClick(QObject *)
{
    if (FKermit != nullptr)
        FKermit->SendNak();
}

void TFileTransfer::ChangeDirBtnClick(QObject *)
{
    // Whatever happens, the dialog goes and the reference is emptied; an
    // error goes on to the caller afterwards.
    struct TDestroyDialog {
        ~TDestroyDialog()
        {
            delete ChangeDirDlg;
            ChangeDirDlg = nullptr;
        }
    } Protected;
    if (ChangeDirDlg == nullptr)
        ChangeDirDlg = new TChangeDirDlg(this);
    ChangeDirDlg->ShowModal();
    // After Cancel too: moving through the list has changed it already.
    PathLabel->SetCaption(Caption255(files::CurrentDirectory()));
}

void TFileTransfer::KermitFileName(TKermit *, const std::string &FileName)
{
    BytesPacer.Restart();
    PacketPacer.Restart();
    FileNameLabel->SetCaption(Caption255(FileName));
}

// Events that come from no engine (a caller of its own) are shown at once.
void TFileTransfer::KermitProgress(TKermit *Sender, int32_t Count)
{
    const bool Whole = Sender == nullptr || (Sender->FileLength && Count >= 0 && static_cast<uint64_t>(Count) >= *Sender->FileLength);
    BytesPacer.Show(QString::number(Count), Whole);
}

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
    // "255 x 65535" is the longest line.
    std::array<char, 16> Line{};
    const char TypeText[2] = {Type, '\0'};
    std::snprintf(Line.data(), Line.size(), "%d %s %d", static_cast<int>(Seq), TypeText, static_cast<int>(Len));
    PacketPacer.Show(QString::fromLatin1(Line.data()), Sender == nullptr || !Bulk);
}

void TFileTransfer::KermitNotice(TKermit *, const std::string &Text)
{
    app::ErrorLine("nuxkerm: " + Text);
}

} // namespace nuxkerm::forms
