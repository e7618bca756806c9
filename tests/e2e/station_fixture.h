#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/child_process.h"

namespace paxlnk::e2e {

using namespace std::chrono_literals;

// One end-to-end case of a station: a scratch directory with the station's working directory
// (station/), a directory per terminal (terminal<N>/), and the symlink COM<N> through which
// build/paxlnk (PAXLNK_COM<N>) reaches the pseudo-terminal a build/paxterm creates for port N.
// Each case has its own, so that cases run side by side.
class StationFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string link(int port) const { return dir_ + "/COM" + std::to_string(port); }
  std::string stationPath(const std::string& name) const { return dir_ + "/station/" + name; }
  std::string terminalPath(int port, const std::string& name) const;

  // Starts paxterm for port `port` (arguments before --pty), in terminal<port>/, and waits
  // until its link is there. Its summary goes to terminal<port>.out.
  std::unique_ptr<ChildProcess> startTerminal(int port, const std::vector<std::string>& args);
  // Starts `paxlnk STATION` with `words` in station/, every port from 1 to `ports` mapped to
  // its link, and `env` besides; stdout (the log lines) to station.out.
  // A `launcher` (such as kAsNobody) runs it through that command.
  std::unique_ptr<ChildProcess> startStation(
      const std::vector<std::string>& words, int ports,
      const std::vector<std::pair<std::string, std::string>>& env = {},
      const std::vector<std::string>& launcher = {});
  // The environment that maps ports 1 to `ports` to their links.
  std::vector<std::pair<std::string, std::string>> portMapping(int ports) const;

  // Waits until the station's log holds a line that matches `pattern` (ECMAScript, searched
  // in each line); false, with the log in the failure, when none has come within `limit`.
  bool awaitLogLine(const std::string& pattern, std::chrono::milliseconds limit);
  // The log's lines that match `pattern`.
  std::vector<std::string> logLines(const std::string& pattern) const;
  std::string log() const { return contentOf(dir_ + "/station.out"); }
  std::string stationErrors() const { return contentOf(dir_ + "/station.err"); }
  // The exit status, or a test failure (and -1) when the program has not ended in time.
  int exitStatus(ChildProcess& process, std::chrono::milliseconds limit, const char* who);
  std::string diagnostics() const;

  static std::string contentOf(const std::string& path);
  static void writeFile(const std::string& path, const std::string& content);
  // The files of `folder`, by name (no folders), sorted.
  static std::vector<std::string> filesIn(const std::string& folder);

  std::string dir_;
};

// Runs a program as an ordinary user, for whom a device's permissions count (tests run as root).
inline const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=nobody",
                                                   "--regid=nogroup", "--clear-groups"};

// `count` lines of `length` printable bytes, different from line to line (`seed` apart), and
// the file a receiver stores of them (each line and CR LF).
std::vector<std::string> textLines(int count, int length, int seed);
std::string linesFile(const std::vector<std::string>& lines);
std::string storedFile(const std::vector<std::string>& lines);

}  // namespace paxlnk::e2e
