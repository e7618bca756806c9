/*
 * Formats clock fields at fixed widths, each passing through digitsOf.
 */
#include "ui/local_time_text.h"

#include <algorithm>

namespace paxlnk {
namespace {

// `value` held to 0 .. 10^digits - 1, in exactly `digits` digits with leading zeros.
std::string digitsOf(int value, int digits) {
  // Two digits give a limit of 100, so 7 becomes "07" and 120 becomes "99".
  int limit = 1;
  for (int i = 0; i < digits; ++i) limit *= 10;
  std::string text = std::to_string(std::clamp(value, 0, limit - 1));
  // The clamp keeps the text within `digits` characters, so this unsigned subtraction can't wrap.
  text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

}  // namespace

std::string hourMinuteText(const LocalTime& time) {
  return digitsOf(time.hour, 2) + ':' + digitsOf(time.minute, 2);
}

std::string dateTimeText(const LocalTime& time) {
  return digitsOf(time.year, 4) + '-' + digitsOf(time.month, 2) + '-' + digitsOf(time.day, 2) +
         ' ' + hourMinuteText(time) + ':' + digitsOf(time.second, 2);
}

}  // namespace paxlnk
