#pragma once

#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "sim/paxterm/line_endpoint.h"

namespace paxlnk {

// A pseudo-terminal whose slave side the computer opens through a symlink (for
// PAXLNK_COM1=LINK). The slave side is raw from the start, so that nothing the terminal sends
// before the computer has set up its port is echoed or interpreted.
class PtyEndpoint final : public LineEndpoint {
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

 private:
  PtyEndpoint(UniqueFd master, UniqueFd watch, std::string slavePath, std::string linkPath)
      : master_(std::move(master)),
        watch_(std::move(watch)),
        slavePath_(std::move(slavePath)),
        linkPath_(std::move(linkPath)) {}

  UniqueFd master_;
  UniqueFd watch_;  // inotify descriptor watching the slave side for opens
  std::string slavePath_;
  std::string linkPath_;
};

}  // namespace paxlnk
