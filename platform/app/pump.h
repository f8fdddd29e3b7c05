// The message pump of a waiting sender and of the engine's nested loops.
#pragma once

#include <cstdint>

namespace nuxkerm::app {

// Processes every event pending for this thread once and returns. With
// nothing pending it waits for the next event, for a short bound, through the
// clock's Idle: a loop around it never spins.
void ProcessMessages();
// The same, waiting for at most MaxWaitMs when nothing is pending: a loop
// with a deadline sleeps until the next event or its deadline, whichever
// comes first.
void ProcessMessages(uint32_t MaxWaitMs);

// Wakes a ProcessMessages that is waiting for events (used after a state
// change that is not itself an event).
void WakeUp();

} // namespace nuxkerm::app
