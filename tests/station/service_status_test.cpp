// The status line systemd shows for the station.
#include <gtest/gtest.h>

#include "station/service_notifier.h"

namespace paxlnk {
namespace {

// Fills a StationView row by row and compares the line serviceStatusLine makes of it: the ports
// counted by state, then the files of all rows added up.
TEST(ServiceStatus, PortsByStateAndTodaysFiles) {
  StationView view;
  const auto port = [&](PortState state, long files) {
    PortView row;
    row.state = std::move(state);
    row.filesToday = files;
    view.ports.push_back(row);
  };
  EXPECT_EQ(serviceStatusLine(view), "0 waiting, 0 transferring, 0 gone, 0 failed; 0 files today");
  port(port_state::Waiting{}, 3);
  port(port_state::Done{"A.TXT", 1, {}}, 1);  // done: waiting for the next terminal
  port(port_state::Receiving{"B.TXT", 40, {}}, 0);
  port(port_state::Sending{"C.TXT", 10, {}}, 2);
  port(port_state::Gone{}, 0);
  port(port_state::Failed{"the device refuses"}, 0);
  // Waiting and Done make 2 waiting, Receiving and Sending 2 transferring; the files are 3 + 1 + 2
  // = 6.
  EXPECT_EQ(serviceStatusLine(view), "2 waiting, 2 transferring, 1 gone, 1 failed; 6 files today");
  // Keeps the Waiting row alone; its single file asks for "file", not "files".
  view.ports.resize(1);
  view.ports[0].filesToday = 1;
  EXPECT_EQ(serviceStatusLine(view), "1 waiting, 0 transferring, 0 gone, 0 failed; 1 file today");
}

}  // namespace
}  // namespace paxlnk
