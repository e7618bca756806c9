#pragma once

#include "serial/monotonic_clock.h"
#include "serial/port_opener.h"
#include "serial/port_services.h"

namespace paxlnk {

// The serial services on this machine, as the program runs them: its ports as PortOpener opens
// them, counted on CLOCK_MONOTONIC, the three owned together. `around` must outlive them.
struct MachineServices {
  explicit MachineServices(const DeviceSurroundings& around = realSurroundings()) : ports(around) {}
  MachineServices(const MachineServices&) = delete;
  MachineServices& operator=(const MachineServices&) = delete;

  MonotonicClock clock;
  PortOpener ports;
  PortServices serial{ports, clock};
};

}  // namespace paxlnk
