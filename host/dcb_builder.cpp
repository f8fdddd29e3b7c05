#include "host/dcb_builder.h"

#include "host/speeds.h"

namespace nuxkerm::host {

namespace {

constexpr char Xon = 0x11;
constexpr char Xoff = 0x13;
// Of the 1024-byte input queue the library opens: XOFF when fewer than a
// quarter are free, XON again when no more than a quarter are waiting.
constexpr uint16_t FlowLimit = 256;

} // namespace

DCB BuildDcb(const LineOptions &Line)
{
    DCB D{};
    D.Id = Info(Line.Port).Id;
    // The options take supported speeds only; 0 would name no speed.
    D.BaudRate = BaudField(Line.Baud).value_or(0);
    D.ByteSize = Line.DataBits;
    D.Parity = static_cast<uint8_t>(Line.Parity);
    D.StopBits = static_cast<uint8_t>(Line.StopBits);
    // Parity checking (DCB_FPARITY) stays off: the driver would mark bad
    // bytes in the data, and Kermit's block check finds them anyway.
    D.Flags = DCB_FBINARY;
    switch (Line.Flow) {
    case Flow::None:
        break;
    case Flow::XonXoff:
        D.Flags |= DCB_FOUTX | DCB_FINX;
        D.XonChar = Xon;
        D.XoffChar = Xoff;
        break;
    case Flow::RtsCts:
        D.Flags |= DCB_FOUTXCTSFLOW | DCB_FRTSFLOW;
        break;
    }
    D.XonLim = FlowLimit;
    D.XoffLim = FlowLimit;
    return D;
}

} // namespace nuxkerm::host
