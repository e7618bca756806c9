/*
 * Checks, word for word, the one line that failureLine() makes of a transfer's direction and
 * outcome. A helper builds the plain outcomes, the test alters a few named copies, and a table
 * pairs them with the lines expected, which one loop compares. A line joins the way the transfer
 * ended, its stage, the cause and the state of the records: a receive that got records names the
 * file holding them, a transmit counts what the terminal acknowledged.
 */
#include "app/failure_report.h"

#include <gtest/gtest.h>

namespace paxlnk {
namespace {

// Sets only what the cases share. The flags a case needs besides (inName, lastAckAfterAPause) and
// the calls lineWasLost() and stopped() are applied by the test to its own copy.
TransferOutcome outcome(TransferStage stage, FailureCause cause, long records,
                        std::string lastStatus = "") {
  TransferOutcome made;
  made.stage = stage;
  made.cause = cause;
  made.records = records;
  made.lastStatus = std::move(lastStatus);
  // The literal is cut after \x9B because a hex escape takes in every hex digit that follows: the
  // 1 of "1.TXT" would become part of it.
  made.fileName =
      "D\x9B"
      "1.TXT";
  made.partName =
      "D\x9B"
      "1.TXT.part";
  return made;
}

// A name from the terminal is kept as it came: the line is shown safely where it is written.
TEST(FailureLine, SaysTheStageTheCauseAndWhereTheRecordsAre) {
  using Stage = TransferStage;
  using Cause = FailureCause;
  TransferOutcome lostInSizing = outcome(Stage::PacketSizing, Cause::NoAnswer, 0);
  // Overrides the NoAnswer given above: the line then says "the line was lost" and no longer
  // speaks of ten attempts.
  lostInSizing.lineWasLost();
  TransferOutcome stopped = outcome(Stage::DataTransfer, Cause::None, 1);
  stopped.stopped("by SIGINT");
  TransferOutcome lostSending = outcome(Stage::DataTransfer, Cause::NoAnswer, 30);
  TransferOutcome silentAfterAPausedAck = outcome(Stage::DataTransfer, Cause::NoAnswer, 30);
  // With 30 records acknowledged, this flag adds the warning that the terminal may hold one fewer,
  // 29. The same outcome without it, further down, ends at the count.
  silentAfterAPausedAck.lastAckAfterAPause = true;
  lostSending.lineWasLost();
  TransferOutcome renamed = outcome(Stage::DataTransfer, Cause::FileFailed, 3,
                                    "the directory could not be synced after the rename");
  // The rename has been done, so the line must send the user to 1.TXT and not to 1.TXT.part, even
  // though the transfer failed.
  renamed.inName = true;
  const struct {
    TransferDirection direction;
    TransferOutcome outcome;
    std::string line;
  } cases[] = {
      {TransferDirection::Receive, outcome(Stage::Handshake, Cause::NoAnswer, 0),
       "receive failed in the handshake: no answer in ten attempts of ten seconds; no record "
       "received"},
      {TransferDirection::Receive, outcome(Stage::DataTransfer, Cause::Refused, 104, "Bad CRC"),
       "receive failed in the data stage: ten attempts in a row refused, the last \"Bad "
       "CRC\"; 104 records received are in D\x9B"
       "1.TXT.part"},
      {TransferDirection::Receive, renamed,
       "receive failed in the data stage: the directory could not be synced after the rename; "
       "3 records received are in D\x9B"
       "1.TXT"},
      {TransferDirection::Receive, lostInSizing,
       "receive failed in packet sizing: the line was lost; no record received"},
      {TransferDirection::Receive, stopped,
       "receive stopped by SIGINT in the data stage; 1 record received is in D\x9B"
       "1.TXT.part"},
      // Silent after its last ACK: that ACK may have answered a damaged byte taken for the end.
      {TransferDirection::Transmit, silentAfterAPausedAck,
       "transmit failed in the data stage: no answer in ten attempts of ten seconds; 30 records "
       "acknowledged by the terminal, the last just before it went silent: a terminal that took "
       "a damaged byte for the end of the transfer holds 29"},
      // The last ACK came at once: it answered its packet, and the terminal (or a server that
      // fell silent) holds what was acknowledged.
      {TransferDirection::Transmit, outcome(Stage::DataTransfer, Cause::NoAnswer, 30),
       "transmit failed in the data stage: no answer in ten attempts of ten seconds; 30 records "
       "acknowledged by the terminal"},
      {TransferDirection::Transmit, lostSending,
       "transmit failed in the data stage: the line was lost; 30 records acknowledged by the "
       "terminal"},
      {TransferDirection::Transmit,
       outcome(Stage::DataTransfer, Cause::Refused, 30, "the last NAK"),
       "transmit failed in the data stage: ten attempts in a row refused, the last \"the last "
       "NAK\"; 30 records acknowledged by the terminal"},
      {TransferDirection::Transmit, outcome(Stage::Termination, Cause::Abandoned, 7),
       "transmit abandoned with Esc in termination; 7 records acknowledged by the terminal"},
      {TransferDirection::Transmit,
       outcome(Stage::BeforeHandshake, Cause::FileFailed, 0,
               "the file to send could not be opened"),
       "transmit failed before the handshake: the file to send could not be opened; no "
       "record was acknowledged by the terminal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureLine(c.direction, c.outcome), c.line);
  }
}

}  // namespace
}  // namespace paxlnk
