#include "station/tty_attachment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "serial/monotonic_clock.h"
#include "serial/port_opener.h"
#include "serial/port_services.h"
#include "station/station_port_opener.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"
#include "support/temp_directory.h"

namespace paxlnk {
namespace {

// A network port that does not open is away, as an unplugged cradle is, and is waited for:
// told by its being a network address, not by the file system, which has nothing to say about
// an address (here the current folder holds what its word names as a path).
TEST(TtyAttachment, ANetworkPortWithNoServerIsAwayWhateverItsWordNamesAsAPath) {
  const int port = testing::freeLoopbackPort();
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
