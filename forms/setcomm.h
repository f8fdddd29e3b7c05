// TSetCommForm (unit Setcomm): the Communication Settings dialog. It works on
// a live port: it lists the COM ports that open, hands every choice to the
// driver at once, and can start a receiving server with the settings shown.
// The library's COMMSETTINGS creates it, reads the settings back and frees it.
#pragma once

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <span>

#include "forms/list_box.h"
#include "forms/tform.h"
#include "forms/tlabel.h"
#include "nuxkerm.h"

namespace nuxkerm {
class TSerivo;
}

namespace nuxkerm::forms {

class TSetCommForm : public TForm {
    Q_OBJECT

public:
    // Runs the receiving server and returns when it has ended (KERMSERVER).
    using TServerCall = std::function<void()>;

    // PortSettings: the library-wide settings, which Receive sets before it
    // runs Server and reads back afterwards; not owned, and outlives the form.
    // Creating the form applies the stored values of FComm: COM2 opened at
    // 38400 bit/s where it can be.
    TSetCommForm(QWidget *AOwner, DCB &PortSettings, TServerCall Server);
    ~TSetCommForm() override;

    // --- handlers ---
    void FormShow(QObject *Sender);
    void ComportListClick(QObject *Sender);
    void BaudRateListClick(QObject *Sender);
    void OnParityChanged(QObject *Sender);
    void OnDatabitsChanged(QObject *Sender);
    void OnStopbitsChanged(QObject *Sender);
    void ReceiveClick(QObject *Sender);
    void OKClick(QObject *Sender);
    // Brings the lists and radio buttons in line with FComm.
    void UpdateControls();

    // --- controls, owned by the form ---
    TLabel *Label1;
    TLabel *Label2;
    TListBox *ComportList;
    TListBox *BaudRateList;
    QGroupBox *GroupBox1;
    QRadioButton *NoParity;
    QRadioButton *OddParity;
    QRadioButton *EvenParity;
    QGroupBox *GroupBox2;
    QRadioButton *Databit7;
    QRadioButton *Databit8;
    QGroupBox *GroupBox3;
    QRadioButton *Stopbit1;
    QRadioButton *Stopbit15;
    QRadioButton *Stopbit2;
    QPushButton *Receive;
    QPushButton *OK;
    TSerivo *FComm;

private:
    DCB &FPortSettings;
    TServerCall FServer;
};

// The form description TSETCOMMFORM.
const TFormDescription &SetCommFormDescription();

// A value the form description stores for FComm, written through its
// property when the form is created.
struct TStoredValue {
    const char *Property;
    void (*Write)(TSerivo &Comm);
};
// FComm's stored values, in the order they are written.
std::span<const TStoredValue> SetCommStoredValues();

// The Communication Settings dialog while COMMSETTINGS shows it; empty
// otherwise. The library sets it; a dialog being destroyed empties it.
extern TSetCommForm *SetCommForm;

} // namespace nuxkerm::forms
