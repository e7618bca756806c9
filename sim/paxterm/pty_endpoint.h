#pragma once

#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "sim/paxterm/line_endpoint.h"
#include "sim/paxterm/replugging.h"

namespace paxlnk {

// A pseudo-terminal whose slave side the computer opens through a symlink (for
// PAXLNK_COM1=LINK). The slave side is raw from the start, so that nothing the terminal sends
// before the computer has set up its port is echoed or interpreted. Unplugged, the master is
// closed (the computer's side hangs up) and the link removed; plugged in again, a new pair is
// made and the link points at its slave side.
class PtyEndpoint final : public LineEndpoint, public Replugging {
 public:
  // Creates the pair and points `linkPath` at the slave side; an old symlink there is
  // replaced, anything else there is refused. Empty, with the reason, on failure.
  static std::unique_ptr<PtyEndpoint> create(const std::string& linkPath, std::string& error);
  // Removes the symlink (when it still points at this slave side) and closes the master.
  ~PtyEndpoint() override;
  PtyEndpoint(const PtyEndpoint&) = delete;
  PtyEndpoint& operator=(const PtyEndpoint&) = delete;

  int fd() const override { return master_.get(); }
  // Waits, without limit, until something opens the slave side.
  bool awaitComputer(WaitMask mask, std::string& error) override;
  long speed() const override { return 0; }

  // Not the modelled --baud: paxterm never sets the pair's speed.
  long speedInSettings() const override;

  const std::string& slavePath() const { return slavePath_; }

  void unplug() override;
  bool plugIn(std::string& error) override;
  int openWatchFd() const override { return watch_.get(); }
  bool computerOpened() override;

 private:
  PtyEndpoint(UniqueFd master, UniqueFd watch, std::string slavePath, std::string linkPath)
      : master_(std::move(master)),
        watch_(std::move(watch)),
        slavePath_(std::move(slavePath)),
        linkPath_(std::move(linkPath)) {}
  // Takes the watch's events without waiting: true when one is the computer's open; false
  // with `error` set when the watch failed.
  bool openSeen(std::string& error);

  UniqueFd master_;
  UniqueFd watch_;  // inotify descriptor watching the slave side for opens
  std::string slavePath_;
  std::string linkPath_;
};

}  // namespace paxlnk
