/*
 * Queues one control byte and has the queue sent before tracing it, so the trace work comes after
 * the answer.
 */
#include "protocol/control_reply.h"

#include <string_view>

#include "protocol/trace_descriptions.h"

namespace paxlnk {

void sendControlByte(Link& link, int port, int byte) {
  link.serial.SWTXCHAR(port, byte);
  link.serial.sendQueued(port);
  if (link.trace.on()) {
    const char sent = static_cast<char>(byte);
    link.trace.bytes(LineDirection::Sent, std::string_view(&sent, 1), controlByteName(byte));
  }
}

}  // namespace paxlnk
