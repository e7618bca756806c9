#pragma once

#include <string>

namespace paxlnk {

// A USB adapter that still holds received bytes back for more than 1 ms.
struct SlowAdapter {
  std::string device;  // "/dev/ttyUSB0"
  std::string driver;  // "ftdi_sio"; empty when not known
  int latencyTimerMs = 0;
};

// One line for the user at exit: what the adapter's latency timer cost over `answers` answers
// from the far side, and the udev rule that sets it to 1 ms.
std::string latencyAdvice(const SlowAdapter& adapter, unsigned long answers);

}  // namespace paxlnk
