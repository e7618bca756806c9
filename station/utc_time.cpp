/*
 * Turns a system-clock time into UTC text: the public functions choose a printf pattern, and one
 * shared helper splits the time into calendar and clock fields to fill it.
 */
#include "station/utc_time.h"

#include <cstdio>

namespace paxlnk {
namespace {

std::string formatted(WallTime time, const char* format) {
  using namespace std::chrono;
  // floor rounds toward the past where duration_cast rounds toward zero: half a second before 1970
  // gives 23:59:59 of the day before, not 00:00:00.
  const auto second = floor<seconds>(time);
  const auto day = floor<days>(second);
  const year_month_day date{day};
  const hh_mm_ss clock{second - day};
  char text[40];
  std::snprintf(text, sizeof text, format, static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace

std::string isoUtcTime(WallTime time) {
  return formatted(time, "%04d-%02u-%02uT%02d:%02d:%02dZ");
}

std::string compactUtcTime(WallTime time) {
  return formatted(time, "%04d%02u%02uT%02d%02d%02dZ");
}

}  // namespace paxlnk
