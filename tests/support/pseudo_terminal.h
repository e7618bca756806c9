#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace paxlnk::testing {

// A pseudo-terminal opened for a test: the master with `masterFlags` (O_NONBLOCK, O_CLOEXEC as
// the test needs), the slave's path, and the slave itself opened too when `openSlave` is
// true. Both are closed at the end. Throws std::runtime_error when the machine gives none.
// Header only, so that the tests of every area can have one, those that run the programs too.
class PseudoTerminal {
 public:
  explicit PseudoTerminal(int masterFlags = O_CLOEXEC, bool openSlave = false)
      : master_(::posix_openpt(O_RDWR | O_NOCTTY | masterFlags)) {
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      close(master_);
      throw std::runtime_error("no pseudo-terminal");
    }
    slavePath_ = ::ptsname(master_);
    if (!openSlave) return;
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
      close(master_);
      throw std::runtime_error("cannot open the pseudo-terminal's slave " + slavePath_);
    }
  }
  ~PseudoTerminal() {
    close(slave_);
    close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  // -1 unless the slave was opened.
  int slave() const { return slave_; }
  const std::string& slavePath() const { return slavePath_; }
  // The far end of the line goes: the slave side sees a hang-up.
  void closeMaster() { close(master_); }

 private:
  static void close(int& fd) {
    if (fd >= 0) ::close(std::exchange(fd, -1));
  }

  int master_;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace paxlnk::testing
