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
  SteadyClock::time_point started{};
  SteadyClock::time_point ended{};
  // From the sizing packet's first byte on the line to the end of the last ACK (the
  // handshake and the computer's start left out); empty when the transfer did not complete.
  std::optional<double> transferSeconds;
};

// The nearest-rank percentile (0 < p <= 1) of the samples; 0 when there are none.
double percentile(std::vector<double> samples, double p);

// "paxterm: send completed: 3 records, 240 bytes, 0 retries, 0.52 s, computer turnaround
// median 0.061 ms, p99 0.140 ms (4 samples), transfer 0.0214 s"; a failed run names what
// failed instead.
std::string summaryLine(std::string_view role, bool completed, std::string_view failure,
                        const TransferStats& stats, const std::vector<double>& turnarounds);

}  // namespace paxlnk
