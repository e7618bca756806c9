#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "support/temp_directory.h"

namespace paxlnk::e2e {

using namespace std::chrono_literals;

// One end-to-end case: a scratch directory with the computer's working directory
// (computer/), the terminal's (terminal/), and the symlink COM1 through which build/paxlnk
// (PAXLNK_COM1) reaches the pseudo-terminal that build/paxterm creates. Each case has its
// own, so that cases run side by side.
class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts paxterm on the pseudo-terminal (arguments before --pty) and waits until the
  // symlink is there for PAXLNK to open.
  std::unique_ptr<ChildProcess> startTerminal(const std::vector<std::string>& args);
  // Starts paxlnk in computer/ with PAXLNK_COM1 pointing at the symlink, and `env` besides.
  std::unique_ptr<ChildProcess> startComputer(
      const std::vector<std::string>& args, bool stdinPipe = false,
      const std::vector<std::pair<std::string, std::string>>& env = {});
  // The exit status, or a test failure (and -1) when the program has not ended in time.
  int exitStatus(ChildProcess& process, std::chrono::milliseconds limit, const char* who);

  std::string computerPath(const std::string& name) const { return dir_ + "/computer/" + name; }
  std::string terminalPath(const std::string& name) const { return dir_ + "/terminal/" + name; }
  // What the programs printed: paxlnk's final screen (as text, its stdout being a file),
  // paxterm's summary line, paxlnk's stderr.
  std::string computerScreen() const { return contentOf(dir_ + "/paxlnk.out"); }
  std::string terminalSummary() const { return contentOf(dir_ + "/paxterm.out"); }
  std::string computerErrors() const { return contentOf(dir_ + "/paxlnk.err"); }
  std::string diagnostics() const;

  static std::string contentOf(const std::string& path);
  static void writeFile(const std::string& path, const std::string& content);

  std::unique_ptr<testing::TempDirectory> scratch_;
  std::string dir_;
  std::string link_;
};

// `count` records of `length` bytes that together hold every byte value but `excluded`
// (-1: none), no record holding CR right before LF.
std::vector<std::string> recordsOfEveryByte(int count, int length, int excluded = -1);
// The records, each followed by CR LF: the file the receiving side stores.
std::string asStoredFile(const std::vector<std::string>& records);
// The number in the summary line's "N records" (-1 when there is none).
long summaryNumber(const std::string& summary, const std::string& unit);

}  // namespace paxlnk::e2e
