// A station port's own serial services reach its line through StationPortOpener: their port
// kStationSlot is the station port, whatever its number up to COM99, opened as RECEIVE opens
// that port; their other port numbers are no line at all.
#include "station/station_port_opener.h"

#include <gtest/gtest.h>

#include <string>

#include "serial/monotonic_clock.h"
#include "serial/port_opener.h"
#include "serial/port_services.h"
#include "support/pty_pair.h"

namespace paxlnk {
namespace {

using testing::Bytes;
using testing::PtyPair;
using testing::ScopedEnv;

TEST(StationPortOpener, TheServicesOnePortIsTheStationPortsDevice) {
  PtyPair cradle;
  const ScopedEnv mapped("PAXLNK_COM12", cradle.slavePath());
  PortOpener machine;
  StationPortOpener opener(machine, 11);  // COM12, beyond the program's eight ports
  MonotonicClock clock;
  PortServices serial(opener, clock);

  EXPECT_EQ(opener.lineName(kStationSlot), cradle.slavePath());
  ASSERT_EQ(serial.SWOPENCOM(kStationSlot, 64, 64), SWCSUCCESSFUL)
      << serial.openFailure(kStationSlot);
  ASSERT_EQ(serial.SWSETUART(kStationSlot, 19200, 0, 8, 1), SWCSUCCESSFUL);
  ASSERT_EQ(serial.SWTXCHAR(kStationSlot, 0x15), SWCSUCCESSFUL);
  (void)serial.SWRXEMPTY(kStationSlot);  // hands the queued byte to the line
  EXPECT_EQ(cradle.receive(1), Bytes{0x15});
  cradle.send(Bytes{0x01});
  for (int tick = 0; tick < 20 && serial.SWRXEMPTY(kStationSlot) == true; ++tick) {
    serial.waitForActivity(kStationSlot, -1);
  }
  EXPECT_EQ(serial.SWRXCHAR(kStationSlot), 0x01);

  // COM2 of the machine is not these services' port 1, nor anything else.
  for (int other : {1, 7}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(serial.SWOPENCOM(other, 64, 64), SWCINVALIDPORT);
    EXPECT_NE(serial.openFailure(other).find("COM12"), std::string::npos)
        << serial.openFailure(other);
  }
}

TEST(StationPortOpener, AStationPortThatDoesNotOpenIsExplainedAsReceiveWouldBeTold) {
  const ScopedEnv mapped("PAXLNK_COM40", "/nonexistent/cradle-40");
  PortOpener machine;
  StationPortOpener opener(machine, 39);
  MonotonicClock clock;
  PortServices serial(opener, clock);

  EXPECT_EQ(serial.SWOPENCOM(kStationSlot, 64, 64), SWCNOPORT);
  LineOpenFailure direct;
  EXPECT_EQ(machine.open(39, direct), nullptr);
  EXPECT_EQ(serial.openFailure(kStationSlot), direct.text);
  EXPECT_NE(direct.text.find("/nonexistent/cradle-40"), std::string::npos) << direct.text;
}

}  // namespace
}  // namespace paxlnk
