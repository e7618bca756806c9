// The paced wait (serial/paced_wait.h) as BUFF2STRIN runs it, on the virtual line under each
// of the line models it is made for: how many times the read wakes for a packet, and the
// moment it ends, which is the moment the packet's last byte is handed over.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "protocol/timed_reception.h"
#include "support/virtual_rig.h"

namespace paxlnk::testing {
namespace {

using sim::Handover;
using sim::Micros;

struct PacedCase {
  const char* line;
  Handover handover;
  long speed;
  int length;     // the packet, sent from 20 ms on
  long wakeUps;   // the read's waits and sleeps
  Micros endsAt;  // when the read ends: the packet's last byte handed over
};

// At 115200 bit/s a byte takes 87 us, at 19200 521 us; the read starts at 0, the packet's
// first byte is in at 20 ms plus a byte time; tick 1 begins at 54'945 us. A sleep ends 150 us
// before its byte times are up (a real wake-up comes that late), so the bytes due in that time
// wake the read on the port.
const PacedCase kCases[] = {
    // The first byte wakes the read, which sleeps 83 byte times less 150 us (to 27'158 us, 82
    // bytes in) and waits on the port for the last three, each waking it.
    {"a byte at a time", Handover::eachByte(), 115200, 85, 5, 20'000 + 85 * 87},
    // The sleep after the first byte is cut by the tick at 54'945 us (67 bytes in); it goes on
    // for the rest of its 83 byte times less 150 us, to 63'652 us (83 in), then the port gives
    // the last two.
    {"a byte at a time, across a tick", Handover::eachByte(), 19200, 85, 5, 20'000 + 85 * 521},
    // 14 bytes wake the read; its sleep of 70 byte times less 150 us ends just before the
    // sixth load of 14 comes (84 in), which wakes it; the last byte comes 4 quiet byte times
    // after it is in.
    {"a 16550 FIFO, trigger level 14", Handover::fifo(14), 115200, 85, 4,
     20'000 + 85 * 87 + 4 * 87},
    // 62 bytes come in one USB packet and wake the read; its sleep of 22 byte times finds
    // nothing more (the adapter holds it), so the read waits on the port for the timer.
    {"a USB adapter, 16 ms timer", Handover::adapter(16'000), 115200, 85, 3,
     20'000 + 62 * 87 + 16'000},
    // Segments of what came within 2 ms of their first byte: 23 bytes wake the read, its
    // sleep of 61 byte times finds two more segments in (69 bytes), the port gives the last.
    {"TCP segments, 2 ms apart", Handover::segments(2'000, 1448), 115200, 85, 3,
     20'000 + 70 * 87 + 2'000},
};

class PacedWaitTest : public ::testing::TestWithParam<PacedCase> {};

TEST_P(PacedWaitTest, APacketCostsAFewWakeUpsAndIsTakenTheMomentItIsComplete) {
  const PacedCase& c = GetParam();
  sim::VirtualRig rig;
  ASSERT_EQ(rig.serial.SWSETUART(0, c.speed, 0, 8, 1), SWCSUCCESSFUL);
  rig.line.handOverAs(c.handover);
  const Bytes packet(static_cast<std::size_t>(c.length), 'p');
  rig.line.terminalSends(packet, 20'000);

  Bytes got;
  const long before = rig.line.waits();
  EXPECT_EQ(BUFF2STRIN(rig.link, 0, got, c.length, kNoStopByte, 10), ReadOutcome::LengthReached);
  EXPECT_EQ(got, packet);
  EXPECT_EQ(rig.line.waits() - before, c.wakeUps);
  EXPECT_EQ(rig.clock.now(), c.endsAt);
  EXPECT_EQ(rig.clock.now(), rig.line.transcript().back().time) << "the packet's last byte";
}

INSTANTIATE_TEST_SUITE_P(LineModels, PacedWaitTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) {
                           std::string name;
                           for (const char* c = test.param.line; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace paxlnk::testing
