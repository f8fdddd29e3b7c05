// A communications driver that records every call and answers as the test
// sets it up, for the paths of TSerivo that a real line cannot provoke: a
// failing close, the escape results, the exact order of opens and settings.
#pragma once

#include <QObject>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "nuxkerm.h"

namespace nuxkerm::testing {

struct FakeComm {
    // What the driver answers.
    std::map<std::string, int16_t> OpenResults; // by name; missing names: IE_BADID
    int16_t CloseResult = 0;
    int16_t SetStateResult = 0;
    int16_t GetStateResult = 0;
    DCB DriverDcb{}; // what GetCommState hands back
    int16_t ReadResult = 0;
    int16_t WriteResult = 0;
    int16_t ErrorFlags = 0;
    comm::COMSTAT Stat{};
    int32_t EscapeResult = 0;
    bool EnableResult = true;

    // What it was given.
    std::vector<std::string> Log;
    std::vector<DCB> Applied; // every record given to SetCommState
    QObject *NotifyWindow = nullptr;
    const void *LastBuffer = nullptr;
};

// The driver's state, fresh for each test (reset in the fixture).
FakeComm &Fake();
void ResetFake();

} // namespace nuxkerm::testing
