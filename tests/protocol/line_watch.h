#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "line_bytes.h"
#include "protocol/control_bytes.h"
#include "support/virtual_rig.h"

namespace paxlnk::testing {

// Watches a rig at every serial service call: the status texts shown, in order, and each
// ACK or NAK the program queued with the status text showing at that moment (so the order of
// a reply and its status text can be told apart) and the time.
class LineWatch {
 public:
  struct Reply {
    int byte;
    std::string status;
    sim::Micros time;
    int syncsBefore;              // of the received file
    std::size_t fileStepsBefore;  // entries in the file system's journal
    bool operator==(const Reply& other) const {
      return byte == other.byte && status == other.status;
    }
  };

  explicit LineWatch(sim::VirtualRig& rig) : rig_(rig) {
    rig.serial.setServiceHook([this](std::string_view operation, long value) {
      note();
      if (operation == "SWTXCHAR" && (value == ACK || value == NAK)) {
        replies_.push_back({static_cast<int>(value), rig_.status(), rig_.clock.now(),
                            rig_.files.syncs(), rig_.files.journal().size()});
      }
    });
  }
  ~LineWatch() { rig_.serial.setServiceHook(nullptr); }

  const std::vector<Reply>& replies() const { return replies_; }
  // The status texts seen, with the one showing now last.
  std::vector<std::string> statuses() {
    note();
    return statuses_;
  }

 private:
  void note() {
    std::string status = rig_.status();
    if (!status.empty() && (statuses_.empty() || statuses_.back() != status)) {
      statuses_.push_back(std::move(status));
    }
  }

  sim::VirtualRig& rig_;
  std::vector<Reply> replies_;
  std::vector<std::string> statuses_;
};

inline void PrintTo(const LineWatch::Reply& reply, std::ostream* out) {
  *out << (reply.byte == ACK ? "ACK" : "NAK") << " with \"" << reply.status << "\"";
}

inline LineWatch::Reply ack(std::string status) {
  return {ACK, std::move(status), 0, 0, 0};
}
inline LineWatch::Reply nak(std::string status) {
  return {NAK, std::move(status), 0, 0, 0};
}

}  // namespace paxlnk::testing
