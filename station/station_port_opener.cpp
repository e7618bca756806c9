/*
 * Forwards slot kStationSlot to the one port of machine_ that it was given and answers for other
 * slots itself, with a made-up name and a refusal.
 */
#include "station/station_port_opener.h"

#include "serial/serial_services.h"

namespace paxlnk {

std::string StationPortOpener::lineName(int slot) const {
  if (slot == kStationSlot) return machine_.lineName(port_);
  // port_ counts from 0 and COM names from 1, so port_ 2 reads as COM3.
  return "port " + std::to_string(slot) + " of COM" + std::to_string(port_ + 1) + "'s services";
}

std::unique_ptr<LineDevice> StationPortOpener::open(int slot, LineOpenFailure& failure) {
  if (slot == kStationSlot) return machine_.open(port_, failure);
  failure = {SWCINVALIDPORT, lineName(slot) + ": these services have one port, COM" +
                                 std::to_string(port_ + 1) + ", as port " +
                                 std::to_string(kStationSlot)};
  return nullptr;
}

}  // namespace paxlnk
