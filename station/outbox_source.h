#pragma once

#include <string>

#include "station/utc_time.h"

namespace paxlnk {

struct OutboxFile;
struct OutboxPick;

// Where a calling terminal's files come from: the station's outbox/ folder, and beside it the
// site's store. A port's worker claims a file, sends it, and then marks it sent or failed, or
// gives it back when the station stops; what each step means is the source's (Outbox).
class OutboxSource {
 public:
  virtual ~OutboxSource() = default;

  virtual OutboxPick claimNext(const std::string& port, WallTime now) = 0;
  virtual bool markSent(const OutboxFile& file, WallTime when, std::string& placed,
                        std::string& error) = 0;
  struct FailureOutcome {
    int failures = 0;       // of this file, this one included
    bool setAside = false;  // it will not be offered again
    std::string path;       // where it is now
    std::string error;      // what could not be done
  };
  // `cause`: why the sending failed, as the log tells it.
  virtual FailureOutcome markFailed(const OutboxFile& file, WallTime when,
                                    const std::string& cause) = 0;
  virtual bool giveBack(const OutboxFile& file, std::string& error) = 0;
};

}  // namespace paxlnk
