#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/link.h"
#include "protocol/record_cutter.h"
#include "protocol/transfer_outcome.h"
#include "serial/line_rules.h"

namespace paxlnk {

// The longest record whose data packet (record + 5 bytes) fits the 4096-byte transmit queue.
inline constexpr long kMaxTransmitRecordLength = 4091;

// The name the sizing packet announces for the file at `path`: its base name, the part after
// the last '/' (the receiving side keeps only that much of a name), without trailing blanks
// (the name field never carries them).
std::string announcedName(std::string_view path);
// Whether that name fits the sizing packet's name field whole: one that does not is refused
// before anything is sent, rather than cut.
bool announcedNameFits(std::string_view path);

struct TransmitState {
  std::string fileName;  // as typed
  long recordLength = 0;
  int packetNumber = 1;
  long recordsToGo = 0;
  long recordsAnnounced = 0;  // the record count of the sizing packet
  LineEnds lineEnds = LineEnds::CrLf;
  TransferOutcome outcome;      // its records: the data packets acknowledged
  PaceEvidence pace;            // what the terminal's answers have shown of the line's pace
  AnswerPromptness promptness;  // and of how soon it answers
};

// The computer sends a local text file to the terminal: handshake, sizing packet, one data
// packet per line, termination.
class TransmitTransfer {
 public:
  explicit TransmitTransfer(Link& link) : link_(link) {}

  // `lineLength` and `recordCount` as typed (shown on the screen as typed, truncated toward
  // zero for use). Empty when the port gave no speed for the screen; otherwise true when all
  // four stages succeeded.
  std::optional<bool> PIT_TRAN(int port, const std::string& fileName, double lineLength,
                               double recordCount);
  // The sizing, data and termination stages, for a terminal whose NAK has come already (a
  // station answering the call of a terminal set to receive). As in PIT_TRAN, the file is
  // opened and its line ends learnt first: a file that cannot be sent puts nothing on the
  // line. True when all three stages succeeded.
  bool transmitAfterHandshake(int port, const std::string& fileName, long lineLength,
                              long recordCount);
  // Handshake: empties the queues, pauses a second, then waits for the terminal's NAK.
  bool T_HANDSHAK(int port);
  // Sizing packet: announces the file's name (announcedName), record length and count, sent
  // until ACK.
  bool T_SIZEPACK(int port, const std::string& fileName, long lineLength, long recordCount);
  // Data stage: one data packet per line of the file, each sent until ACK.
  bool T_TRANSMIT(int port);
  // Termination: four EOTs, sent until ACK.
  bool T_TERMINAT(int port);

  const TransmitState& state() const { return state_; }

 private:
  // Opens the file and learns how its lines end, before anything goes on the line. False
  // when it cannot be sent (the reason logged) or Esc was pressed meanwhile.
  bool prepareFile(const std::string& fileName);
  // The stages after the handshake, on the prepared file.
  bool sendFile(int port, const std::string& fileName, long recordLength, long recordCount);
  // The stage failed: its status shown, and why kept in the outcome. Always false.
  bool failed(const char* status);

  Link& link_;
  TransmitState state_;
  std::unique_ptr<ReadableFile> file_;
};

}  // namespace paxlnk
