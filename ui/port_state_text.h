#pragma once

#include <cstddef>
#include <string>

#include "ui/station_view.h"

namespace paxlnk {

// The words of a port's state as its row shows them, in exactly `width` characters, every
// text from outside escaped (shownSafely):
//
//   waiting
//   receiving DATA.TXT               42%  1:23 left
//   sending DATA.TXT                 42%  1:23 left   (the figures that are known)
//   done DATA.TXT           2000 records, at 19:45
//   failed: no answer after ten attempts
//   gone: waiting for the device
//
// The figures stay at the end of the field, so a percentage that moves changes only its own
// cells; a name too long for the room the figures leave is cut in its middle, so the state
// and the figures stay readable. A cause too long is cut at its end.
std::string portStateText(const PortState& state, std::size_t width);

}  // namespace paxlnk
