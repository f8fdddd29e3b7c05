/*
 * Brings the engine and its line up and down around each test, with a peer thread started on
 * demand.
 */
#include "engine_fixture.h"

#include <cstdlib>

namespace nuxkerm::testing {

void EngineOnLine::SetUp()
{
    Com1.emplace("NUXKERM_COM1", Line.PathA());
    DCB D{};
    D.Id = 0;
    D.BaudRate = 9600;
    D.ByteSize = 8;
    Port.SetDCB(D);
    ASSERT_TRUE(Port.IsOpen());
    K.AttachComm(&Port);
}

void EngineOnLine::TearDown()
{
    // Joins the peer's thread, so nothing answers while the port closes.
    Runner.reset();
    Port.Close();
    Com1.reset();
}

void EngineOnLine::StartPeer() { Runner = std::make_unique<LinePeer>(Line.PathB(), Peer); }

void EngineOnLine::StopPeer()
{
    Runner->Settle();
    Runner.reset();
}

void EngineOnLine::StartClient(ClientScript &Script)
{
    // The Hook goes in before the thread that calls it runs.
    const Bytes First = Script.Attach(Peer);
    StartPeer();
    Line.Inject(1, ToString(First));
}

} // namespace nuxkerm::testing
