#include "protocol/transmit_transfer.h"

#include <cmath>

#include "base/base_name.h"
#include "protocol/acknowledged_send.h"
#include "protocol/control_bytes.h"
#include "protocol/error_log.h"
#include "protocol/packets.h"
#include "protocol/record_cutter.h"
#include "protocol/resync.h"
#include "protocol/sent_file.h"
#include "protocol/timed_reception.h"
#include "protocol/timing.h"
#include "protocol/trace_descriptions.h"

namespace paxlnk {
namespace {

constexpr std::size_t kBlockSize = 1024;

// A number from the command line as the stages use it: its whole part, toward zero. Values
// beyond what any field can carry are held at a bound that keeps the arithmetic defined.
long wholeNumber(double value) {
  constexpr double kBound = 1e18;
  if (std::isnan(value)) return 0;
  return static_cast<long>(std::trunc(std::fmax(-kBound, std::fmin(kBound, value))));
}

bool sendRecord(Link& link, int port, TransmitState& state, std::string_view record,
                Bytes& packet) {
  buildDataPacket(packet, state.packetNumber, record);
  SendDetails details;
  details.pace = &state.pace;
  details.promptness = &state.promptness;
  if (!SEND4ACK(link, port, packet, state.outcome, AnswerMatching::TiedToPackets, &details)) {
    return false;
  }
  ++state.outcome.records;
  state.recordsToGo -= 1;
  link.events.recordDone(state.recordsToGo);
  state.packetNumber = nextPacketNumber(state.packetNumber);
  return true;
}

// Reading and sending alternate: a block is read only once every line completed by the
// blocks before it has been sent and acknowledged. The file is read up to a read that gives
// nothing, so a short read in the middle of it (a network file) does not end the transfer
// early; a read error fails it, and so does Esc between blocks (a file of long lines may be
// read for a while without a packet to wait for).
bool sendLines(Link& link, int port, ReadableFile& file, TransmitState& state) {
  RecordCutter cutter(state.recordLength, state.lineEnds);
  Bytes block;
  Bytes record;
  Bytes packet;
  block.reserve(kBlockSize);
  for (;;) {
    const long count = readSentFile(link, file, kBlockSize, block);
    if (count == kSentFileReadFailed)
      state.outcome.fileFailed("the file to send could not be read");
    if (count < 0) return false;
    if (count == 0) break;
    cutter.feed(block);
    while (cutter.next(record)) {
      if (!sendRecord(link, port, state, record, packet)) return false;
    }
  }
  if (cutter.finish(record)) return sendRecord(link, port, state, record, packet);
  return true;
}

}  // namespace

std::string announcedName(std::string_view path) {
  std::string name = baseName(path);
  name.erase(name.find_last_not_of(' ') + 1);  // npos + 1 is 0: all blanks go
  return name;
}

bool announcedNameFits(std::string_view path) {
  return announcedName(path).size() <= static_cast<std::size_t>(kFileNameFieldLength);
}

std::optional<bool> TransmitTransfer::PIT_TRAN(int port, const std::string& fileName,
                                               double lineLength, double recordCount) {
  TransferEvents& events = link_.events;
  const std::optional<long> speed = link_.serial.SWGETBAUD(port);
  events.transferBegins(TransferDirection::Transmit, port, speed);
  if (!speed) return std::nullopt;  // the port is not open; the caller reports it
  const long recordLength = wholeNumber(lineLength);
  const long count = wholeNumber(recordCount);
  events.fileKnown(fileName, lineLength, count);  // the record length as typed

  // A file that cannot be sent is found before the terminal is told about it: nothing at
  // all goes on the line.
  if (!prepareFile(fileName)) {
    state_.outcome.stageFailed(escPressed(link_));
    return false;
  }
  const bool completed = [&] {
    events.status("Hand Shake");
    state_.outcome.startStage(TransferStage::Handshake);
    if (!T_HANDSHAK(port)) return failed("Failed in Hand Shake");
    return sendFile(port, fileName, recordLength, count);
  }();
  file_.reset();
  return completed;
}

bool TransmitTransfer::transmitAfterHandshake(int port, const std::string& fileName,
                                              long lineLength, long recordCount) {
  if (!prepareFile(fileName)) {
    state_.outcome.stageFailed(escPressed(link_));
    return false;
  }
  const bool completed = sendFile(port, fileName, lineLength, recordCount);
  file_.reset();
  return completed;
}

bool TransmitTransfer::sendFile(int port, const std::string& fileName, long recordLength,
                                long recordCount) {
  TransferEvents& events = link_.events;
  TransferOutcome& outcome = state_.outcome;
  events.status("Packet Sizing");
  outcome.startStage(TransferStage::PacketSizing);
  if (!T_SIZEPACK(port, fileName, recordLength, recordCount)) {
    return failed("Failed in Packet Sizing");
  }
  events.status("Normal Transmission");
  outcome.startStage(TransferStage::DataTransfer);
  if (!T_TRANSMIT(port)) return failed("Failed in Data Transfer");
  events.status("Termination");
  outcome.startStage(TransferStage::Termination);
  if (!T_TERMINAT(port)) return failed("Failed in Termination");
  events.status("Success");
  return true;
}

bool TransmitTransfer::failed(const char* status) {
  link_.events.status(status);
  state_.outcome.stageFailed(escPressed(link_));
  return false;
}

bool TransmitTransfer::prepareFile(const std::string& fileName) {
  file_ = openSentFile(link_, fileName);
  if (!file_) {
    link_.events.status("Cannot open file");
    state_.outcome.fileFailed("the file to send could not be opened");
    return false;
  }
  switch (scanLineEnds(link_, *file_, state_.lineEnds)) {
    case ScanOutcome::Done:
      return true;
    case ScanOutcome::Failed:
      link_.events.status("Cannot read file");
      state_.outcome.fileFailed("the file to send could not be read");
      break;
    case ScanOutcome::Cancelled:
      break;
  }
  file_.reset();
  return false;
}

bool TransmitTransfer::T_HANDSHAK(int port) {
  SerialServices& serial = link_.serial;
  state_.packetNumber = 1;
  serial.SWFLUSHTX(port);
  serial.SWFLUSHRX(port);
  beforeWaiting(link_, port);  // "Hand Shake" shows during the pause
  serial.SWWAIT(kHandshakePauseTicks);
  int reads = 0;
  Bytes read;
  for (;;) {
    if (reads == kAttempts) break;
    if (escPressed(link_)) break;
    ++reads;
    // The other outcomes start the next read at once, without emptying the receive queue.
    const ReadOutcome outcome =
        BUFF2STRIN(link_, port, read, kHandshakeReadLength, NAK, kReadSeconds);
    traceReadUpTo(link_, read, outcome, NAK, "the terminal is ready", kReadSeconds);
    if (outcome == ReadOutcome::StopByteSeen) return true;
    if (outcome == ReadOutcome::LineLost) break;
    if (outcome != ReadOutcome::Cancelled) {
      state_.outcome.attemptFailed("no NAK in what came", anythingCame(outcome, read));
    }
  }
  return false;
}

bool TransmitTransfer::T_SIZEPACK(int port, const std::string& fileName, long lineLength,
                                  long recordCount) {
  state_.fileName = fileName;
  state_.recordLength = lineLength;
  state_.recordsToGo = recordCount;
  state_.recordsAnnounced = recordCount;
  // A terminal that took an earlier copy, its ACK lost, reads a later one as data packets: it
  // acknowledges the first as a repeat once it has a data packet's length of it, and then reads
  // the rest as bad packets. Its reads are in step again once one of them has run out.
  SendDetails details;
  details.pace = &state_.pace;
  details.promptness = &state_.promptness;
  details.answeredAfter =
      lineLength >= 0 ? static_cast<std::size_t>(lineLength) + kDataPacketOverhead : 0;
  if (!SEND4ACK(link_, port, sizingPacket(lineLength, recordCount, announcedName(fileName)),
                state_.outcome, AnswerMatching::TiedToPackets, &details)) {
    return false;
  }
  if (details.ackedAfterSilence) discardUntilQuiet(link_, port, {kReplyWaitTicks, kLateTimerTicks});
  return true;
}

bool TransmitTransfer::T_TRANSMIT(int port) {
  if (!file_ && !prepareFile(state_.fileName)) return false;  // when run on its own
  if (state_.lineEnds == LineEnds::LfOnly) {
    logError(link_.events, state_.fileName + " holds no CR LF: its LF line ends were taken", "");
  }
  const bool sent = [&] {
    DataStage stage(link_.events, state_.recordsToGo);
    return sendLines(link_, port, *file_, state_);
  }();
  file_.reset();
  if (sent && state_.outcome.records != state_.recordsAnnounced) {
    logError(link_.events,
             std::to_string(state_.outcome.records) +
                 " records were sent; the count announced was " +
                 std::to_string(state_.recordsAnnounced),
             "");
  }
  return sent;
}

bool TransmitTransfer::T_TERMINAT(int port) {
  SendDetails details;
  details.pace = &state_.pace;
  details.promptness = &state_.promptness;
  return SEND4ACK(link_, port, kTermination, state_.outcome, AnswerMatching::TiedToPackets,
                  &details);
}

}  // namespace paxlnk
