#include "sim/paxterm/transfer_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace paxlnk {

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

std::string summaryLine(std::string_view role, bool completed, std::string_view failure,
                        const TransferStats& stats, const std::vector<double>& turnarounds) {
  double seconds = std::chrono::duration<double>(stats.ended - stats.started).count();
  std::string outcome = completed ? "completed" : "failed (" + std::string(failure) + ")";
  char numbers[256];
  std::snprintf(numbers, sizeof numbers,
                "%ld records, %ld bytes, %ld retries, %.2f s, computer turnaround median "
                "%.3f ms, p99 %.3f ms (%zu samples)",
                stats.records, stats.recordBytes, stats.retries, seconds,
                percentile(turnarounds, 0.5) * 1e3, percentile(turnarounds, 0.99) * 1e3,
                turnarounds.size());
  std::string line = "paxterm: " + std::string(role) + " " + outcome + ": " + numbers;
  if (stats.transferSeconds) {
    std::snprintf(numbers, sizeof numbers, ", transfer %.4f s", *stats.transferSeconds);
    line += numbers;
  }
  return line;
}

}  // namespace paxlnk
