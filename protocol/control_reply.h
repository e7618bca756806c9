#pragma once

#include "protocol/link.h"

namespace paxlnk {

// Answers the terminal: sends one control byte (ACK, NAK) on the port at once, before anything
// the caller does next, and traces it.
void sendControlByte(Link& link, int port, int byte);

}  // namespace paxlnk
