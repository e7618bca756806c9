/*
 * Gives each station test a fresh folder under /tmp, runs the station and its simulated terminals
 * there as child processes, and reads back what they leave. Port numbers tie the two sides
 * together: a terminal is told to make the link for its port, and the station gets the same link
 * through a PAXLNK_COM variable. Tests then poll the station's log or wait for an exit status.
 * Child output goes to files in the folder, which are printed if the test has failed and then
 * deleted with everything else.
 */
#include "e2e/station_fixture.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

namespace paxlnk::e2e {

// With SIGPIPE ignored, a write to a pipe whose reader has gone fails with an error instead of
// killing the test program.
void StationFixture::SetUp() {
  ::signal(SIGPIPE, SIG_IGN);
  // A writable array, because mkdtemp puts the name it chose in place of the X's.
  char pattern[] = "/tmp/paxlnk-station-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  dir_ = pattern;
  std::filesystem::create_directory(dir_ + "/station");
}

void StationFixture::TearDown() {
  // Must come before the removal: the diagnostics are read from the files in dir_.
  if (HasFailure()) std::cerr << diagnostics();
  std::filesystem::remove_all(dir_);
}

std::string StationFixture::terminalPath(int port, const std::string& name) const {
  return dir_ + "/terminal" + std::to_string(port) + "/" + name;
}

std::unique_ptr<ChildProcess> StationFixture::startTerminal(int port,
                                                            const std::vector<std::string>& args) {
  const std::string number = std::to_string(port);
  std::filesystem::create_directories(dir_ + "/terminal" + number);
  Spawn spawn;
  spawn.argv = {PAXTERM_BINARY};
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.argv.insert(spawn.argv.end(), {"--pty", link(port)});
  spawn.cwd = dir_ + "/terminal" + number;
  spawn.stdoutPath = dir_ + "/terminal" + number + ".out";
  spawn.stderrPath = dir_ + "/terminal" + number + ".err";
  spawn.endSignal = SIGTERM;  // it removes its link
  auto terminal = std::make_unique<ChildProcess>(spawn);
  struct stat status {};
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  // Waits for the link itself, so that a station started next finds it. lstat does not follow the
  // link, and a terminal that exits early ends the wait before the limit.
  while (::lstat(link(port).c_str(), &status) != 0 && terminal->running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    terminal->wait(0ms);
  }
  EXPECT_EQ(::lstat(link(port).c_str(), &status), 0) << "paxterm made no link for COM" << port;
  return terminal;
}

std::vector<std::pair<std::string, std::string>> StationFixture::portMapping(int ports) const {
  std::vector<std::pair<std::string, std::string>> mapping;
  for (int port = 1; port <= ports; ++port) {
    mapping.emplace_back("PAXLNK_COM" + std::to_string(port), link(port));
  }
  return mapping;
}

std::unique_ptr<ChildProcess> StationFixture::startStation(
    const std::vector<std::string>& words, int ports,
    const std::vector<std::pair<std::string, std::string>>& env,
    const std::vector<std::string>& launcher) {
  Spawn spawn;
  spawn.argv = launcher;
  // The launcher's words come first, so a wrapper program can start the station; with none, the
  // station's binary is itself argv[0].
  spawn.argv.insert(spawn.argv.end(), {PAXLNK_BINARY, "STATION"});
  spawn.argv.insert(spawn.argv.end(), words.begin(), words.end());
  spawn.cwd = dir_ + "/station";
  spawn.env = portMapping(ports);
  spawn.env.insert(spawn.env.end(), env.begin(), env.end());
  spawn.stdoutPath = dir_ + "/station.out";
  spawn.stderrPath = dir_ + "/station.err";
  return std::make_unique<ChildProcess>(spawn);
}

std::vector<std::string> StationFixture::logLines(const std::string& pattern) const {
  const std::regex wanted(pattern);
  std::vector<std::string> lines;
  std::istringstream in(log());
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, wanted)) lines.push_back(line);
  }
  return lines;
}

// Rereads the whole log on each pass, so a line written before the call satisfies it at once. A
// timeout is recorded as a failure, but the test goes on unless the caller checks the result.
bool StationFixture::awaitLogLine(const std::string& pattern, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (logLines(pattern).empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no log line like /" << pattern << "/ within " << limit.count() << " ms";
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

int StationFixture::exitStatus(ChildProcess& process, std::chrono::milliseconds limit,
                               const char* who) {
  std::optional<int> status = process.wait(limit);
  EXPECT_TRUE(status.has_value()) << who << " still running after " << limit.count() << " ms";
  // -1 stands for a process still running, and cannot equal an exit status, which is 0 to 255.
  return status.value_or(-1);
}

std::string StationFixture::diagnostics() const {
  std::ostringstream out;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename();
    // Only the top level is listed, so the log is added separately below.
    if (!entry.is_regular_file() || (!name.ends_with(".out") && !name.ends_with(".err"))) continue;
    out << "---- " << name << "\n" << contentOf(entry.path()) << "\n";
  }
  out << "---- station.jsonl\n" << contentOf(stationPath("station.jsonl")) << "\n";
  return out.str();
}

// A file that cannot be opened reads as an empty string, just like an empty one.
std::string StationFixture::contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void StationFixture::writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> StationFixture::filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename());
  }
  // Directory order is unspecified; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> textLines(int count, int length, int seed) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line = std::to_string(seed) + ":" + std::to_string(i) + " ";
    while (static_cast<int>(line.size()) < length) {
      line.push_back(static_cast<char>('A' + (i * 7 + seed + static_cast<int>(line.size())) % 26));
    }
    // Cuts a prefix longer than the length: "1:10 " at length 4 becomes "1:10".
    line.resize(static_cast<std::size_t>(length));
    lines.push_back(line);
  }
  return lines;
}

std::string linesFile(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) file += line + "\n";
  return file;
}

// Each line grows by two bytes: 30 lines of 20 characters make 660 bytes.
std::string storedFile(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

}  // namespace paxlnk::e2e
