#pragma once

#include <string>

#include "ui/station_view.h"

namespace paxlnk {

// A port's state as the store's ports table keeps it: "waiting", "receiving", "sending",
// "done", "failed", "gone".
std::string portStateWord(const PortState& state);
// What goes with it: the file's name and how far ("DATA.TXT 40%"), the cause of a failure;
// empty when nothing does.
std::string portStateDetail(const PortState& state);

}  // namespace paxlnk
