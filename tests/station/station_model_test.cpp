// What a port's row shows, as the workers change it: an arrival done stays in view a while.
#include "station/station_model.h"

#include <gtest/gtest.h>

#include "station/station_timing.h"

namespace paxlnk {
namespace {

using namespace std::chrono_literals;

TEST(StationModelRows, ADoneTransferStaysInViewBeforeTheIdleStateThatFollows) {
  WallTime now{};
  StationModel model({{"COM1", "/dev/ttyUSB0"}}, [&] { return now; });
  const auto shown = [&] { return model.view(now).ports.at(0).state; };

  model.show(0, port_state::Done{"DATA.TXT", 120, {}});
  now += 5s;
  model.show(0, port_state::Gone{});  // the terminal taken from its cradle
  EXPECT_TRUE(std::holds_alternative<port_state::Done>(shown()));
  EXPECT_EQ(std::get<port_state::Done>(shown()).name, "DATA.TXT");
  now += kDoneShownFor;  // its time is up: the port shows as it is
  EXPECT_TRUE(std::holds_alternative<port_state::Gone>(shown()));

  // A new transfer, or a failure, is shown at once, done or not.
  model.show(0, port_state::Done{"A.TXT", 1, {}});
  model.show(0, port_state::Receiving{"B.TXT", 0, {}});
  EXPECT_TRUE(std::holds_alternative<port_state::Receiving>(shown()));
  model.show(0, port_state::Done{"B.TXT", 1, {}});
  model.show(0, port_state::Failed{"the device refuses"});
  EXPECT_TRUE(std::holds_alternative<port_state::Failed>(shown()));
}

}  // namespace
}  // namespace paxlnk
