/*
 * Puts ser2net between the two programs: paxterm makes its pseudo-terminal, the server opens the
 * link's target, and paxlnk gets the server's address as COM1. The terminal side must therefore be
 * started before the computer side.
 */
#include "e2e/network_fixture.h"

#include <filesystem>
#include <iostream>
#include <regex>

namespace paxlnk::e2e {

void NetworkPortTest::SetUp() {
  LinkFixture::SetUp();
  // A skip here still leads to TearDown, with server_ empty.
  if (testing::Ser2netServer::program().empty()) {
    GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)";
  }
}

void NetworkPortTest::TearDown() {
  if (HasFailure() && server_) std::cerr << "---- ser2net\n" << server_->log() << "\n";
  LinkFixture::TearDown();
}

std::unique_ptr<ChildProcess> NetworkPortTest::startTerminalBehindServer(
    const std::vector<std::string>& args, Accepter accepter) {
  auto terminal = startTerminal(args);
  // startTerminal has already waited for the link, so its target can be read at once.
  std::error_code error;
  const std::filesystem::path slave = std::filesystem::read_symlink(link_, error);
  EXPECT_FALSE(error) << "paxterm's link: " << error.message();
  server_.emplace(accepter, slave.string());
  return terminal;
}

// server_ must hold a server by now, since its address is read without a check.
std::unique_ptr<ChildProcess> NetworkPortTest::startComputerThroughServer(
    const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env) {
  env.emplace_back("PAXLNK_COM1", server_->address().word());
  return startComputer(args, false, env);
}

long NetworkPortTest::ptySpeedSet() const {
  std::smatch match;
  const std::string errors = contentOf(dir_ + "/paxterm.err");
  if (!std::regex_search(errors, match, std::regex("the line's settings said (\\d+) bit/s"))) {
    return -1;
  }
  return std::stol(match[1]);
}

}  // namespace paxlnk::e2e
