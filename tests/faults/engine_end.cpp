/*
 * Sets up a serial port from a device name and settings, then sends the engine's outgoing frames
 * through an optional tap to that port.
 */
#include "engine_end.h"

#include <cstdlib>
#include <stdexcept>

#include "nuxkerm.h"

namespace nuxkerm::faults {

char FrameType(const uint8_t *Frame, uint16_t Len)
{
    constexpr uint8_t kMark = 1;
    // The type sits three bytes past MARK, so a MARK at index 0 needs Len of at least 4.
    for (uint16_t I = 0; I + 3 < Len; ++I)
        if (Frame[I] == kMark)
            return static_cast<char>(Frame[I + 3]);
    return 0;
}

EngineEnd::EngineEnd(int ComNumber, const std::string &Device, uint16_t BaudRate)
{
    if (ComNumber < 1 || ComNumber > 4)
        throw std::invalid_argument("EngineEnd: COM1..COM4 only");
    DeviceVariable.emplace("NUXKERM_COM" + std::to_string(ComNumber), Device);
    DCB D{};
    // Zero-based: COM1 is 0.
    D.Id = static_cast<uint8_t>(ComNumber - 1);
    D.BaudRate = BaudRate;
    D.ByteSize = 8;
    D.Parity = NOPARITY;
    D.StopBits = ONESTOPBIT;
    D.Flags = DCB_FBINARY;
    Port.SetDCB(D);
    if (!Port.IsOpen() || !Port.ApplyState())
        throw std::runtime_error("cannot open and set up COM" + std::to_string(ComNumber) + " on " + Device);
    K.AttachComm(&Port);
    // The lambda holds this, so the object must stay where it was built.
    K.SetFrameWriter([this](const uint8_t *Frame, uint16_t Len) {
        if (OnFrame)
            OnFrame(Frame, Len);
        Port.Write(Frame, static_cast<int16_t>(Len));
    });
}

// Members are destroyed in reverse order, K before Port, hence the explicit close.
EngineEnd::~EngineEnd() { Port.Close(); }

} // namespace nuxkerm::faults
