/*
 * Splits a span of seconds into clock fields, choosing the form by the number of whole hours.
 */
#include "ui/duration_text.h"

namespace paxlnk {
namespace {

constexpr long kMinute = 60;
constexpr long kHour = 60 * kMinute;
constexpr long kLongestHours = 999999;

// `value` must be 0 to 99; the callers pass remainders below 60.
void appendTwoDigits(std::string& text, long value) {
  text.push_back(':');
  text.push_back(static_cast<char>('0' + value / 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::string durationText(long seconds) {
  if (seconds < 0) seconds = 0;
  const long hours = seconds / kHour;
  if (hours > kLongestHours) return "*******";
  if (hours >= 10) return std::to_string(hours) + "h";
  const long minutes = seconds % kHour / kMinute;
  // The leading field has no padding: 3725 seconds gives "1:02:05", 42 gives "0:42".
  std::string text = std::to_string(hours == 0 ? minutes : hours);
  if (hours > 0) appendTwoDigits(text, minutes);
  appendTwoDigits(text, seconds % kMinute);
  return text;
}

}  // namespace paxlnk
