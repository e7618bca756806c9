// A port that offers itself on the virtual line: a sending terminal is received, a terminal
// set to receive is called, and neither is taken for the other, whatever the line does.
#include "station/port_offer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/packets.h"
#include "protocol/receive_transfer.h"
#include "protocol/transmit_transfer.h"
#include "sim/virtual_link/scripted_terminal.h"
#include "sim/virtual_link/sending_terminal.h"
#include "sim/virtual_link/timed_receiving_terminal.h"
#include "station/arrival_placement.h"
#include "station/station_folders.h"
#include "support/virtual_rig.h"
#include "tests/station/station_rig.h"

namespace paxlnk {
namespace {

using sim::Micros;
using sim::Side;
using sim::VirtualClock;
using testing::kStationTime;
using testing::numberedRecords;
using testing::storedFile;

constexpr int kPort = sim::VirtualLink::kPort;

// How an offer ended, or that it had not when the stop came.
std::optional<OfferEnd> offerUntil(sim::VirtualRig& rig, Micros stopAt) {
  rig.line.at(stopAt, [](sim::VirtualLink&) { requestStop(SIGTERM); });
  std::optional<OfferEnd> end;
  try {
    end = offerPort(rig.link, kPort);
  } catch (const StopRequested&) {
  }
  clearStopRequest();
  return end;
}

int bytesSent(const sim::VirtualLink& link, Side side, unsigned char byte) {
  const std::string sent = link.sentBy(side);
  return static_cast<int>(std::count(sent.begin(), sent.end(), static_cast<char>(byte)));
}

void noiseAt(sim::VirtualRig& rig, double seconds) {
  rig.line.at(VirtualClock::seconds(seconds),
              [](sim::VirtualLink& link) { link.terminalSends("\x15"); });
}

TEST(PortOffer, ASendingTerminalAnswersAndItsFileArrivesUnderItsStampedName) {
  sim::VirtualRig rig;
  std::string error;
  ASSERT_TRUE(makeStationFolders(rig.files, error)) << error;
  const std::vector<std::string> records = numberedRecords(30, 24);
  auto terminal = sim::SendingTerminal::forRecords("DATA.TXT", 24, records);
  rig.line.setTerminal(&terminal);

  ASSERT_EQ(offerUntil(rig, VirtualClock::seconds(60)), OfferEnd::SizingBegins);
  ArrivalPlacement placement("COM1");
  ReceiveTransfer transfer(rig.link, placement);
  EXPECT_TRUE(
      transfer.receiveAfterHandshake(kPort, [&] { placement.sizingAccepted(kStationTime); }));
  rig.serial.SWWAIT(2);  // the last ACK on its way
  EXPECT_TRUE(terminal.finished());
  EXPECT_EQ(rig.files.content("inbox/20261225T194501Z-COM1-DATA.TXT"), storedFile(records));
  EXPECT_EQ(transfer.state().outcome.fileName, "inbox/20261225T194501Z-COM1-DATA.TXT");
}

// The station's own NAKs (its offers, and the probe that answers a first lone NAK) reach the
// receiving terminal too; it takes them for nothing, and the file it is sent arrives whole.
TEST(PortOffer, ATerminalSetToReceiveIsCalledAndSentTo) {
  sim::VirtualRig rig;
  sim::TimedReceivingTerminal terminal;
  rig.line.setTerminal(&terminal);
  terminal.ready(rig.line, VirtualClock::seconds(3));

  ASSERT_EQ(offerUntil(rig, VirtualClock::seconds(60)), OfferEnd::Call);
  // Its first NAK at 3 s is probed; its next, two seconds later, is the call.
  EXPECT_GT(rig.line.now(), VirtualClock::seconds(5));
  EXPECT_LT(rig.line.now(), VirtualClock::seconds(6));
  EXPECT_EQ(rig.line.sentBy(Side::Computer), "\x15\x15");  // the offer and the probe

  const std::vector<std::string> records = numberedRecords(12, 16);
  rig.files.addFile("SEND.TXT", storedFile(records));
  TransmitTransfer transfer(rig.link);
  EXPECT_TRUE(transfer.transmitAfterHandshake(kPort, "SEND.TXT", 16, 12));
  EXPECT_TRUE(terminal.terminated());
  EXPECT_EQ(terminal.records(), std::vector<Bytes>(records.begin(), records.end()));
}

TEST(PortOffer, ASilentLineIsOfferedANakEveryTenSecondsAndNothingElse) {
  sim::VirtualRig rig;
  EXPECT_FALSE(offerUntil(rig, VirtualClock::seconds(60)));
  // At 1 s (after RECEIVE's pause), then every ten seconds up to the stop.
  EXPECT_EQ(rig.line.sentBy(Side::Computer), std::string(6, '\x15'));
}

TEST(PortOffer, LineNoiseAloneNeverCalls) {
  sim::VirtualRig rig;
  for (double seconds : {3.0, 16.5, 30.0, 45.0}) noiseAt(rig, seconds);  // each lone, far apart
  EXPECT_FALSE(offerUntil(rig, VirtualClock::seconds(58)));
  // Each was probed: a NAK at once, beside the offers every ten seconds.
  EXPECT_GT(bytesSent(rig.line, Side::Computer, NAK), 6);
}

// A sizing packet whose record length is 21 holds 0x15 right after its 01 00 FF; the name
// whose CRC ends in 0x15 makes 0x15 the packet's last byte.
std::string nameEndingTheSizingPacketIn0x15() {
  for (int i = 0;; ++i) {
    std::string name(1, 'F');  // appended in steps: GCC 12 warns wrongly about a prefix
    name += std::to_string(i);
    name += ".TXT";
    const Bytes packet = sizingPacket(21, 21, name);
    if (static_cast<unsigned char>(packet.back()) == NAK) return name;
  }
}

TEST(PortOffer, ASendingTerminalIsNeverTakenForACall) {
  const std::string crcNak = nameEndingTheSizingPacketIn0x15();
  const struct {
    const char* what;
    std::string name;
    int sohLostFor;  // copies of the sizing packet that lose their SOH
    Micros replyDelay;
    std::vector<double> noise;  // lone 0x15 bytes on the line, in seconds
  } cases[] = {
      {"the SOH lost, 0x15 inside the rest", "DATA.TXT", 1, 1000, {}},
      {"the SOH lost, 0x15 the last byte of the rest", crcNak, 1, 1000, {}},
      {"the SOH lost twice, 0x15 the last byte", crcNak, 2, 1000, {}},
      {"a slow terminal, the SOH lost twice, quiet after its last byte 0x15",
       crcNak,
       2,
       400'000,
       {}},
      {"line noise before a slow terminal answers", "DATA.TXT", 0, 400'000, {1.2}},
      {"line noise before and after the rest", crcNak, 1, 400'000, {1.2, 1.9, 2.6}},
      {"both at once, noise close behind the packet", crcNak, 2, 1000, {1.07, 1.3, 1.6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::VirtualRig rig;
    std::string error;
    ASSERT_TRUE(makeStationFolders(rig.files, error)) << error;
    const std::vector<std::string> records = numberedRecords(21, 21);
    auto terminal = sim::SendingTerminal::forRecords(c.name, 21, records);
    terminal.setReplyDelay(c.replyDelay);
    terminal.setMangler([&c](std::size_t index, int attempt, const Bytes& bytes) {
      return index == 0 && attempt < c.sohLostFor ? bytes.substr(1) : bytes;
    });
    rig.line.setTerminal(&terminal);
    for (double seconds : c.noise) noiseAt(rig, seconds);

    ASSERT_EQ(offerUntil(rig, VirtualClock::seconds(60)), OfferEnd::SizingBegins);
    ArrivalPlacement placement("COM1");
    ReceiveTransfer transfer(rig.link, placement);
    EXPECT_TRUE(
        transfer.receiveAfterHandshake(kPort, [&] { placement.sizingAccepted(kStationTime); }));
    rig.serial.SWWAIT(2);
    EXPECT_TRUE(terminal.finished());
    EXPECT_EQ(rig.files.content("inbox/20261225T194501Z-COM1-" + c.name), storedFile(records));
  }
}

TEST(PortOffer, LineNoiseBetweenCallsOnlyDelaysTheCall) {
  sim::VirtualRig rig;
  sim::TimedReceivingTerminal terminal;
  rig.line.setTerminal(&terminal);
  terminal.ready(rig.line, VirtualClock::seconds(3));
  // A damaged byte right after its second call undoes the first: the next two make the call.
  rig.line.at(VirtualClock::seconds(5) + 2000,
              [](sim::VirtualLink& link) { link.terminalSends("\xA5"); });
  ASSERT_EQ(offerUntil(rig, VirtualClock::seconds(60)), OfferEnd::Call);
  EXPECT_GT(rig.line.now(), VirtualClock::seconds(9));
  EXPECT_LT(rig.line.now(), VirtualClock::seconds(10));
}

}  // namespace
}  // namespace paxlnk
