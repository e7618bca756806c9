#pragma once

#include <memory>
#include <string>

#include "serial/line_opener.h"

namespace paxlnk {

// The one port a station port's own services have: their port number for it.
inline constexpr int kStationSlot = 0;

// How a station port's own serial services reach its line. The services keep the program's
// eight port numbers; the station port, COM1 to COM99, is their port kStationSlot, opened as
// `machine` opens port `port` (0 = COM1) for RECEIVE and TRANSMIT: the same variable, the same
// kinds of line, the same explanations of a port that does not open. Every other port number
// of these services names no line.
class StationPortOpener final : public LineOpener {
 public:
  // `machine` must outlive the opener.
  StationPortOpener(LineOpener& machine, int port) : machine_(machine), port_(port) {}

  std::string lineName(int slot) const override;
  std::unique_ptr<LineDevice> open(int slot, LineOpenFailure& failure) override;

 private:
  LineOpener& machine_;
  const int port_;
};

}  // namespace paxlnk
