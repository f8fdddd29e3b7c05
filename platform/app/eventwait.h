// Waiting for the next event of this thread's Qt event dispatcher, bounded.
// Shared by the real and the simulated clock; not part of the platform's
// interface.
#pragma once

#include <cstdint>

namespace nuxkerm::app::detail {

// Waits until the dispatcher has handled at least one event, or MaxMs has
// passed, and processes what arrived. With no dispatcher (no application
// object) nothing can arrive: the thread sleeps MaxMs instead.
void WaitForEvents(uint32_t MaxMs);

} // namespace nuxkerm::app::detail
