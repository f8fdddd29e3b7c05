// The driver's side of the receive notifications, for the rest of the
// driver.
#pragma once

namespace nuxkerm::comm::detail {

struct Port;

// The line hung up: no more notifications for this port (they would only
// report the hang-up again and again), and none held back either.
void StopNotifications(Port &P);

// A read or write found that the line has hung up: the window gets one last
// notification, unless one is in flight, so that it reads and learns of it
// even when the news came to a writer; then none.
void NotifyHangUp(Port &P);

// A read has found the port empty. The time is kept: input that follows
// soon after, a byte or two at a time, is a trickle (see settle.h). When an
// event is in flight, it counts as handled, and the device is watched again
// at once. A handler that waits for more input itself (a sender waiting for
// its reply inside a receive handler) thus still gets its notifications.
void InputDrained(Port &P);

// The port is about to close: the event in flight, if any, is taken back
// from its window, and the watch on the device ends.
void DropNotifications(Port &P);

} // namespace nuxkerm::comm::detail
