#pragma once

#include <string>

#include "station/outbox.h"

namespace paxlnk {

// A terminal's call on `port` at `now`, once the station's measuring thread has looked at
// the outbox as it stands (Outbox::measureWaiting) for the ports COM1 to COM4 and `port`.
inline OutboxPick callAfterMeasuring(Outbox& outbox, const std::string& port, WallTime now) {
  outbox.measureWaiting({"COM1", "COM2", "COM3", "COM4", port}, now, {});
  return outbox.claimNext(port, now);
}

}  // namespace paxlnk
