/*
 * Builds the summary of a run from its counts and times, reducing the computer's turnaround
 * samples to a median and a 99th percentile.
 */
#include "sim/paxterm/transfer_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace paxlnk {

// Takes its own copy of the samples, as it sorts them. For three samples p = 0.5 gives ceil(1.5) =
// rank 2, and p = 0.99 gives ceil(2.97) = rank 3, the largest.
double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
  // Ranks count from 1. The clamp keeps a rank of 0 or one above the size from reaching outside
  // the vector.
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

std::string summaryText(std::string_view role, bool completed, std::string_view failure,
                        const TransferStats& stats, const std::vector<double>& turnarounds,
                        std::string_view storedPath) {
  const double seconds = std::chrono::duration<double>(stats.ended - stats.started).count();
  // Each later line brings its line end in front of it, so none follows the last. The role,
  // failure and path have no fixed length and stay out of the `numbers` buffer.
  std::string text = "paxterm: " + std::string(role) + " ";
  text += completed ? "completed" : "failed: " + std::string(failure);
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "\n  %ld records, %ld bytes, %ld retries, %.2f s",
                stats.records, stats.recordBytes, stats.retries, seconds);
  text += numbers;
  if (stats.transferSeconds) {
    std::snprintf(numbers, sizeof numbers, ", transfer %.3f s", *stats.transferSeconds);
    text += numbers;
  }
  std::snprintf(
      numbers, sizeof numbers, "\n  computer turnaround median %.3f ms, p99 %.3f ms (%zu samples)",
      percentile(turnarounds, 0.5) * 1e3, percentile(turnarounds, 0.99) * 1e3, turnarounds.size());
  text += numbers;
  // What the computer's panel shows as its Retries: the sizing packet's are not among them.
  text += "\n  " + std::to_string(stats.dataStageRetries) + " of the retries in the data stage" +
          " (PAXLNK's panel counts those)";
  if (!storedPath.empty()) text += "\n  file " + std::string(storedPath);
  return text;
}

}  // namespace paxlnk
