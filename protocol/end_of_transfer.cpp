#include "protocol/end_of_transfer.h"

#include <algorithm>

#include "base/monotonic_time.h"
#include "base/pc_ticks.h"
#include "protocol/control_bytes.h"
#include "protocol/countdown.h"
#include "protocol/trace_descriptions.h"

namespace paxlnk {
namespace {

constexpr std::int64_t kBytesToWaitFor = 3;

// The ticks to count down so that at least a tick and at least three byte times at the speed
// and format in force pass: the countdown's first tick may be partial, so one more than the
// whole ticks needed.
long quietTicksNeeded(const std::optional<LineTiming>& timing) {
  const std::int64_t byteTime = timing ? timing->byteNanoseconds : 0;
  const long byteTicks = ticksCovering(kBytesToWaitFor * byteTime, kNanosecondsPerSecond);
  return std::max(1L, byteTicks) + 1;
}

}  // namespace

bool isEndOfTransfer(Link& link, int port) {
  SerialServices& serial = link.serial;
  Countdown countdown(serial, kReadTimerSlot, quietTicksNeeded(serial.lineTiming(port)));
  while (countdown.ticksLeft() > 0) {
    if (serial.SWGRXCOUNT(port).value_or(0) > 0) {
      const int byte = serial.SWRXCHAR(port).value_or(SWCQUEUEISEMPTY);
      if (byte >= 0) {
        const char taken = static_cast<char>(byte);
        traceBytes(link.trace, LineDirection::Received, std::string_view(&taken, 1), [&] {
          return byte == EOT ? std::string("EOT") : "stray byte behind the EOT: line noise";
        });
      }
      if (byte >= 0 && byte != EOT) return false;
      continue;
    }
    idle(link, port);
  }
  return true;
}

}  // namespace paxlnk
