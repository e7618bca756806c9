#include "station/tty_attachment.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/unique_fd.h"
#include "serial/monotonic_clock.h"
#include "serial/port_opener.h"
#include "serial/port_services.h"
#include "station/station_port_opener.h"
#include "support/pty_pair.h"
#include "support/temp_directory.h"

namespace paxlnk {
namespace {

// A loopback port nobody listens on: bound to get a free number, closed again.
int unservedPort() {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!socket.valid() || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// A network port that does not open is away, as an unplugged cradle is, and is waited for:
// told by its being a network address, not by the file system, which has nothing to say about
// an address (here the current folder holds what its word names as a path).
TEST(TtyAttachment, ANetworkPortWithNoServerIsAwayWhateverItsWordNamesAsAPath) {
  const int port = unservedPort();
  ASSERT_NE(port, 0);
  const std::string word = "rfc2217://127.0.0.1:" + std::to_string(port);
  testing::TempDirectory folder("tty-attachment");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  std::filesystem::create_directories(word);
  const testing::ScopedEnv mapped("PAXLNK_COM41", word);
  PortOpener machine;
  StationPortOpener opener(machine, 40);
  MonotonicClock clock;
  PortServices serial(opener, clock);
  TtyAttachment attachment(serial, kStationSlot, 19200, opener.lineName(kStationSlot));

  const PortAttachment::Attempt attempt = attachment.open();
  std::filesystem::current_path(before);
  EXPECT_EQ(attempt.opened, PortAttachment::Opened::Missing) << attempt.why;
  EXPECT_NE(attempt.why.find(word), std::string::npos) << attempt.why;
}

}  // namespace
}  // namespace paxlnk
