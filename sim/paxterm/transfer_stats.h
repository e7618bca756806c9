#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/paxterm/wait_events.h"

namespace paxlnk {

// What one run of the terminal did, for its summary line.
struct TransferStats {
  long records = 0;      // records acknowledged by the computer (send) or stored (receive)
  long recordBytes = 0;  // the bytes of those records
  long retries = 0;      // send: packets sent again; receive: NAKs sent and repeats received
  // Those of the data stage (the data packets; for a send its EOT too): what PAXLNK's panel
  // counts as its Retries, which leaves the sizing packet's out.
  long dataStageRetries = 0;
  SteadyClock::time_point started{};
  SteadyClock::time_point ended{};
  // From the sizing packet's first byte on the line to the end of the last ACK (the
  // handshake and the computer's start left out); empty when the transfer did not complete.
  std::optional<double> transferSeconds;
};

// The nearest-rank percentile (0 < p <= 1) of the samples; 0 when there are none.
double percentile(std::vector<double> samples, double p);

// The summary at the end of a run, in lines that fit 80 columns (no line end after the last):
//   paxterm: receive completed
//     300 records, 11100 bytes, 0 retries, 8.02 s, transfer 7.882 s
//     computer turnaround median 0.061 ms, p99 0.140 ms (301 samples)
//     0 of the retries in the data stage (PAXLNK's panel counts those)
//     file back/STOCK.TXT
// A failed run says "failed: " and what failed; the transfer's time on the line is there
// when it completed, the file when a receive stored one.
std::string summaryText(std::string_view role, bool completed, std::string_view failure,
                        const TransferStats& stats, const std::vector<double>& turnarounds,
                        std::string_view storedPath = {});

}  // namespace paxlnk
