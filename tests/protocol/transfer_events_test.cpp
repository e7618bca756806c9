// What a transfer tells its listener: the same events in the same order for both directions,
// one event a record, a retry with its reason, and a data stage told over however it ends.
#include "protocol/transfer_events.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/stop_request.h"
#include "protocol/receive_transfer.h"
#include "protocol/transmit_transfer.h"
#include "sim/virtual_link/receiving_terminal.h"
#include "sim/virtual_link/sending_terminal.h"
#include "support/virtual_rig.h"

namespace paxlnk::testing {
namespace {

using sim::VirtualClock;

// The events as words; the status texts and the waits are left out (the screen's own tests
// hold those).
class RecordedEvents final : public TransferEvents {
 public:
  std::vector<std::string> words;
  int stopAtRecordsToGo = -1;

  void transferBegins(TransferDirection direction, int port, std::optional<long> speed) override {
    words.push_back(std::string(direction == TransferDirection::Receive ? "receive" : "transmit") +
                    " on " + std::to_string(port) + " at " + std::to_string(speed.value_or(0)));
  }
  void fileKnown(std::string_view name, double recordLength, long records) override {
    // The name as the sizing packet's field holds it, its NUL padding left out here.
    words.push_back("file " + std::string(name.substr(0, name.find('\0'))) + " " +
                    std::to_string(static_cast<long>(recordLength)) + " " +
                    std::to_string(records));
  }
  void status(std::string_view) override {}
  void dataStageBegins(long recordsToGo) override {
    words.push_back("stage of " + std::to_string(recordsToGo));
  }
  void recordDone(long recordsToGo) override {
    words.push_back("record, " + std::to_string(recordsToGo) + " to go");
    if (recordsToGo == stopAtRecordsToGo) requestStop(SIGINT);
  }
  void retry(std::string_view why) override { words.push_back("retry: " + std::string(why)); }
  void dataStageEnds(StageEnd how) override {
    words.push_back(how == StageEnd::RanItsCourse ? "stage over" : "stage cut");
  }
  void beforeWait() override {}
  void error(std::string line) override { words.push_back("error: " + line); }
};

const std::vector<Bytes> kRecords = {"abc", "def", "ghi"};

bool receive(sim::VirtualRig& rig, RecordedEvents& events, sim::SendingTerminal& terminal) {
  rig.line.setTerminal(&terminal);
  Link link{rig.serial, rig.keyboard, rig.files, rig.trace, events};
  ReceiveTransfer transfer(link);
  return transfer.PIT_RECV(0).value_or(false);
}

bool transmit(sim::VirtualRig& rig, RecordedEvents& events, sim::ReceivingTerminal& terminal) {
  rig.line.setTerminal(&terminal);
  terminal.ready(rig.line, VirtualClock::seconds(1.5));
  rig.files.addFile("DATA.TXT", "abc\r\ndef\r\nghi\r\n");
  Link link{rig.serial, rig.keyboard, rig.files, rig.trace, events};
  TransmitTransfer transfer(link);
  return transfer.PIT_TRAN(0, "DATA.TXT", 3, 3).value_or(false);
}

TEST(TransferEvents, BothDirectionsTellTheSameEventsInTheSameOrder) {
  const std::vector<std::string> stage = {"file DATA.TXT 3 3", "stage of 3",      "record, 2 to go",
                                          "record, 1 to go",   "record, 0 to go", "stage over"};
  auto expected = [&](const char* direction) {
    std::vector<std::string> words = {std::string(direction) + " on 0 at 19200"};
    words.insert(words.end(), stage.begin(), stage.end());
    return words;
  };
  {
    sim::VirtualRig rig;
    RecordedEvents events;
    sim::SendingTerminal terminal = sim::SendingTerminal::forRecords("DATA.TXT", 3, kRecords);
    EXPECT_TRUE(receive(rig, events, terminal));
    EXPECT_EQ(events.words, expected("receive"));
  }
  {
    sim::VirtualRig rig;
    RecordedEvents events;
    sim::ReceivingTerminal terminal;
    EXPECT_TRUE(transmit(rig, events, terminal));
    EXPECT_EQ(events.words, expected("transmit"));
  }
}

// A damaged packet is a retry with its reason, between the records it delays.
TEST(TransferEvents, ARefusedPacketIsARetryWithItsReason) {
  sim::VirtualRig rig;
  RecordedEvents events;
  sim::SendingTerminal terminal = sim::SendingTerminal::forRecords("DATA.TXT", 3, kRecords);
  terminal.setMangler([](std::size_t index, int attempt, const Bytes& bytes) {
    Bytes sent = bytes;
    if (index == 2 && attempt == 0) sent[sent.size() - 1] ^= 0x01;  // the CRC's last byte
    return sent;
  });
  EXPECT_TRUE(receive(rig, events, terminal));
  const std::vector<std::string> middle(events.words.begin() + 3, events.words.begin() + 6);
  EXPECT_EQ(middle,
            (std::vector<std::string>{"record, 2 to go", "retry: Bad CRC", "record, 1 to go"}));
}

// A stop signal unwinds the run in the middle of the data stage: the stage is told over, as
// cut, so that a listener does not take what it drew for a finished stage.
TEST(TransferEvents, AStageAStopCutsIsToldCut) {
  for (bool receiving : {true, false}) {
    SCOPED_TRACE(receiving ? "receive" : "transmit");
    sim::VirtualRig rig;
    RecordedEvents events;
    events.stopAtRecordsToGo = 1;
    sim::SendingTerminal sending = sim::SendingTerminal::forRecords("DATA.TXT", 3, kRecords);
    sim::ReceivingTerminal receivingTerminal;
    EXPECT_THROW(
        receiving ? receive(rig, events, sending) : transmit(rig, events, receivingTerminal),
        StopRequested);
    clearStopRequest();
    rig.line.setTerminal(nullptr);
    ASSERT_GE(events.words.size(), 2u);
    EXPECT_EQ(events.words[events.words.size() - 2], "record, 1 to go");
    EXPECT_EQ(events.words.back(), "stage cut");
  }
}

}  // namespace
}  // namespace paxlnk::testing
