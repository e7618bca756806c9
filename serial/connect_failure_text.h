#pragma once

#include <string>

#include "serial/network_address.h"
#include "serial/tcp_connection.h"

namespace paxlnk {

// The failure for the user, in the form a local port's open failure has: the port word and
// the plain reason first, the failed operation and the OS's text in brackets, then what to
// do. For instance
//   "rfc2217://192.168.1.20:3001: the connection was refused (connect: Connection refused);
//    is ser2net or the device server running there, on that port?"
std::string explainConnectFailure(const ConnectFailure& failure, const NetworkAddress& address);

}  // namespace paxlnk
