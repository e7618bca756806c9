// A station whose first port's work ignores the stop: it serves nothing and sleeps out
// kIgnoredFor whatever is asked. Run as a launcher of paxlnk (`stuck_port_station PAXLNK
// STATION ...`): it takes the place of the program it is handed and runs the station itself.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/signals.h"
#include "app/station_run.h"
#include "base/monotonic_time.h"

namespace {

constexpr std::chrono::seconds kIgnoredFor{60};

}  // namespace

int main(int argc, char** argv) {
  using namespace paxlnk;
  if (argc < 3) {
    std::cerr << "usage: stuck_port_station PAXLNK STATION WORD...\n";
    return 64;
  }
  const std::vector<std::string> words(argv + 2, argv + argc);
  const auto ports = stationCommand(words);
  if (!ports) {
    std::cerr << "stuck_port_station: not a station's command line\n";
    return 64;
  }
  installStopHandlers();
  wakeOnTime();
  return runStation(*ports, [](std::size_t row, const std::function<void()>& work) {
    if (row != 0) return work();
    const auto until = std::chrono::steady_clock::now() + kIgnoredFor;
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a signal's EINTR resumes
    }
  });
}
