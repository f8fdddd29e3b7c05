// The Send-Init parameter field: ours out, the peer's in.
#include <algorithm>

#include "kermit/attributes.h"
#include "kermit/chars.h"
#include "kermit/check.h"
#include "kermit/init_fields.h"
#include "kermit/kermit.h"
#include "serial/serivo.h"

namespace nuxkerm {

using namespace init;

namespace {

// What the protocol assumes for a field that a short Send-Init leaves out,
// as the character that would have carried it.
constexpr std::array<uint8_t, 6> kDefaultFields = {
    tochar(80), tochar(5), tochar(0), ctl(0), tochar(13), '#',
};

// The longest pad run a printable NPAD field can ask for.
constexpr uint8_t kMaxPadCount = 94;

} // namespace

uint16_t TKermit::EncodeParams(uint8_t *Data) const { return EncodeParams(Data, LocalParams.CheckType); }

uint16_t TKermit::EncodeParams(uint8_t *Data, uint8_t Check) const
{
    return EncodeParams(Data, Check, LocalParams.Window);
}

// Without windows the field says so the way it always has: no CAPAS bit and
// WINDO 0.
uint16_t TKermit::EncodeParams(uint8_t *Data, uint8_t Check, uint8_t Window) const
{
    Window = std::min(Window, kMaxWindow);
    const bool Windows = Window > 1;
    Data[MAXL] = tochar(LocalParams.MaxLen);
    Data[TIME] = tochar(LocalParams.Timeout);
    Data[NPAD] = tochar(LocalParams.PadCount);
    Data[PADC] = ctl(LocalParams.PadChar);
    Data[EOL] = tochar(LocalParams.Eol);
    Data[QCTL] = LocalParams.CtlQuote;
    if (!LongPackets)
        return 6;
    Data[QBIN] = OwnBinQuote();
    Data[CHKT] = static_cast<uint8_t>('0' + CheckLength(Check));
    Data[REPT] = LocalParams.RepeatPrefix;
    Data[CAPAS] = tochar(static_cast<uint8_t>(kCapasLong | (Windows ? kCapasWindows : 0) |
                                              (LocalParams.Attributes ? kCapasAttributes : 0)));
    Data[WINDO] = tochar(Windows ? Window : 0);
    Data[MAXLX1] = tochar(static_cast<uint8_t>(LocalParams.LongMaxLen / 95));
    Data[MAXLX2] = tochar(static_cast<uint8_t>(LocalParams.LongMaxLen % 95));
    // No checkpoints (the interval is then not read).
    Data[CHKPNT] = '0';
    Data[CHKINT1] = Data[CHKINT2] = Data[CHKINT3] = '_';
    Data[WHATAMI] = tochar(static_cast<uint8_t>(kWhatAmISaid | kWhatAmIBinary | kWhatAmILiteralNames |
                                                 (ServerMode && !PlainReceive ? kWhatAmIServer : 0)));
    Data[SYSIDLEN] = tochar(static_cast<uint8_t>(kOwnSystemId.size()));
    std::copy(kOwnSystemId.begin(), kOwnSystemId.end(), Data + SYSID);
    static_assert(SYSID + kOwnSystemId.size() == kSendInitSize);
    return kSendInitSize;
}

void TKermit::DecodeParams(const uint8_t *Data, uint8_t Len)
{
    // A field shorter than six bytes gets the protocol's defaults for what it
    // lacks, rather than whatever the caller's buffer holds beyond it.
    auto Field = [&](uint8_t I) { return I < Len ? Data[I] : kDefaultFields[I]; };

    RemoteParams.MaxLen = unchar(Field(MAXL));
    RemoteParams.Timeout = unchar(Field(TIME));
    // Any byte is taken, but a pad run longer than a printable field can ask
    // for is cut to that; the frame bound in SendPacket holds either way.
    RemoteParams.PadCount = std::min(unchar(Field(NPAD)), kMaxPadCount);
    RemoteParams.PadChar = ctl(Field(PADC));
    RemoteParams.Eol = unchar(Field(EOL));
    RemoteParams.CtlQuote = Field(QCTL);
    RemoteParams.RepeatPrefix = ' ';
    RemoteParams.CheckType = kCheckSum;
    if (Len > CHKT && (Data[CHKT] == '2' || Data[CHKT] == '3'))
        RemoteParams.CheckType = static_cast<uint8_t>(Data[CHKT] - '0');

    PeerQbin = Len > QBIN ? Data[QBIN] : 0;
    PeerCapas = Len > CAPAS ? unchar(Data[CAPAS]) : 0;
    RemoteParams.Attributes = Len > CAPAS && (unchar(Data[CAPAS]) & kCapasAttributes) != 0;
    // A window is taken only with the CAPAS bit that offers it; a WINDO
    // beyond what the sequence numbers allow is cut to that.
    RemoteParams.Window = 1;
    if (Len > WINDO && (unchar(Data[CAPAS]) & kCapasWindows) != 0)
        RemoteParams.Window = std::clamp<uint8_t>(unchar(Data[WINDO]), 1, kMaxWindow);
    // CAPAS is taken as one byte: the peers seen on the line (C-Kermit,
    // G-Kermit) send a single one, so WINDO and MAXLX1/2 sit at 10..12.
    if (Len >= 13 && (unchar(Data[CAPAS]) & kCapasLong) != 0) {
        RemoteParams.LongMaxLen =
            static_cast<uint16_t>(unchar(Data[MAXLX1]) * 95 + unchar(Data[MAXLX2]));
        RemoteParams.RepeatPrefix = Data[REPT];
    } else {
        RemoteParams.LongMaxLen = 0;
    }

    if (LocalParams.RepeatPrefix != ' ' && RemoteParams.RepeatPrefix != ' ')
        RepeatOn = true;

    // WHATAMI sits behind the checkpoint fields, which follow MAXLX2.
    PeerWhatAmI = 0;
    if (Len > WHATAMI && (unchar(Data[WHATAMI]) & kWhatAmISaid) != 0)
        PeerWhatAmI = unchar(Data[WHATAMI]);

    // Prefixing is on when one side names the prefix and the other says 'Y',
    // or both name the same one, and it clashes with no other prefix. A
    // field without QBIN asks for none.
    BinQuote = 0;
    if (Len > QBIN) {
        const uint8_t Own = OwnBinQuote();
        const uint8_t Peer = Data[QBIN];
        const uint8_t Q = Own == 'Y' ? Peer : (Peer == 'Y' || Peer == Own) ? Own : 0;
        if (UsableBinQuote(Q))
            BinQuote = Q;
    }
}

// A prefix that is printable and clashes with no other prefix in force.
bool TKermit::UsableBinQuote(uint8_t Q) const
{
    const bool Clashes = Q == LocalParams.CtlQuote || Q == RemoteParams.CtlQuote ||
                         (RepeatOn && Q == RemoteParams.RepeatPrefix);
    return IsPrefixChar(Q) && !Clashes;
}

// A line that cannot carry the 8th bit (fewer than 8 data bits, or parity in
// the frame) needs it prefixed, and this side asks for that with '&', the
// usual prefix; otherwise it says 'Y', willing when the peer asks.
uint8_t TKermit::OwnBinQuote() const
{
    const bool SevenBits = Comm && (Comm->DataBits() < 8 || Comm->Parity() != 0);
    return SevenBits ? '&' : 'Y';
}

// As the sender of the Send-Init: the check asked for, when the reply names
// it too; type 1 otherwise. A field without CHKT (no long packets) is type 1.
uint8_t TKermit::AgreedCheck() const
{
    return LongPackets && RemoteParams.CheckType == LocalParams.CheckType ? LocalParams.CheckType : kCheckSum;
}

// As its receiver: the check the peer asks for, since this side has all
// three; the reply names it.
uint8_t TKermit::CheckToAnswer() const { return LongPackets ? RemoteParams.CheckType : kCheckSum; }

std::optional<bool> TKermit::PeerIsServer() const
{
    if (PeerWhatAmI == 0)
        return std::nullopt;
    return (PeerWhatAmI & kWhatAmIServer) != 0;
}

uint8_t TKermit::AgreedWindow() const
{
    if (!LongPackets || LocalParams.Window <= 1 || RemoteParams.Window <= 1)
        return 1;
    return std::min({LocalParams.Window, RemoteParams.Window, kMaxWindow});
}

void TKermit::AgreePrefixing()
{
    if (Window <= 1 || Prefixing == TPrefixing::All) {
        FCtlPrefix = TControlPrefix();
        return;
    }
    TLineControls Line;
    Line.OwnEol = LocalParams.Eol;
    Line.PeerEol = RemoteParams.Eol;
    Line.OwnPad = LocalParams.PadChar;
    Line.PeerPad = RemoteParams.PadChar;
    if (Comm != nullptr) {
        DCB D{};
        Comm->GetDCB(D);
        if ((D.Flags & (DCB_FOUTX | DCB_FINX)) != 0) {
            // 0 stands for the usual XON and XOFF, which stay prefixed anyway.
            if (D.XonChar != 0)
                Line.Xon = static_cast<uint8_t>(D.XonChar);
            if (D.XoffChar != 0)
                Line.Xoff = static_cast<uint8_t>(D.XoffChar);
        }
    }
    FCtlPrefix = TControlPrefix::Cautious(Line);
}

bool TKermit::AgreedAttributes() const { return LongPackets && LocalParams.Attributes && RemoteParams.Attributes; }

} // namespace nuxkerm
