// The driver's side of the receive notifications, for the rest of the
// driver.
#pragma once

namespace nuxkerm::comm::detail {

struct Port;

// The line hung up: no more notifications for this port (they would only
// report the hang-up again and again).
void StopNotifications(Port &P);

// The port is about to close: the event in flight, if any, is taken back
// from its window, and the watch on the device ends.
void DropNotifications(Port &P);

} // namespace nuxkerm::comm::detail
