#pragma once

#include "protocol/link.h"

namespace paxlnk {

// Answers the terminal: queues one control byte (ACK, NAK) on the port, where it leaves at the
// next port call, and traces it.
void sendControlByte(Link& link, int port, int byte);

}  // namespace paxlnk
