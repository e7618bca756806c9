#pragma once

// A line device driven in a test as the serial services drive one: look, and when nothing is
// there, wait until something is or a deadline passes.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "base/monotonic_time.h"
#include "serial/line_device.h"
#include "support/telnet_bytes.h"

namespace paxlnk::testing {

// The real LineClock's time: CLOCK_MONOTONIC in nanoseconds from its zero.
inline std::int64_t lineClockNow() {
  return nanosecondsBetween(timespec{}, monotonicNow());
}
inline std::int64_t lineClockIn(std::chrono::nanoseconds after) {
  return lineClockNow() + after.count();
}

struct LineReading {
  Octets data;
  std::size_t inputWakeUps = 0;       // waits that ended with input
  std::optional<TransferResult> end;  // the read that found the line failed
};

// Reads until `count` bytes came, the line failed, or `timeout` passed.
inline LineReading readFromLine(LineDevice& line, std::size_t count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
  LineReading reading;
  const std::int64_t until = lineClockIn(timeout);
  std::uint8_t room[4096];
  for (;;) {
    for (;;) {
      const TransferResult got = line.read(room);
      if (got.count > 0) {
        reading.data.insert(reading.data.end(), room, room + got.count);
        continue;
      }
      if (got.error != EAGAIN) reading.end = got;
      break;
    }
    if (reading.data.size() >= count || reading.end || lineClockNow() >= until) return reading;
    if (line.wait(-1, false, until).input) ++reading.inputWakeUps;
  }
}

// Hands all of `bytes` to the line, waiting for room when it has none; false when `timeout`
// passed first or the line failed.
inline bool writeToLine(LineDevice& line, const Octets& bytes,
                        std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
  const std::int64_t until = lineClockIn(timeout);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const TransferResult put = line.write(std::span(bytes).subspan(done));
    done += put.count;
    if (put.count > 0) continue;
    if (put.error != EAGAIN || lineClockNow() >= until) return false;
    line.wait(-1, true, until);
  }
  return true;
}

}  // namespace paxlnk::testing
