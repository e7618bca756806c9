// Clients of a station's status server for the benchmark: N threads, each asking for
// /api/status R times a second on a keep-alive connection of its own (a new one whenever the
// server closed it), until SIGTERM or SIGINT; then one line of what they got:
//   requests 20000 answered 19990 failed 10 p50_ms 0.4 p99_ms 2.1 max_ms 12.0
//
//   status_poller PORT [CLIENTS] [PER_SECOND] [PATH]
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t stopAsked = 0;

void askStop(int) {
  stopAsked = 1;
}

struct Tally {
  std::mutex mutex;
  long requests = 0;
  long failed = 0;
  std::vector<double> milliseconds;  // of the answered ones
};

void poll(int port, double perSecond, const std::string& path, Tally& tally) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / perSecond));
  // The clients start spread over one period, not all at once.
  auto next = std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  period * (std::rand() % 1000) / 1000.0);
  std::vector<double> mine;
  long requests = 0, failed = 0;
  while (stopAsked == 0) {
    std::this_thread::sleep_until(next);
    next += period;
    const auto began = std::chrono::steady_clock::now();
    const httplib::Result result = client.Get(path.c_str());
    ++requests;
    if (result && result->status == 200) {
      mine.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
              .count());
    } else {
      ++failed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // behind: no burst to catch up
  }
  std::lock_guard<std::mutex> lock(tally.mutex);
  tally.requests += requests;
  tally.failed += failed;
  tally.milliseconds.insert(tally.milliseconds.end(), mine.begin(), mine.end());
}

double percentile(std::vector<double>& values, double share) {
  if (values.empty()) return 0;
  const std::size_t at = std::min(
      values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: status_poller PORT [CLIENTS] [PER_SECOND] [PATH]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int clients = argc > 2 ? std::atoi(argv[2]) : 200;
  const double perSecond = argc > 3 ? std::atof(argv[3]) : 10.0;
  const std::string path = argc > 4 ? argv[4] : "/api/status";
  struct sigaction action {};
  action.sa_handler = askStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  Tally tally;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] { poll(port, perSecond, path, tally); });
  }
  for (std::thread& thread : threads) thread.join();
  const double p50 = percentile(tally.milliseconds, 0.50);
  const double p99 = percentile(tally.milliseconds, 0.99);
  const double most = tally.milliseconds.empty()
                          ? 0
                          : *std::max_element(tally.milliseconds.begin(), tally.milliseconds.end());
  std::printf("requests %ld answered %ld failed %ld p50_ms %.2f p99_ms %.2f max_ms %.2f\n",
              tally.requests, tally.requests - tally.failed, tally.failed, p50, p99, most);
  return 0;
}
