/*
 * Puts a ser2net server between the station's COM1 and terminal 1's link, and reads back what the
 * station logged about that port. A test calls serveCradle before startStationThroughServer, since
 * the port word is taken from server_; awaitPortEvents then polls the log through portEvents.
 */
#include "e2e/station_network_fixture.h"

#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

namespace paxlnk::e2e {

void StationNetworkTest::SetUp() {
  StationFixture::SetUp();
  if (testing::Ser2netServer::program().empty()) {
    GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)";
  }
}

void StationNetworkTest::TearDown() {
  // server_ is still empty when SetUp skipped the test, as TearDown runs even then.
  if (HasFailure() && server_) std::cerr << "---- ser2net\n" << server_->log() << "\n";
  StationFixture::TearDown();
}

void StationNetworkTest::serveCradle(Accepter accepter) {
  server_.emplace(accepter, link(1));
}

std::unique_ptr<ChildProcess> StationNetworkTest::startStationThroughServer(
    const std::vector<std::string>& words) {
  return startStation(words, 0, {{"PAXLNK_COM1", portWord()}});
}

void StationNetworkTest::putTerminalFile(const std::string& name,
                                         const std::vector<std::string>& lines) {
  std::filesystem::create_directories(dir_ + "/terminal1");
  writeFile(terminalPath(1, name), linesFile(lines));
}

std::vector<std::string> StationNetworkTest::portEvents() const {
  std::vector<std::string> events;
  for (const std::string& line : logLines("^\\S+ COM1 ")) {
    std::istringstream words(line);
    std::string time, port, event;
    // From "TIME COM1 gone ADDRESS: cause" this takes "gone".
    words >> time >> port >> event;
    if (event != "notice") events.push_back(event);  // advice about the line, told once
  }
  return events;
}

void StationNetworkTest::awaitPortEvents(std::size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Running out of time is no failure here: the caller's own check of portEvents shows which event
  // is missing.
  while (portEvents().size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace paxlnk::e2e
