// An engine whose frames are kept instead of written to a port, for the
// File Transferring dialog's tests.
#pragma once

#include <string>
#include <vector>

#include "kermit/chars.h"
#include "kermit/kermit.h"

namespace nuxkerm::test {

struct TransferEngine {
    TKermit Kermit;
    std::vector<std::string> Frames;
    TransferEngine()
    {
        Kermit.SetFrameWriter([this](const uint8_t *F, uint16_t Len) { Frames.emplace_back(F, F + Len); });
    }
    // Type and sequence number of frame I: MARK LEN SEQ TYPE ...
    char Type(std::size_t I) const { return Frames.at(I).at(3); }
    uint8_t Seq(std::size_t I) const { return unchar(static_cast<uint8_t>(Frames.at(I).at(2))); }
};

} // namespace nuxkerm::test
