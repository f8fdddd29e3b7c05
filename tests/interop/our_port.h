// Our end of a test line: COM1 pointed at the device, opened as the library
// would open it, and the engine bound to it. The variable is put back when
// Com1 goes; call it under ASSERT_NO_FATAL_FAILURE.
#pragma once

#include "scoped_env.h"

#include "kermit/kermit.h"
#include "serial/serivo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace nuxkerm::interop {

inline void OpenOurPort(std::optional<nuxkerm::testing::ScopedEnv> &Com1, TSerivo &Port, TKermit &K,
                        const std::string &Device, uint16_t BaudRate = 38400, uint8_t DataBits = 8,
                        uint8_t Parity = NOPARITY)
{
    Com1.emplace("NUXKERM_COM1", Device);
    DCB D{};
    D.Id = 0;
    D.BaudRate = BaudRate;
    D.ByteSize = DataBits;
    D.Parity = Parity;
    D.StopBits = ONESTOPBIT;
    Port.SetDCB(D);
    ASSERT_TRUE(Port.IsOpen()) << Device;
    ASSERT_TRUE(Port.ApplyState()) << "line settings refused";
    K.AttachComm(&Port);
}

} // namespace nuxkerm::interop
