// The message pump of a waiting sender and of the engine's nested loops.
#pragma once

namespace nuxkerm::app {

// Processes every event pending for this thread once and returns. With
// nothing pending it waits for the next event, for a short bound, through the
// clock's Idle: a loop around it never spins.
void ProcessMessages();

// Wakes a ProcessMessages that is waiting for events (used after a state
// change that is not itself an event).
void WakeUp();

} // namespace nuxkerm::app
