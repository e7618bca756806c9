/*
 * Gives each case its own directory and runs the two real programs in it, joined by a symlink to a
 * pseudo-terminal. A local transfer calls startTerminal first, since paxterm makes the link that
 * paxlnk opens. Both programs print to files there, which the checks and the failure report read
 * back. The free functions make the test records, the file expected from them, and the figures
 * read from a summary line.
 */
#include "e2e/link_fixture.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace paxlnk::e2e {

void LinkFixture::SetUp() {
  ::signal(SIGPIPE, SIG_IGN);  // typing to a paxlnk that has already ended
  scratch_ = std::make_unique<testing::TempDirectory>("e2e");
  dir_ = scratch_->path();
  std::filesystem::create_directory(dir_ + "/computer");
  std::filesystem::create_directory(dir_ + "/terminal");
  // Only the path is set here; the link itself appears once paxterm runs.
  link_ = dir_ + "/COM1";
}

void LinkFixture::TearDown() {
  // Printed before scratch_ is released, because the text comes from files in that directory.
  if (HasFailure()) std::cerr << diagnostics();
  scratch_.reset();
}

std::unique_ptr<ChildProcess> LinkFixture::startTerminal(const std::vector<std::string>& args) {
  Spawn spawn;
  spawn.argv = {PAXTERM_BINARY};
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.argv.insert(spawn.argv.end(), {"--pty", link_});
  spawn.cwd = dir_ + "/terminal";
  spawn.stdoutPath = dir_ + "/paxterm.out";
  spawn.stderrPath = dir_ + "/paxterm.err";
  spawn.endSignal = SIGTERM;  // it removes its link
  auto terminal = std::make_unique<ChildProcess>(spawn);
  struct stat status {};
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  // lstat looks at the link itself, not its target. The wait also ends early when paxterm exits,
  // and the check below then fails without ending the test.
  while (::lstat(link_.c_str(), &status) != 0 && terminal->running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    terminal->wait(0ms);
  }
  EXPECT_EQ(::lstat(link_.c_str(), &status), 0) << "paxterm made no link";
  return terminal;
}

std::unique_ptr<ChildProcess> LinkFixture::startComputer(
    const std::vector<std::string>& args, bool stdinPipe,
    const std::vector<std::pair<std::string, std::string>>& env) {
  Spawn spawn;
  spawn.argv = {PAXLNK_BINARY};
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.cwd = dir_ + "/computer";
  spawn.env = {{"PAXLNK_COM1", link_}};
  // The caller's entries follow the default, so a PAXLNK_COM1 of its own stands later in the list.
  spawn.env.insert(spawn.env.end(), env.begin(), env.end());
  spawn.stdoutPath = dir_ + "/paxlnk.out";
  spawn.stderrPath = dir_ + "/paxlnk.err";
  spawn.stdinPipe = stdinPipe;
  return std::make_unique<ChildProcess>(spawn);
}

int LinkFixture::exitStatus(ChildProcess& process, std::chrono::milliseconds limit,
                            const char* who) {
  std::optional<int> status = process.wait(limit);
  EXPECT_TRUE(status.has_value()) << who << " still running after " << limit.count() << " ms";
  // -1 matches no real exit status, so a caller's comparison with an expected status fails as
  // well.
  return status.value_or(-1);
}

std::string LinkFixture::diagnostics() const {
  std::ostringstream out;
  for (const char* name : {"paxlnk.out", "paxlnk.err", "paxterm.out", "paxterm.err"}) {
    out << "---- " << name << "\n" << contentOf(dir_ + "/" + name) << "\n";
  }
  return out.str();
}

// A file that does not exist reads as empty, so a test may poll for one that has yet to be made.
std::string LinkFixture::contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void LinkFixture::writeFile(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of the statement, so the content is written out before
  // a program is started on it.
  std::ofstream(path, std::ios::binary) << content;
}

// The byte counter runs on across records: with length 20 and 10 excluded, the first record holds
// 0 to 9 and 11 to 20, and the second starts at 21. Every value appears only if count times length
// is large enough to go round all 256.
std::vector<std::string> recordsOfEveryByte(int count, int length, int excluded) {
  std::vector<std::string> records;
  int next = 0;
  for (int r = 0; r < count; ++r) {
    std::string record;
    while (static_cast<int>(record.size()) < length) {
      int byte = next++ % 256;
      if (byte == excluded) continue;
      if (byte == '\n' && !record.empty() && record.back() == '\r') continue;
      record.push_back(static_cast<char>(byte));
    }
    // A record ending in CR would make CR LF with the line end after it.
    if (!record.empty() && record.back() == '\r') record.back() = 'r';
    records.push_back(record);
  }
  return records;
}

std::string asStoredFile(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& record : records) file += record + "\r\n";
  return file;
}

long summaryNumber(const std::string& summary, const std::string& unit) {
  std::smatch match;
  // `unit` goes into the pattern unescaped, so it must be a plain word. The first match counts:
  // "300 records, 2 retries" gives 2 for "retries".
  if (!std::regex_search(summary, match, std::regex("(\\d+) " + unit))) return -1;
  return std::stol(match[1]);
}

}  // namespace paxlnk::e2e
