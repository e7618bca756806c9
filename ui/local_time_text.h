#pragma once

#include <string>

#include "ui/station_view.h"

namespace paxlnk {

// "19:45". Each field in two digits (a field out of its range is held to 0 to 99, so the text
// never grows).
std::string hourMinuteText(const LocalTime& time);

// "2026-12-25 19:45:01", the year in four digits (held to 0 to 9999).
std::string dateTimeText(const LocalTime& time);

}  // namespace paxlnk
