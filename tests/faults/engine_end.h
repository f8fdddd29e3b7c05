// Our engine on one end of the virtual line, set up the way a transfer entry
// point sets it up: a TSerivo on COMn (NUXKERM_COMn naming the end's
// device), the port opened at 38400 bps (or the case's speed), 8 data bits, and a TKermit bound to
// it. The frames it writes pass a tap first, so a test can act on what goes
// out (an Abort in the exchange of a given packet type).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kermit/kermit.h"
#include "scoped_env.h"
#include "serial/serivo.h"

namespace nuxkerm::faults {

// The type byte of a frame (after pad characters, MARK, LEN and SEQ); 0
// when the frame is too short to have one.
char FrameType(const uint8_t *Frame, uint16_t Len);

class EngineEnd {
public:
    // ComNumber 1..4. Throws std::runtime_error when the port cannot be
    // opened or set up.
    EngineEnd(int ComNumber, const std::string &Device, uint16_t BaudRate = 38400);
    // Closes the port first, then the engine goes, as the entry points do.
    ~EngineEnd();
    EngineEnd(const EngineEnd &) = delete;
    EngineEnd &operator=(const EngineEnd &) = delete;

    // NUXKERM_COMn, put back as it was when the end goes.
    std::optional<testing::ScopedEnv> DeviceVariable;
    TSerivo Port;
    TKermit K;
    // Sees every frame just before it is written.
    std::function<void(const uint8_t *Frame, uint16_t Len)> OnFrame;
};

} // namespace nuxkerm::faults
