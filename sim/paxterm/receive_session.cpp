#include "sim/paxterm/receive_session.h"

#include "protocol/control_bytes.h"
#include "protocol/data_packet_check.h"
#include "protocol/received_file.h"
#include "protocol/sizing_packet_check.h"
#include "protocol/timed_reception.h"
#include "protocol/timing.h"
#include "protocol/trace_descriptions.h"
#include "sim/paxterm/linger.h"
#include "sim/paxterm/terminal_port.h"

namespace paxlnk {
namespace {

// The terminal offers itself with a NAK every two seconds: often enough that a NAK the
// computer flushed while it set up its port is soon followed by another, and seldom enough
// that a second NAK does not reach it after the first has already been answered.
constexpr int kHandshakeNaks = 30;
constexpr int kNakSeconds = 2;
constexpr int kSettleTicks = 9;  // half a second

}  // namespace

bool ReceiveSession::run() {
  stats_.started = SteadyClock::now();
  if (!handshake())
    return fail("no sizing packet after " + std::to_string(kHandshakeNaks) + " NAKs");
  if (!sizing()) return failure_.empty() ? fail("no good sizing packet") : false;
  if (!data()) return failure_.empty() ? fail("data transfer") : false;
  stats_.ended = SteadyClock::now();
  stats_.transferSeconds = line_.transferSeconds();  // up to the ACK of the termination
  if (!finish()) return false;
  // Stay until the computer has the last ACK: a lost one brings the termination again. A
  // computer that offers its port again (a station's NAK) had it, and has moved on.
  lingerUntilMovedOn(link_, line_, [this] {
    const int byte = link_.serial.SWRXCHAR(kTerminalPort).value_or(-1);
    if (byte < 0) return false;
    const char taken = static_cast<char>(byte);
    traceBytes(link_.trace, LineDirection::Received, std::string_view(&taken, 1), [&] {
      return byte == EOT   ? "EOT, the termination again"
             : byte == NAK ? "NAK, the computer's next offer"
                           : "stray byte";
    });
    if (byte == EOT) answer(ACK);
    return byte == NAK;
  });
  return true;
}

bool ReceiveSession::handshake() {
  // The computer empties its queues when it starts its handshake, right after it opens the
  // port: a NAK sent at once would mostly be thrown away and cost a whole NAK interval.
  link_.serial.SWWAIT(kSettleTicks);
  Bytes buffer;
  for (int nak = 0; nak < kHandshakeNaks && !lineDrained(link_.serial, line_); ++nak) {
    send(NAK);
    line_.startTransferClock();  // what comes next may be the sizing packet
    const ReadOutcome outcome =
        BUFF2STRIN(link_, kTerminalPort, buffer, kHandshakeReadLength, SOH, kNakSeconds);
    traceReadUpTo(link_, buffer, outcome, SOH, "the sizing packet begins", kNakSeconds);
    if (outcome == ReadOutcome::StopByteSeen) {
      sohTaken_ = true;
      return true;
    }
  }
  return false;
}

ReadOutcome ReceiveSession::readPacket(int length, Bytes& packet) {
  readFrom_ = sohTaken_ ? 1 : 0;
  if (!sohTaken_)
    return BUFF2STRIN(link_, kTerminalPort, packet, length, kNoStopByte, kReadSeconds);
  sohTaken_ = false;
  ReadOutcome outcome =
      BUFF2STRIN(link_, kTerminalPort, packet, length - 1, kNoStopByte, kReadSeconds);
  packet.insert(packet.begin(), static_cast<char>(SOH));
  return outcome;
}

bool ReceiveSession::sizing() {
  for (int attempt = 0; attempt < kAttempts && !lineDrained(link_.serial, line_); ++attempt) {
    if (silent()) return goSilent();
    Bytes packet;
    ReadOutcome outcome = readPacket(kSizingPacketLength, packet);
    line_.measureTurnaround(true);
    if (outcome != ReadOutcome::LengthReached) {
      taken(packet, [&] {
        return "sizing packet, wrong length: " + shortReadText(packet.size() - readFrom_,
                                                               kSizingPacketLength - readFrom_,
                                                               outcome, kReadSeconds);
      });
      answer(NAK);
      continue;
    }
    const CheckedSizingPacket checked = checkSizingPacket(std::string_view(packet).substr(1), true);
    if (byteAt(packet, 0) != SOH || checked.kind == SizingPacketKind::WrongNumber) {
      taken(packet, [] { return "sizing packet, not 01 00 FF at its start"; });
      answer(NAK);
      continue;
    }
    const std::string_view block = checked.block;
    const bool crcGood = checked.kind == SizingPacketKind::Good;
    const bool refused = crcGood && refuseThisTime();
    taken(packet, [&] {
      return "sizing packet: " + sizingFieldsText(block) +
             (!crcGood  ? ", CRC bad"
              : refused ? ", CRC good, refused as asked"
                        : ", CRC good");
    });
    if (!crcGood || refused) {
      answer(NAK);
      continue;
    }
    SizingInfo info = parseSizingBlock(block);
    if (info.recordLength < 0) return fail("the computer announced a negative record length");
    recordLength_ = info.recordLength;
    if (!createFile(block.substr(kFileNameOffset, kFileNameFieldLength))) return false;
    answer(ACK);
    return true;
  }
  return false;
}

bool ReceiveSession::data() {
  inDataStage_ = true;
  int expected = 1;
  for (int attempt = 0; attempt < kAttempts && !lineDrained(link_.serial, line_); ++attempt) {
    if (silent()) return goSilent();
    Bytes packet;
    const int length = recordLength_ + kDataPacketOverhead;
    ReadOutcome outcome = readPacket(length, packet);
    if (outcome == ReadOutcome::EotFirst) {
      taken(packet, [] { return "EOT, the termination"; });
      answer(ACK);
      return true;
    }
    const CheckedDataPacket checked =
        checkDataPacket(packet, outcome == ReadOutcome::LengthReached, expected);
    const bool refused = checked.kind == DataPacketKind::Good && refuseThisTime();
    taken(packet, [&] {
      return receivedDataPacketText(packet, checked.kind, expected, packet.size() - readFrom_,
                                    length - readFrom_, outcome, kReadSeconds) +
             (refused ? ", refused as asked" : "");
    });
    if (checked.kind == DataPacketKind::Repeat) {
      ++stats_.retries;  // the computer did not hear the ACK of this one
      ++stats_.dataStageRetries;
      answer(ACK);
      continue;
    }
    if (checked.kind != DataPacketKind::Good || refused) {
      answer(NAK);
      continue;
    }
    if (!store(checked.record)) return false;
    answer(ACK);
    ++stats_.records;
    stats_.recordBytes += recordLength_;
    expected = nextPacketNumber(expected);
    attempt = -1;  // ten attempts in a row, counted afresh after every good record
  }
  return false;
}

bool ReceiveSession::silent() const {
  return plan_.silentAfter >= 0 && answers_ >= plan_.silentAfter;
}

bool ReceiveSession::goSilent() {
  lingerOnLine(link_, line_, [this] { discardWhatCame(link_.serial); });
  return fail("went silent after " + std::to_string(answers_) + " packets, as asked");
}

void ReceiveSession::answer(int reply) {
  if (silent()) return;
  ++answers_;
  if (reply == NAK) {
    ++stats_.retries;
    if (inDataStage_) ++stats_.dataStageRetries;
  }
  if (!plan_.answerAtOnce) traceStray(link_, discardWhatCame(link_.serial), "discarded");
  send(reply);
  // The cable goes once this answer is on it.
  if (answers_ == plan_.replugAfter) line_.unplugOnceSent(plan_.replugGap);
}

void ReceiveSession::send(int control) {
  line_.send(Bytes(1, static_cast<char>(control)));
  if (link_.trace.on()) {
    const char sent = static_cast<char>(control);
    link_.trace.bytes(LineDirection::Sent, std::string_view(&sent, 1), controlByteName(control));
  }
}

bool ReceiveSession::refuseThisTime() {
  if (refusals_ < plan_.nakFirst) {
    ++refusals_;
    return true;
  }
  refusals_ = 0;
  return false;
}

bool ReceiveSession::createFile(std::string_view nameField) {
  std::string name = receivedFileName(nameField);
  if (name.empty()) return fail("the computer announced an empty file name");
  path_ = plan_.dir + "/" + name;
  std::string error;
  file_ = link_.files.create(path_, error);
  if (!file_) return fail(error);
  return true;
}

bool ReceiveSession::store(std::string_view record) {
  Bytes line(record);
  line += "\r\n";
  if (!file_->append(line)) return fail(file_->error());
  return true;
}

bool ReceiveSession::finish() {
  if (!file_->sync() || !file_->close()) return fail(file_->error());
  return true;
}

bool ReceiveSession::fail(std::string why) {
  stats_.ended = SteadyClock::now();
  failure_ = std::move(why);
  if (lineDrained(link_.serial, line_)) failure_ += "; the computer closed the line";
  if (file_) file_->close();
  return false;
}

}  // namespace paxlnk
