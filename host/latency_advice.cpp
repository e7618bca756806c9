/*
 * Builds the hint about a slow USB adapter: first what its latency timer costs, then the udev rule
 * that sets the timer to 1 ms.
 */
#include "host/latency_advice.h"

#include <cstdio>

namespace paxlnk {
namespace {

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", value);
  return text;
}

}  // namespace

std::string latencyAdvice(const SlowAdapter& adapter, unsigned long answers) {
  const int ms = adapter.latencyTimerMs;
  std::string advice = adapter.device +
                       " is a USB adapter that passes received bytes on only every " +
                       std::to_string(ms) + " ms (its latency timer); ";
  if (answers > 0) {
    // Worst case, one full timer period for each answer: 300 answers at 16 ms give 300 * 16 / 1000
    // = 4.8 s, against 0.3 s at 1 ms.
    advice += "the " + std::to_string(answers) + (answers == 1 ? " answer" : " answers") +
              " from the other side waited up to " +
              seconds(static_cast<double>(answers) * ms / 1000.0) +
              " for it in this run (at 1 ms, up to " +
              seconds(static_cast<double>(answers) / 1000.0) + ")";
  } else {
    advice += "each answer from the other side waits up to " + std::to_string(ms) + " ms for it";
  }
  std::string rule = "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", ";
  // With no driver known this match is left out, and the rule then matches any usb-serial device
  // that is added.
  if (!adapter.driver.empty()) rule += "DRIVER==\"" + adapter.driver + "\", ";
  rule += "ATTR{latency_timer}=\"1\"";
  return advice +
         ". To make it 1 ms, put this line in /etc/udev/rules.d/99-serial-latency.rules and "
         "plug the adapter in again: " +
         rule;
}

}  // namespace paxlnk
