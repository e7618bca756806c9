#pragma once

#include <string>

#include "serial/network/network_address.h"
#include "serial/network/tcp_connection.h"

namespace paxlnk {

// The failure for the user, in the form a local port's open failure has: the port word and
// the plain reason first, the failed operation and the OS's text in brackets, then what to
// do. For instance
//   "rfc2217://192.168.1.20:3001: the connection was refused (connect: Connection refused);
//    is ser2net or the device server running there, on that port?"
std::string explainConnectFailure(const ConnectFailure& failure, const NetworkAddress& address);

// A server that ended the connection as soon as it was made: ser2net does so when it cannot
// open the serial device, or when another client holds the port, and says why first.
// `operation`: what found the end, with the OS's words ("recv: closed by the far end");
// `words`: what the server said, or empty. For instance
//   "rfc2217://192.168.1.20:3001: the server ended the connection at once (recv: closed by the
//    far end), saying "Device open failure: ..."; is the serial device there present, and not
//    held by another client?"
std::string explainEndedAtOnce(const std::string& portWord, const std::string& operation,
                               const std::string& words);

}  // namespace paxlnk
