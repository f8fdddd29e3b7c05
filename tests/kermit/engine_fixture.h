// The engine on the virtual null-modem, as the transfer dialog sets it up:
// COM1 is end A of the line, opened at 9600 8N1 through a TSerivo with the
// TKermit attached; the simulated clock stands in for the tick count, and
// each test has a current directory of its own. A scripted peer answers on
// end B once the test starts it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/clock.h"
#include "client.h"
#include "kermit/kermit.h"
#include "nullmodem.h"
#include "peer.h"
#include "scoped_env.h"
#include "serial/serivo.h"
#include "work_dir.h"

namespace nuxkerm::testing {

class EngineOnLine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs Peer on end B, in a thread of its own.
    void StartPeer();
    // Waits until what the engine wrote last has reached the peer, then
    // stops it; Peer may be looked at from then on.
    void StopPeer();
    // Starts the peer with Script as its Hook and puts the script's first
    // frame on the line.
    void StartClient(ClientScript &Script);

    // Declared in the order they are needed: the clock and the directory
    // before the engine, which is gone before its directory is removed.
    app::SimulatedClock Clock{20, 5};
    app::ScopedClock Use{Clock};
    WorkDir Dir;
    NullModem Line;
    TSerivo Port;
    TKermit K;
    ReceiverPeer Peer;
    std::unique_ptr<LinePeer> Runner;
    std::optional<ScopedEnv> Com1; // NUXKERM_COM1, end A, while the test runs
};

} // namespace nuxkerm::testing
